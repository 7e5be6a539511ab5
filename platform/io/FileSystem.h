#pragma once

#include <QList>
#include <QString>

// The folders and files of the site under mesrss. The operations that a run calls with errors ignored report
// failure as false; the others throw Error with a French description.
namespace fso {

bool FolderExists(const QString &path);
// Removes the folder and everything in it; false when it is missing or cannot be removed whole.
bool DeleteFolder(const QString &path);
// Creates one folder whose parent exists; false when it cannot (already there, parent missing, no right).
bool CreateFolder(const QString &path);

struct FileEntry {
    QString Name; // without its folder, as stored
    qint64 Size;  // length in bytes
    QString Path; // folder + '/' + Name
};
// The files directly in the folder (hidden ones included, sub-folders not), ordered by name so that every
// pass over a folder meets its files in the same order.
QList<FileEntry> Files(const QString &folder);

bool FileExists(const QString &path);
qint64 FileSize(const QString &path);
void DeleteFile(const QString &path);
// Renames a file, replacing in one step a file already at the new path; false when it cannot.
bool MoveFile(const QString &from, const QString &to);

} // namespace fso
