#pragma once

#include "platform/io/FileSystem.h"

#include <QList>
#include <QString>

// The layout of a feed's folder under mesrss: its index page, the folder of its pictures, the folder of its
// past items, the name under which a file's bytes arrive before they take theirs, and the files that count
// toward the storage total. The item pages are named by SitePages.
class FeedFolder {
public:
    static const QString kIndex;
    static const QString kImages;
    static const QString kArchives;
    // A hidden name no page, enclosure name or picture takes: nothing is ever under a name that would run
    // before its served type is known.
    static const QString kProvisoire;

    explicit FeedFolder(QString chemin);

    const QString &chemin() const { return m_chemin; }
    // The path of a file named relative to the folder, as the pages link it.
    QString fichier(const QString &relatif) const;
    QString index() const { return fichier(kIndex); }
    QString images() const { return fichier(kImages); }
    QString archives() const { return fichier(kArchives); }
    // Where an enclosure's bytes arrive, and a picture's (in images/, so that its move stays on one disk).
    QString provisoire() const { return fichier(kProvisoire); }
    QString provisoireImage() const { return fichier(nomImage(kProvisoire)); }

    // How the folder's pages name a picture of images/, and whether a name relative to the folder is one.
    static QString nomImage(const QString &nom);
    static bool estImage(const QString &relatif);

    // The files the storage total counts for the folder: its own and those of images/ (archives/ is counted
    // from the catalogue). Throws Error when one of them cannot be listed.
    QList<fso::FileEntry> fichiersComptes() const;

private:
    QString m_chemin;
};
