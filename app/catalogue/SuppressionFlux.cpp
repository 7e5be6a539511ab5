#include "SuppressionFlux.h"

#include "CatalogueStore.h"
#include "Dialogues.h"
#include "Erreur.h"
#include "sync/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// One name made of the characters nomRepertoire gives: never a path, never "." or "..".
bool estUnNomDeDossier(const QString &name) {
    static const QRegularExpression kNom(QStringLiteral("^[a-z0-9_]+$"));
    return kNom.match(name).hasMatch();
}

void supprimerDossier(const QString &dossier) {
    const QFileInfo info(dossier);
    // A link put in mesrss goes alone: what it points to lies outside the feed's folder.
    if (info.isSymLink()) {
        QFile::remove(dossier);
        return;
    }
    if (fso::FolderExists(dossier))
        fso::DeleteFolder(dossier);
}

} // namespace

QString dossierDuFlux(const QString &programFolder, const QString &nom) {
    const QString name = nomRepertoire(nom);
    if (!estUnNomDeDossier(name))
        return QString();
    return QDir(programFolder).filePath(QStringLiteral("mesrss/") + name);
}

bool supprimerFlux(CatalogueStore &catalogue, Dialogues &dialogues, const QString &programFolder,
                   const QString &nom) {
    const QString dossier = dossierDuFlux(programFolder, nom);
    if (!dossier.isEmpty())
        supprimerDossier(dossier);

    try {
        catalogue.sRequete = QStringLiteral("DELETE FROM RSS WHERE NOM_RSS = %1").arg(texteSQL(nom));
        catalogue.executer();
    } catch (const Erreur &error) {
        dialogues.erreur(
            QStringLiteral("ERREUR"),
            QStringLiteral("Le flux %1 n'a pas pu être supprimé.\r\n%2").arg(nom, error.description));
        return false;
    }
    return true;
}
