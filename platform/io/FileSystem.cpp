/*
 * Looks up, lists, creates, renames and removes files and folders, using Qt for single paths and
 * std::filesystem where its error codes or its rename are needed. Nothing is kept between calls:
 * each answer comes fresh from the disk and may be out of date by the next call. Files() sizes its
 * entries through FileSize(), and Downloader puts a finished transfer in place with MoveFile().
 */
#include "FileSystem.h"

#include "platform/io/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fso {

namespace {

std::filesystem::path cheminNatif(const QString &path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

Error erreurListe(const QString &folder) {
    return Error{QStringLiteral("Impossible de lire le contenu du dossier « %1 ».").arg(folder)};
}

} // namespace

bool FolderExists(const QString &path) {
    return QFileInfo(path).isDir();
}

bool DeleteFolder(const QString &path) {
    if (!FolderExists(path))
        return false;
    // A folder that is a link goes as a link: what it points to, outside the site, is never emptied.
    if (QFileInfo(path).isSymLink())
        return QFile::remove(path);
    return QDir(path).removeRecursively();
}

bool CreateFolder(const QString &path) {
    return QDir().mkdir(path);
}

QList<FileEntry> Files(const QString &folder) {
    // std::filesystem reports a folder that cannot be listed, where QDir would give an empty list.
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(cheminNatif(folder), ec);
    if (ec)
        throw erreurListe(folder);

    QList<FileEntry> files;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            throw erreurListe(folder);
        // Has its own code, so an entry whose type cannot be read is skipped without failing the
        // whole listing.
        std::error_code ecEntry;
        if (!it->is_regular_file(ecEntry))
            continue;
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
        const QString path = folder + QLatin1Char('/') + name;
        // A file that vanishes after the check above makes FileSize() throw, which ends the
        // listing.
        files.append(FileEntry{name, FileSize(path), path});
    }
    // A failed increment() leaves the iterator at the end, so the loop stops as if done: without
    // this check a partial list would pass for a whole one.
    if (ec)
        throw erreurListe(folder);
    // Compares by character code, not locale: "B.txt" comes before "a.txt".
    std::sort(files.begin(), files.end(),
              [](const FileEntry &a, const FileEntry &b) { return QString::compare(a.Name, b.Name) < 0; });
    return files;
}

bool FileExists(const QString &path) {
    return QFileInfo(path).isFile();
}

qint64 FileSize(const QString &path) {
    const QFileInfo info(path);
    if (!info.isFile())
        throw Error{QStringLiteral("Fichier introuvable : « %1 ».").arg(path)};
    return info.size();
}

void DeleteFile(const QString &path) {
    if (!FileExists(path))
        throw Error{QStringLiteral("Fichier introuvable : « %1 ».").arg(path)};
    if (!QFile::remove(path))
        throw Error{QStringLiteral("Impossible de supprimer le fichier « %1 ».").arg(path)};
}

bool MoveFile(const QString &from, const QString &to) {
    std::error_code ec;
    // A rename cannot cross file systems; Downloader's ".part" file lies in its target's own
    // folder.
    std::filesystem::rename(cheminNatif(from), cheminNatif(to), ec);
    return !ec;
}

} // namespace fso
