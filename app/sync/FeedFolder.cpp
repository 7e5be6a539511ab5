/*
 * Builds the paths of a feed's folder from fixed names and lists the files it holds.
 */
#include "FeedFolder.h"

#include <QDir>

const QString FeedFolder::kIndex = QStringLiteral("index.html");
const QString FeedFolder::kImages = QStringLiteral("images");
const QString FeedFolder::kArchives = QStringLiteral("archives");
const QString FeedFolder::kProvisoire = QStringLiteral(".telechargement");

FeedFolder::FeedFolder(QString chemin) : m_chemin(std::move(chemin)) {}

QString FeedFolder::fichier(const QString &relatif) const {
    return QDir(m_chemin).filePath(relatif);
}

QString FeedFolder::nomImage(const QString &nom) {
    return kImages + u'/' + nom;
}

// The slash is part of the prefix: images/a.png matches, images2/a.png does not.
bool FeedFolder::estImage(const QString &relatif) {
    return relatif.startsWith(kImages + u'/');
}

QList<fso::FileEntry> FeedFolder::fichiersComptes() const {
    QList<fso::FileEntry> files = fso::Files(m_chemin);
    // A folder without images/ counts its own files alone.
    if (fso::FolderExists(images()))
        files += fso::Files(images());
    return files;
}
