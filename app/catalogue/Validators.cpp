#include "Validators.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString kTable = QStringLiteral("CREATE TABLE IF NOT EXISTS VALIDATEURS_RSS (URL_RSS TEXT PRIMARY KEY, "
                                      "ETAG_RSS TEXT, MODIFIE_RSS TEXT, EMPREINTE_RSS TEXT)");

int compteurConnexions = 0;

} // namespace

Validateurs::Validateurs() = default;

Validateurs::~Validateurs() {
    fermer();
}

bool Validateurs::ouvrir(const QString &folder) {
    fermer();
    const QString path = QDir(folder).filePath(QStringLiteral("rss.mdb"));
    if (!QFileInfo(path).isFile())
        return false;
    m_connexion = QStringLiteral("quillet-validateurs-%1").arg(++compteurConnexions);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connexion);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(kTable) &&
                 query.exec(QStringLiteral(
                     "DELETE FROM VALIDATEURS_RSS WHERE URL_RSS NOT IN (SELECT URL_RSS FROM RSS "
                     "WHERE URL_RSS IS NOT NULL)")) &&
                 query.exec(QStringLiteral("SELECT URL_RSS, ETAG_RSS, MODIFIE_RSS, EMPREINTE_RSS FROM "
                                           "VALIDATEURS_RSS"));
            while (ok && query.next())
                m_connus.insert(query.value(0).toString(),
                                Validateur{query.value(1).toByteArray(), query.value(2).toByteArray(),
                                           query.value(3).toByteArray()});
        }
    }
    if (!ok)
        fermer();
    return ok;
}

void Validateurs::fermer() {
    m_connus.clear();
    if (m_connexion.isEmpty())
        return;
    QSqlDatabase::database(m_connexion, false).close();
    QSqlDatabase::removeDatabase(m_connexion);
    m_connexion.clear();
}

Validateurs::Validateur Validateurs::lire(const QString &url) const {
    return m_connus.value(url);
}

void Validateurs::enregistrer(const QString &url, const QByteArray &etag, const QByteArray &lastModified,
                              const QString &xml) {
    if (etag.isEmpty() && lastModified.isEmpty())
        return oublier(url);
    if (m_connexion.isEmpty())
        return;
    const Validateur validateur{etag, lastModified, empreinte(xml)};
    QSqlQuery query(QSqlDatabase::database(m_connexion, false));
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO VALIDATEURS_RSS VALUES (?, ?, ?, ?)"));
    query.addBindValue(url);
    query.addBindValue(QString::fromLatin1(etag));
    query.addBindValue(QString::fromLatin1(lastModified));
    query.addBindValue(QString::fromLatin1(validateur.empreinte));
    if (query.exec())
        m_connus.insert(url, validateur);
    else
        oublier(url);
}

void Validateurs::oublier(const QString &url) {
    m_connus.remove(url);
    if (m_connexion.isEmpty())
        return;
    QSqlQuery query(QSqlDatabase::database(m_connexion, false));
    query.prepare(QStringLiteral("DELETE FROM VALIDATEURS_RSS WHERE URL_RSS = ?"));
    query.addBindValue(url);
    query.exec();
}

QByteArray Validateurs::empreinte(const QString &xml) {
    return QCryptographicHash::hash(xml.toUtf8(), QCryptographicHash::Sha256).toHex();
}
