#pragma once

#include <QByteArray>
#include <QFile>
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
