#pragma once

#include <QSqlDatabase>
#include <QString>
#include <functional>

// Work on the catalogue's file from a thread other than the catalogue's own (a Qt connection serves only the
// thread that opened it): a connection of its own is opened, handed to travail, then closed. Read-only unless
// ecriture; it waits up to five seconds for a lock another connection holds. Returns why the connection could
// not be opened, else what travail returns (empty when it went well).
QString avecConnexionAPart(const QString &fichier, bool ecriture,
                           const std::function<QString(QSqlDatabase &)> &travail);
