#include "SuppressionFlux.h"

#include "catalogue/CatalogueStore.h"
#include "platform/io/Error.h"
#include "platform/io/FileSystem.h"
#include "program/Dialogs.h"
#include "program/ProgramFolder.h"

#include <QFile>
#include <QFileInfo>

bool supprimerFlux(CatalogueStore &catalogue, Dialogs &dialogues, const ProgramFolder &dossier,
                   const QString &nom) {
    // A feed whose name gives no folder name has no folder: the site itself is never removed for it. A link
    // put in mesrss goes alone, whether or not what it points to (outside the feed's folder) is there.
    if (const QString dossierFlux = dossier.dossierDuFlux(nom); QFileInfo(dossierFlux).isSymLink())
        QFile::remove(dossierFlux);
    else if (!dossierFlux.isEmpty() && fso::FolderExists(dossierFlux))
        fso::DeleteFolder(dossierFlux);

    try {
        catalogue.retirerFlux(nom);
    } catch (const Error &error) {
        dialogues.erreur(
            QStringLiteral("ERREUR"),
            QStringLiteral("Le flux %1 n'a pas pu être supprimé.\r\n%2").arg(nom, error.description));
        return false;
    }
    return true;
}
