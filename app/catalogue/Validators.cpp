/*
 * Keeps each feed address's ETag, modification date and fingerprint in memory, backed by a table
 * in the catalogue's file. ouvrir loads the table, directly or on a pool thread whose result
 * adopter takes over at first use. enregistrer and oublier change only the memory and note the
 * address in m_modifies; valider then writes the noted changes on the open connection,
 * validerAPart on a pool thread. Both wait for a write already handed over, so that changes reach
 * the file in order.
 */
#include "Validators.h"

#include "catalogue/CatalogueStore.h"
#include "catalogue/SideConnection.h"
#include "program/Logging.h"
#include "program/ProgramFolder.h"
#include "program/RunHost.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>
#include <QVariant>

namespace {

const QString kTable = QStringLiteral("CREATE TABLE IF NOT EXISTS VALIDATEURS_RSS (URL_RSS TEXT PRIMARY KEY, "
                                      "ETAG_RSS TEXT, MODIFIE_RSS TEXT, EMPREINTE_RSS TEXT)");
const QString kLecture =
    QStringLiteral("SELECT URL_RSS, ETAG_RSS, MODIFIE_RSS, EMPREINTE_RSS FROM VALIDATEURS_RSS");

// A plain int, so ouvrir must not run on two threads at once.
int compteurConnexions = 0;

// Every row of the table; false (and why) when the statement is refused.
bool lireTable(QSqlQuery &query, Validators::Table &table, QString *raison) {
    query.setForwardOnly(true);
    const bool ok = query.exec(kLecture);
    while (ok && query.next())
        table.insert(query.value(0).toString(),
                     Validators::Validateur{query.value(1).toByteArray(), query.value(2).toByteArray(),
                                            query.value(3).toByteArray()});
    *raison = query.lastError().text();
    return ok;
}

// The table read through a read-only connection of its own, on whichever thread calls this; empty when it
// cannot be read (its validators are then not sent, which only costs whole fetches).
Validators::Table lireAPart(const QString &path) {
    Validators::Table table;
    const QString raison = avecConnexionAPart(path, false, [&table](QSqlDatabase &db) {
        QSqlQuery query(db);
        QString pourquoi;
        return lireTable(query, table, &pourquoi) ? QString() : pourquoi;
    });
    if (!raison.isEmpty()) {
        qCWarning(lcCatalogue).noquote()
            << QStringLiteral(
                   "Validateurs HTTP illisibles dans %1 (%2) : les flux sont demandés sans condition.")
                   .arg(path, raison);
        table.clear();
    }
    return table;
}

} // namespace

Validators::Validators() = default;

Validators::~Validators() {
    fermer();
}

bool Validators::ouvrir(const ProgramFolder &dossier) {
    // Opening again first writes the pending changes to the file that was open, and leaves nothing
    // of it in memory even when the new path has no file.
    fermer();
    const QString path = dossier.catalogue();
    if (!QFileInfo(path).isFile())
        return false;
    m_connexion = QStringLiteral("quillet-validateurs-%1").arg(++compteurConnexions);
    bool ok = false;
    QString raison;
    {
        // This handle and the query end with the block, before the failure path calls fermer,
        // which removes the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connexion);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            // The table is made before the reading on the pool starts: that connection is
            // read-only and could not make it.
            ok = query.exec(kTable);
            raison = query.lastError().text();
            // Thousands of rows take a while to read: the run's first requests wait for them (lus), not the
            // window.
            if (ok && CatalogueStore::aPart()) {
                // QPromise cannot be copied; the shared pointer lets the task keep it after this
                // method has returned.
                auto promesse = std::make_shared<QPromise<Table>>();
                promesse->start();
                m_lecture = promesse->future();
                QThreadPool::globalInstance()->start([promesse, path] {
                    // A failed reading still adds a result, an empty table, so adopter has one to
                    // take.
                    promesse->addResult(lireAPart(path));
                    promesse->finish();
                });
            } else if (ok) {
                ok = lireTable(query, m_connus, &raison);
            }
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

// Replaces m_connus whole, so it must run before any change to it, or that change would be lost.
// It blocks until the reading is done; later calls find no valid future and return at once.
void Validators::adopter() {
    if (!m_lecture.isValid())
        return;
    m_connus = m_lecture.takeResult();
    m_lecture = QFuture<Table>();
}

void Validators::fermer() {
    // Must come before m_connus is cleared: changements looks the values up there, and would turn
    // each noted address into a removal.
    valider();
    // A reading still under way is waited for: it reads the file this closes.
    m_lecture.waitForFinished();
    m_lecture = QFuture<Table>();
    m_connus.clear();
    m_modifies.clear();
    if (m_connexion.isEmpty())
        return;
    // The argument false fetches the handle without opening a closed connection; the temporary is
    // gone before the name is removed.
    QSqlDatabase::database(m_connexion, false).close();
    QSqlDatabase::removeDatabase(m_connexion);
    m_connexion.clear();
}

Validators::Validateur Validators::lire(const QString &url) {
    adopter();
    return m_connus.value(url);
}

void Validators::enregistrer(const QString &url, const QByteArray &etag, const QByteArray &lastModified,
                             const QByteArray &empreinte) {
    // A fingerprint alone is not kept: with both validators empty, the address's earlier entry is
    // removed instead.
    if (etag.isEmpty() && lastModified.isEmpty())
        return oublier(url);
    adopter();
    m_connus.insert(url, Validateur{etag, lastModified, empreinte});
    m_modifies.insert(url);
}

void Validators::oublier(const QString &url) {
    adopter();
    if (m_connus.remove(url))
        m_modifies.insert(url);
}

// m_modifies holds addresses only, and the value is looked up here. An address recorded and then
// forgotten before a write thus gives one entry, without a value, which ecrire turns into a
// DELETE.
Validators::Changements Validators::changements() const {
    Changements changements;
    changements.reserve(m_modifies.size());
    for (const QString &url : m_modifies) {
        const auto validateur = m_connus.constFind(url);
        changements.append(
            {url, validateur == m_connus.cend() ? std::nullopt : std::optional<Validateur>(*validateur)});
    }
    return changements;
}

void Validators::valider() {
    attendreEcriture();
    if (m_connexion.isEmpty())
        return;
    // Called even with nothing noted, since ecrire also purges rows of addresses gone from RSS. On
    // failure the changes stay noted for the next call.
    if (ecrire(QSqlDatabase::database(m_connexion, false), changements()))
        m_modifies.clear();
}

void Validators::validerAPart() {
    attendreEcriture();
    if (m_connexion.isEmpty() || !CatalogueStore::aPart())
        return valider();
    if (m_modifies.isEmpty())
        return;
    // What does not reach the disk only costs whole fetches: the changes are let go once handed over.
    const QString path = QSqlDatabase::database(m_connexion, false).databaseName();
    auto promesse = std::make_shared<QPromise<void>>();
    promesse->start();
    m_ecriture = promesse->future();
    // The changes are copied here, on the calling thread; the task does not touch m_connus or
    // m_modifies, which may change meanwhile.
    QThreadPool::globalInstance()->start([promesse, path, changements = changements()] {
        const QString raison = avecConnexionAPart(path, true, [&changements](QSqlDatabase &db) {
            // The result is dropped because ecrire logs its own failures; raison then only tells
            // of a connection that did not open.
            ecrire(db, changements);
            return QString();
        });
        if (!raison.isEmpty())
            qCWarning(lcCatalogue).noquote()
                << QStringLiteral("Validateurs HTTP non enregistrés : %1.").arg(raison);
        // Finished first, so that ecritureEnCours is already false when reveillerBoucle is called.
        promesse->finish();
        reveillerBoucle();
    });
    m_modifies.clear();
}

bool Validators::ecritureEnCours() const {
    return m_ecriture.isValid() && !m_ecriture.isFinished();
}

void Validators::attendreEcriture() {
    // A default QFuture counts as finished, so this returns at once when no write was handed over.
    m_ecriture.waitForFinished();
    m_ecriture = QFuture<void>();
}

// One transaction holds the purge and all the changes, so a refused statement leaves the table as
// it was. db must belong to the calling thread.
bool Validators::ecrire(QSqlDatabase db, const Changements &changements) {
    if (!db.transaction()) {
        qCWarning(lcCatalogue).noquote()
            << QStringLiteral("Validateurs HTTP non enregistrés : %1.").arg(db.lastError().text());
        return false;
    }
    QSqlQuery query(db);
    // Without IS NOT NULL, a single Null address in RSS would make NOT IN yield Null instead of
    // true, and no row would be purged.
    bool ok = query.exec(QStringLiteral("DELETE FROM VALIDATEURS_RSS WHERE URL_RSS NOT IN (SELECT URL_RSS "
                                        "FROM RSS WHERE URL_RSS IS NOT NULL)"));
    // Each statement prepared once: thousands of feeds are written in a moment.
    QSqlQuery retrait(db);
    QSqlQuery ajout(db);
    ok = ok && retrait.prepare(QStringLiteral("DELETE FROM VALIDATEURS_RSS WHERE URL_RSS = ?")) &&
         ajout.prepare(QStringLiteral("INSERT OR REPLACE INTO VALIDATEURS_RSS VALUES (?, ?, ?, ?)"));
    QString raison = ok ? QString() : query.lastError().text() + retrait.lastError().text();
    for (const auto &[url, validateur] : changements) {
        if (!ok)
            break;
        // An entry with a value replaces the row of the same primary key; one without deletes it.
        // The INSERT names no columns, so the values must be bound in the column order of kTable.
        QSqlQuery &statement = validateur ? ajout : retrait;
        statement.addBindValue(url);
        if (validateur) {
            statement.addBindValue(QString::fromLatin1(validateur->etag));
            statement.addBindValue(QString::fromLatin1(validateur->lastModified));
            statement.addBindValue(QString::fromLatin1(validateur->empreinte));
        }
        ok = statement.exec();
        if (!ok)
            raison = statement.lastError().text();
    }
    query.finish();
    retrait.finish();
    ajout.finish();
    if (ok && db.commit())
        return true;
    // Lost validators only cost a whole fetch next time.
    qCWarning(lcCatalogue).noquote()
        << QStringLiteral("Validateurs HTTP non enregistrés : %1.").arg(ok ? db.lastError().text() : raison);
    // Reached after a failed commit as well as a refused statement; it ends the transaction so
    // that a later call can begin another.
    db.rollback();
    return false;
}
