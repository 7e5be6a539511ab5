/*
 * Holds the whole validators table in memory while the catalogue is open, so looking up an address
 * runs no SQL. Opening loads the rows into m_connus; later changes are made there, with each
 * changed address noted in m_modifies. valider turns that set into deletes and replacements in one
 * transaction, and fermer runs it before dropping the connection, as does the destructor through
 * fermer.
 */
#include "Validators.h"

#include "program/Logging.h"
#include "program/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString kTable = QStringLiteral("CREATE TABLE IF NOT EXISTS VALIDATEURS_RSS (URL_RSS TEXT PRIMARY KEY, "
                                      "ETAG_RSS TEXT, MODIFIE_RSS TEXT, EMPREINTE_RSS TEXT)");

// Qt's connection names are global to the process, so each opening takes a new number and cannot
// replace a connection in use.
int compteurConnexions = 0;

} // namespace

Validators::Validators() = default;

Validators::~Validators() {
    fermer();
}

bool Validators::ouvrir(const ProgramFolder &dossier) {
    fermer();
    const QString path = dossier.catalogue();
    // SQLite creates a missing file when it opens one, so absence has to be caught here.
    if (!QFileInfo(path).isFile())
        return false;
    m_connexion = QStringLiteral("quillet-validateurs-%1").arg(++compteurConnexions);
    bool ok = false;
    QString raison;
    {
        // db and query live in this inner block so that both are gone before fermer removes the
        // connection, which Qt requires to be unused.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connexion);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(kTable) && query.exec(QStringLiteral("SELECT URL_RSS, ETAG_RSS, MODIFIE_RSS, "
                                                                 "EMPREINTE_RSS FROM VALIDATEURS_RSS"));
            while (ok && query.next())
                m_connus.insert(query.value(0).toString(),
                                Validateur{query.value(1).toByteArray(), query.value(2).toByteArray(),
                                           query.value(3).toByteArray()});
            raison = query.lastError().text();
        } else {
            raison = db.lastError().text();
        }
    }
    if (!ok) {
        qCWarning(lcCatalogue).noquote()
            << QStringLiteral(
                   "Validateurs HTTP illisibles dans %1 (%2) : les flux sont demandés sans condition.")
                   .arg(path, raison);
        m_modifies.clear();
        fermer();
    }
    return ok;
}

void Validators::fermer() {
    // Must come first, as it needs the connection and both containers; changes it fails to write
    // are dropped by the clearing below.
    valider();
    m_connus.clear();
    m_modifies.clear();
    if (m_connexion.isEmpty())
        return;
    QSqlDatabase::database(m_connexion, false).close();
    QSqlDatabase::removeDatabase(m_connexion);
    m_connexion.clear();
}

Validators::Validateur Validators::lire(const QString &url) const {
    return m_connus.value(url);
}

void Validators::enregistrer(const QString &url, const QByteArray &etag, const QByteArray &lastModified,
                             const QByteArray &empreinte) {
    if (etag.isEmpty() && lastModified.isEmpty())
        return oublier(url);
    m_connus.insert(url, Validateur{etag, lastModified, empreinte});
    m_modifies.insert(url);
}

void Validators::oublier(const QString &url) {
    // An address that was not known is not marked, which spares a pointless DELETE.
    if (m_connus.remove(url))
        m_modifies.insert(url);
}

void Validators::valider() {
    if (m_connexion.isEmpty())
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connexion, false);
    if (!db.transaction()) {
        qCWarning(lcCatalogue).noquote()
            << QStringLiteral("Validateurs HTTP non enregistrés : %1.").arg(db.lastError().text());
        return;
    }
    QSqlQuery query(db);
    // The NULL filter matters: if RSS held A and a NULL, "B NOT IN (A, NULL)" would give NULL, not
    // true, and B's row would stay.
    bool ok = query.exec(QStringLiteral("DELETE FROM VALIDATEURS_RSS WHERE URL_RSS NOT IN (SELECT URL_RSS "
                                        "FROM RSS WHERE URL_RSS IS NOT NULL)"));
    for (const QString &url : std::as_const(m_modifies)) {
        if (!ok)
            break;
        // m_connus decides the statement: an address marked but no longer there was forgotten and
        // loses its row, while one still there is written whole.
        const auto validateur = m_connus.constFind(url);
        if (validateur == m_connus.cend()) {
            query.prepare(QStringLiteral("DELETE FROM VALIDATEURS_RSS WHERE URL_RSS = ?"));
            query.addBindValue(url);
        } else {
            query.prepare(QStringLiteral("INSERT OR REPLACE INTO VALIDATEURS_RSS VALUES (?, ?, ?, ?)"));
            query.addBindValue(url);
            query.addBindValue(QString::fromLatin1(validateur->etag));
            query.addBindValue(QString::fromLatin1(validateur->lastModified));
            query.addBindValue(QString::fromLatin1(validateur->empreinte));
        }
        ok = query.exec();
    }
    const QString raison = query.lastError().text();
    query.finish();
    if (ok && db.commit()) {
        // Emptied only after a successful commit, so after a failure the next valider tries the
        // same addresses again.
        m_modifies.clear();
        return;
    }
    // Lost validators only cost a whole fetch next time.
    qCWarning(lcCatalogue).noquote()
        << QStringLiteral("Validateurs HTTP non enregistrés : %1.").arg(ok ? db.lastError().text() : raison);
    db.rollback();
}
