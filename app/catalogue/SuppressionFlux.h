#pragma once

#include <QString>

class CatalogueStore;
class Dialogues;

// The folder of a feed in the site: programFolder/mesrss/<nomRepertoire(nom)>. Empty when the name gives no
// folder name (empty, or only spaces): such a feed has no folder, and mesrss is never taken for one.
QString dossierDuFlux(const QString &programFolder, const QString &nom);

// The command "&Supprimer un RSS" for the selected name: removes the feed's folder, errors ignored, then
// every row with exactly that name. A catalogue error is shown in a message box titled "ERREUR" and gives
// false.
bool supprimerFlux(CatalogueStore &catalogue, Dialogues &dialogues, const QString &programFolder,
                   const QString &nom);
