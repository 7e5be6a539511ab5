#include "RemoveFeed.h"

#include "catalogue/CatalogueStore.h"
#include "platform/io/Error.h"
#include "platform/io/FileSystem.h"
#include "program/Dialogs.h"
#include "program/Logging.h"
#include "program/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool supprimerFlux(CatalogueStore &catalogue, Dialogs &dialogues, const ProgramFolder &dossier,
                   const QString &nom) {
    // A feed whose name gives no folder name has no folder: the site itself is never removed for it. A link
    // put in mesrss goes alone, whether or not what it points to (outside the feed's folder) is there.
    const QString dossierFlux = dossier.dossierDuFlux(nom);
    const bool retire = QFileInfo(dossierFlux).isSymLink() ? QFile::remove(dossierFlux)
                        : !dossierFlux.isEmpty() && fso::FolderExists(dossierFlux)
                            ? fso::DeleteFolder(dossierFlux)
                            : true;
    if (!retire)
        qCWarning(lcCatalogue).noquote()
            << QStringLiteral("Le dossier %1 n'a pas pu être supprimé en entier.")
                   .arg(QDir::toNativeSeparators(dossierFlux));

    try {
        catalogue.retirerFlux(nom);
    } catch (const Error &error) {
        dialogues.erreur(
            kTitreErreur,
            QStringLiteral("Le flux %1 n'a pas pu être supprimé.\r\n%2").arg(nom, error.description));
        return false;
    }
    return true;
}
