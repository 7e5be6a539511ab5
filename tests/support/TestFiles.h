#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTest>

// Whole files read and written by the tests. A file that cannot be read gives siAbsent, a text no file of
// a test holds where the test must tell a missing file from an empty one.
inline QByteArray contenu(const QString &path, const QByteArray &siAbsent = {}) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : siAbsent;
}

// A file the test cannot do without (a fixture, a feed of the corpus): its absence stops the test program.
inline QByteArray contenuRequis(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

inline void creerFichier(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file under a folder, hidden ones included, by relative path, with its bytes.
inline QMap<QString, QByteArray> fichiers(const QString &root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), contenu(path));
    }
    return files;
}
