#pragma once

#include <QString>

class CatalogueStore;
class Dialogs;
class ProgramFolder;

// The command "&Supprimer un RSS" for the selected name: removes the feed's folder, errors ignored, then
// every row with exactly that name. A catalogue error is shown in a message box titled "ERREUR" and gives
// false.
bool supprimerFlux(CatalogueStore &catalogue, Dialogs &dialogues, const ProgramFolder &dossier,
                   const QString &nom);
