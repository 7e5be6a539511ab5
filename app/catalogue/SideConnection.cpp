/*
 * Runs one piece of work on a short-lived SQLite connection with a name of its own, opened and
 * closed on the calling thread.
 */
#include "SideConnection.h"

#include <QSqlError>
#include <atomic>

QString avecConnexionAPart(const QString &fichier, bool ecriture,
                           const std::function<QString(QSqlDatabase &)> &travail) {
    static std::atomic<int> compteur = 0;
    const QString nom = QStringLiteral("quillet-a-part-%1").arg(++compteur);
    QString raison;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nom);
        db.setDatabaseName(fichier);
        db.setConnectOptions(ecriture ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000")
                                      : QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        raison = db.open() ? travail(db) : db.lastError().text();
        db.close();
    }
    // db went out of scope with the block: Qt wants no handle left when a connection's name is
    // removed.
    QSqlDatabase::removeDatabase(nom);
    return raison;
}
