#include "CatalogueStore.h"

#include "catalogue/Fingerprint.h"
#include "platform/io/Error.h"
#include "program/ProgramFolder.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <sqlite3.h>

namespace {

const QString kSelectAll = QStringLiteral("SELECT * FROM RSS ORDER BY NOM_RSS");
// The same rows without their stored documents: sorting rows that carry whole documents would copy them all.
const QString kSelectReglages =
    QStringLiteral("SELECT rowid AS ROWID_RSS, NOM_RSS, URL_RSS, RAMENERWEB_RSS, DEBUT_RSS, FIN_RSS, "
                   "RAMENERMP3_RSS, RAMENERHTML_RSS, NBITEM_RSS FROM RSS ORDER BY NOM_RSS");
// A new feed with the add command's defaults: page captured, no podcasts, text, no markers, no document.
const QString kInsertFlux =
    QStringLiteral("INSERT INTO RSS (NOM_RSS, URL_RSS, CONTENU_RSS, RAMENERWEB_RSS, DEBUT_RSS, FIN_RSS, "
                   "RAMENERMP3_RSS, RAMENERHTML_RSS) VALUES (?, ?, '', 1, '', '', 0, 0)");
const QString kCreateTable = QStringLiteral(
    "CREATE TABLE RSS (NOM_RSS TEXT, URL_RSS TEXT, CONTENU_RSS TEXT, RAMENERWEB_RSS INTEGER, DEBUT_RSS TEXT, "
    "FIN_RSS TEXT, RAMENERMP3_RSS INTEGER, RAMENERHTML_RSS INTEGER, NBITEM_RSS INTEGER)");

int connectionCounter = 0;

Error erreurCatalogue(const QString &what, const QSqlError &error) {
    return Error{QStringLiteral("Erreur du catalogue (%1) : %2").arg(what, error.text())};
}

// Tells whether an existing file is an SQLite database holding the table RSS, without writing to it.
bool estUnCatalogue(const QString &path) {
    const QString name = QStringLiteral("quillet-verification-%1").arg(++connectionCounter);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(
                     QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='RSS'")) &&
                 query.next();
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Stored documents are read in pieces of this size to be fingerprinted.
constexpr int kMorceauLu = 64 * 1024;

// The order a French reader expects: case and accents weigh only when the letters are the same.
template <typename T, typename Nom> void trierEnFrancais(QList<T> &liste, Nom nom) {
    const QCollator collator(QLocale(QLocale::French, QLocale::France));
    std::stable_sort(liste.begin(), liste.end(),
                     [&](const T &a, const T &b) { return collator.compare(nom(a), nom(b)) < 0; });
}

QVariant valeur(const QSqlQuery &query, const char *column) {
    return query.value(QString::fromLatin1(column));
}

} // namespace

QString texteSQL(const QString &value) {
    QString quoted = value;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

CatalogueStore::~CatalogueStore() {
    fermer();
}

bool CatalogueStore::ouvrir(const ProgramFolder &dossier) {
    fermer();
    const QString path = dossier.catalogue();
    const bool missing = !QFileInfo::exists(path);
    if (!missing && !estUnCatalogue(path))
        throw Error{
            QStringLiteral("Le fichier %1 n'est pas un catalogue de flux : il n'a pas pu être ouvert comme "
                           "base SQLite contenant la table RSS. Il n'a pas été modifié.")
                .arg(QDir::toNativeSeparators(path))};

    m_connectionName = QStringLiteral("quillet-catalogue-%1").arg(++connectionCounter);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        const Error error = erreurCatalogue(QStringLiteral("ouverture de %1").arg(path), db.lastError());
        fermer();
        throw error;
    }
    if (missing) {
        QSqlQuery query(db);
        if (!query.exec(kCreateTable)) {
            const Error error =
                erreurCatalogue(QStringLiteral("création de la table RSS"), query.lastError());
            fermer();
            throw error;
        }
    }
    QSqlQuery encodage(db);
    m_texteUtf8 = !encodage.exec(QStringLiteral("PRAGMA encoding")) || !encodage.next() ||
                  encodage.value(0).toString() == u"UTF-8";
    return missing;
}

void CatalogueStore::fermer() {
    if (m_connectionName.isEmpty())
        return;
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

bool CatalogueStore::estOuvert() const {
    return !m_connectionName.isEmpty();
}

QList<FeedRecord> CatalogueStore::lireFlux() {
    return selectionner(kSelectAll, {}, false);
}

QList<FeedRecord> CatalogueStore::lireFlux(const QString &name) {
    return selectionner(QStringLiteral("SELECT * FROM RSS WHERE NOM_RSS = ? ORDER BY NOM_RSS"), {name},
                        false);
}

QList<FeedRecord> CatalogueStore::instantane() {
    QList<FeedRecord> rows;
    // One reading: the documents fingerprinted are those of the rows read.
    transaction([&] { rows = selectionner(kSelectReglages, {}, true); });
    return rows;
}

QStringList CatalogueStore::nomsFlux() {
    QSqlQuery query = lecture(QStringLiteral("SELECT NOM_RSS FROM RSS ORDER BY NOM_RSS"));
    QStringList noms;
    while (query.next())
        noms.append(query.value(0).toString());
    trierEnFrancais(noms, [](const QString &nom) { return nom; });
    return noms;
}

void CatalogueStore::remplacerFlux(const QString &nom, const QString &adresse) {
    transaction([&] {
        executer(QStringLiteral("DELETE FROM RSS WHERE URL_RSS = ?"), {adresse});
        executer(kInsertFlux, {nom, adresse});
    });
}

QList<FeedEntry> CatalogueStore::adressesFlux() {
    QSqlQuery query = lecture(QStringLiteral("SELECT NOM_RSS, URL_RSS FROM RSS ORDER BY NOM_RSS"));
    QList<FeedEntry> flux;
    while (query.next())
        flux.append(FeedEntry{query.value(0).toString(), query.value(1).toString()});
    trierEnFrancais(flux, [](const FeedEntry &entree) { return entree.nom; });
    return flux;
}

QList<bool> CatalogueStore::ajouterFluxAbsents(const QList<FeedEntry> &flux) {
    QList<bool> ajoutes;
    ajoutes.reserve(flux.size());
    transaction([&] {
        // The addresses are read in the transaction that writes, so a row added meanwhile is seen.
        QSet<QString> presentes;
        QSqlQuery adresses = lecture(QStringLiteral("SELECT URL_RSS FROM RSS WHERE URL_RSS IS NOT NULL"));
        while (adresses.next())
            presentes.insert(adresses.value(0).toString());
        adresses.finish();
        // One statement prepared once: a list of tens of thousands of feeds is written in a moment.
        QSqlQuery insertion(QSqlDatabase::database(m_connectionName, false));
        if (!insertion.prepare(kInsertFlux))
            throw erreurCatalogue(QStringLiteral("écriture"), insertion.lastError());
        for (const FeedEntry &entree : flux) {
            const bool absente = !presentes.contains(entree.adresse);
            if (absente) {
                insertion.bindValue(0, entree.nom);
                insertion.bindValue(1, entree.adresse);
                if (!insertion.exec())
                    throw erreurCatalogue(QStringLiteral("écriture"), insertion.lastError());
                presentes.insert(entree.adresse);
            }
            ajoutes.append(absente);
        }
    });
    return ajoutes;
}

void CatalogueStore::retirerFlux(const QString &nom) {
    executer(QStringLiteral("DELETE FROM RSS WHERE NOM_RSS = ?"), {nom});
}

void CatalogueStore::enregistrerReglages(const QString &nom, const FeedSettings &reglages) {
    executer(
        QStringLiteral("UPDATE RSS SET CONTENU_RSS = '', DEBUT_RSS = ?, FIN_RSS = ?, RAMENERWEB_RSS = ?, "
                       "RAMENERMP3_RSS = ?, RAMENERHTML_RSS = ? WHERE NOM_RSS = ?"),
        {reglages.debut, reglages.fin, reglages.web, reglages.podcast, reglages.html, nom});
}

void CatalogueStore::stockerDocument(const QString &adresse, const QByteArray &utf8) {
    // The bytes are bound as they are where the catalogue keeps its text in UTF-8 (as every catalogue this
    // program creates does): a whole feed is neither copied into the statement nor converted.
    const QVariant texte = m_texteUtf8 ? QVariant(utf8) : QVariant(QString::fromUtf8(utf8));
    executer(QStringLiteral("UPDATE RSS SET CONTENU_RSS = CAST(? AS TEXT) WHERE URL_RSS = ?"),
             {texte, adresse});
}

QByteArray CatalogueStore::empreinteDuContenu(QSqlQuery &contenu, const QVariant &rowid) {
    // The connection's own SQLite handle, as Qt's driver documents it.
    const QVariant handle = QSqlDatabase::database(m_connectionName, false).driver()->handle();
    sqlite3 *db = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
                      ? *static_cast<sqlite3 *const *>(handle.constData())
                      : nullptr;
    sqlite3_blob *blob = nullptr;
    if (db && m_texteUtf8 &&
        sqlite3_blob_open(db, "main", "RSS", "CONTENU_RSS", rowid.toLongLong(), 0, &blob) == SQLITE_OK) {
        Fingerprint calcul;
        QByteArray morceau(kMorceauLu, Qt::Uninitialized);
        const int taille = sqlite3_blob_bytes(blob);
        for (int lu = 0; lu < taille; lu += kMorceauLu) {
            const int n = qMin(kMorceauLu, taille - lu);
            if (sqlite3_blob_read(blob, morceau.data(), n, lu) != SQLITE_OK) {
                const QSqlError erreur(QString(), QString::fromUtf8(sqlite3_errmsg(db)));
                sqlite3_blob_close(blob);
                throw erreurCatalogue(QStringLiteral("lecture"), erreur);
            }
            calcul.ajouter(QByteArrayView(morceau.constData(), n));
        }
        sqlite3_blob_close(blob);
        return calcul.resultat();
    }
    // Null or not text, or a catalogue whose text is not UTF-8: read as text through the query.
    contenu.bindValue(0, rowid);
    if (!contenu.exec())
        throw erreurCatalogue(QStringLiteral("lecture"), contenu.lastError());
    QByteArray empreinte;
    if (contenu.next())
        empreinte = empreinteTexte(contenu.value(0).toString().toUtf8());
    contenu.finish();
    return empreinte;
}

QSqlQuery CatalogueStore::lecture(const QString &requete, const QVariantList &valeurs) {
    if (!estOuvert())
        throw Error{QStringLiteral("Le catalogue n'est pas ouvert.")};
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    bool ok = query.prepare(requete);
    for (const QVariant &valeur : valeurs)
        query.addBindValue(valeur);
    if (!ok || !query.exec())
        throw erreurCatalogue(QStringLiteral("lecture"), query.lastError());
    return query;
}

QList<FeedRecord> CatalogueStore::selectionner(const QString &requete, const QVariantList &valeurs,
                                               bool empreintes) {
    QSqlQuery query = lecture(requete, valeurs);
    // Each stored document is read alone and only its fingerprint kept.
    QSqlQuery contenu(QSqlDatabase::database(m_connectionName, false));
    contenu.setForwardOnly(true);
    if (empreintes && !contenu.prepare(QStringLiteral("SELECT CONTENU_RSS FROM RSS WHERE rowid = ?")))
        throw erreurCatalogue(QStringLiteral("lecture"), contenu.lastError());
    QList<FeedRecord> rows;
    while (query.next()) {
        FeedRecord row;
        row.NOM_RSS = valeur(query, "NOM_RSS").toString();
        row.URL_RSS = valeur(query, "URL_RSS").toString();
        if (empreintes) {
            row.empreinteContenu = empreinteDuContenu(contenu, valeur(query, "ROWID_RSS"));
        } else {
            row.CONTENU_RSS = valeur(query, "CONTENU_RSS");
        }
        row.RAMENERWEB_RSS = valeur(query, "RAMENERWEB_RSS").toInt();
        row.DEBUT_RSS = valeur(query, "DEBUT_RSS");
        row.FIN_RSS = valeur(query, "FIN_RSS");
        row.RAMENERMP3_RSS = valeur(query, "RAMENERMP3_RSS").toInt();
        row.RAMENERHTML_RSS = valeur(query, "RAMENERHTML_RSS").toInt();
        row.NBITEM_RSS = valeur(query, "NBITEM_RSS");
        rows.append(row);
    }
    trierEnFrancais(rows, [](const FeedRecord &flux) { return flux.NOM_RSS; });
    return rows;
}

void CatalogueStore::executer(const QString &requete, const QVariantList &valeurs) {
    if (!estOuvert())
        throw Error{QStringLiteral("Le catalogue n'est pas ouvert.")};
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    bool ok = false;
    if (valeurs.isEmpty()) {
        ok = query.exec(requete);
    } else {
        ok = query.prepare(requete);
        for (const QVariant &valeur : valeurs)
            query.addBindValue(valeur);
        ok = ok && query.exec();
    }
    if (!ok)
        throw erreurCatalogue(QStringLiteral("écriture"), query.lastError());
}

void CatalogueStore::debut() {
    if (!QSqlDatabase::database(m_connectionName, false).transaction())
        throw erreurCatalogue(QStringLiteral("début de transaction"),
                              QSqlDatabase::database(m_connectionName, false).lastError());
}

void CatalogueStore::valider() {
    if (!QSqlDatabase::database(m_connectionName, false).commit())
        throw erreurCatalogue(QStringLiteral("validation"),
                              QSqlDatabase::database(m_connectionName, false).lastError());
}

void CatalogueStore::annuler() {
    QSqlDatabase::database(m_connectionName, false).rollback();
}
