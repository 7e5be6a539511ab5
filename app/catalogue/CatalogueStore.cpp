#include "CatalogueStore.h"

#include "catalogue/Fingerprint.h"
#include "catalogue/SideConnection.h"
#include "platform/io/Error.h"
#include "program/Logging.h"
#include "program/ProgramFolder.h"
#include "program/RunHost.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPromise>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <sqlite3.h>

namespace {

// Qt's drivers bind a null QString as NULL: an empty name or address is written as the text '' it is.
QVariant valeurLiee(const QVariant &valeur) {
    if (valeur.typeId() == QMetaType::QString && valeur.toString().isNull())
        return QVariant(QStringLiteral(""));
    return valeur;
}

// The rows of RSS with the options of the tables IMAGES_RSS and PASSES_RSS (Null where the feed has no row
// there); without a table (a catalogue that could not be given it), its option is off everywhere. `reglages`:
// the same rows without their stored documents (sorting rows that carry whole documents would copy them
// all), with their rowids.
QString requeteFlux(bool images, bool passes, bool reglages) {
    QString colonnes =
        reglages ? QStringLiteral("RSS.rowid AS ROWID_RSS, NOM_RSS, RSS.URL_RSS AS URL_RSS, RAMENERWEB_RSS, "
                                  "DEBUT_RSS, FIN_RSS, RAMENERMP3_RSS, RAMENERHTML_RSS, NBITEM_RSS")
                 : QStringLiteral("RSS.*");
    QString jointures;
    if (images) {
        colonnes += QStringLiteral(", IMAGES_RSS.RAMENERIMAGES_RSS AS RAMENERIMAGES_RSS");
        jointures += QStringLiteral(" LEFT JOIN IMAGES_RSS ON IMAGES_RSS.URL_RSS = RSS.URL_RSS");
    }
    if (passes) {
        colonnes += QStringLiteral(", PASSES_RSS.JOURS_RSS AS JOURS_RSS");
        jointures += QStringLiteral(" LEFT JOIN PASSES_RSS ON PASSES_RSS.URL_RSS = RSS.URL_RSS");
    }
    return QStringLiteral("SELECT ") + colonnes + QStringLiteral(" FROM RSS") + jointures +
           (reglages ? QStringLiteral(" ORDER BY NOM_RSS") : QStringLiteral("%1 ORDER BY NOM_RSS"));
}
const QString kParNom = QStringLiteral(" WHERE NOM_RSS = ?");
// A new feed with the add command's defaults: page captured, no podcasts, text, no markers, no document.
const QString kInsertFlux =
    QStringLiteral("INSERT INTO RSS (NOM_RSS, URL_RSS, CONTENU_RSS, RAMENERWEB_RSS, DEBUT_RSS, FIN_RSS, "
                   "RAMENERMP3_RSS, RAMENERHTML_RSS) VALUES (?, ?, '', 1, '', '', 0, 0)");
const QString kCreateTable = QStringLiteral(
    "CREATE TABLE RSS (NOM_RSS TEXT, URL_RSS TEXT, CONTENU_RSS TEXT, RAMENERWEB_RSS INTEGER, DEBUT_RSS TEXT, "
    "FIN_RSS TEXT, RAMENERMP3_RSS INTEGER, RAMENERHTML_RSS INTEGER, NBITEM_RSS INTEGER)");

// The option that saves a feed's pictures beside its pages, by address: a feed without a row has it off.
const QString kCreateImages = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS IMAGES_RSS (URL_RSS TEXT PRIMARY KEY, RAMENERIMAGES_RSS INTEGER)");
const QString kRetirerImagesOrphelines = QStringLiteral(
    "DELETE FROM IMAGES_RSS WHERE URL_RSS NOT IN (SELECT URL_RSS FROM RSS WHERE URL_RSS IS NOT NULL)");

// The option that keeps a feed's past items, by address, with its number of days: a feed without a row has
// it off. The items kept, current and archived, by feed and identity.
const QString kCreatePasses =
    QStringLiteral("CREATE TABLE IF NOT EXISTS PASSES_RSS (URL_RSS TEXT PRIMARY KEY, JOURS_RSS INTEGER)");
const QString kCreateArticles = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS ARTICLES_RSS (URL_RSS TEXT NOT NULL, IDENTITE_RSS TEXT NOT NULL, TITRE_RSS "
    "TEXT, LIEN_RSS TEXT, DESCRIPTION_RSS TEXT, PAGE_RSS TEXT, ENCLOSURE_RSS TEXT, FICHIERS_RSS TEXT, "
    "TAILLE_RSS INTEGER, VU_RSS INTEGER, ACTUEL_RSS INTEGER, PRIMARY KEY (URL_RSS, IDENTITE_RSS))");
// The oldest archived items of the whole site, for the storage limit.
const QString kCreateIndexArticles =
    QStringLiteral("CREATE INDEX IF NOT EXISTS INDEX_ARTICLES_VU ON ARTICLES_RSS (ACTUEL_RSS, VU_RSS)");
const QString kRetirerPassesOrphelins = QStringLiteral(
    "DELETE FROM PASSES_RSS WHERE URL_RSS NOT IN (SELECT URL_RSS FROM RSS WHERE URL_RSS IS NOT NULL)");
const QString kRetirerArticlesOrphelins = QStringLiteral(
    "DELETE FROM ARTICLES_RSS WHERE URL_RSS NOT IN (SELECT URL_RSS FROM RSS WHERE URL_RSS IS NOT NULL)");
const QString kColonnesArticles =
    QStringLiteral("URL_RSS, IDENTITE_RSS, TITRE_RSS, LIEN_RSS, DESCRIPTION_RSS, PAGE_RSS, ENCLOSURE_RSS, "
                   "FICHIERS_RSS, TAILLE_RSS, VU_RSS, ACTUEL_RSS");

// The run stores each feed's document by its address: without an index every store reads the whole table.
const QString kCreateIndex = QStringLiteral("CREATE INDEX IF NOT EXISTS INDEX_URL_RSS ON RSS (URL_RSS)");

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

// A writer killed in mid-transaction leaves a hot journal beside the file, which a read-only open cannot roll
// back: the catalogue is opened for writing first, as any SQLite program would, and SQLite rolls the
// journal back. Only a file that begins as an SQLite database does is opened so.
void rejouerJournal(const QString &path) {
    if (!QFileInfo(path + QStringLiteral("-journal")).isFile())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(16) != QByteArray("SQLite format 3\0", 16))
        return;
    file.close();
    const QString name = QStringLiteral("quillet-journal-%1").arg(++connectionCounter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        // The first read of the schema rolls a hot journal back.
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && query.next())
                qCInfo(lcCatalogue).noquote()
                    << QStringLiteral("Journal de %1 ouvert en écriture : une transaction inachevée a été "
                                      "annulée s'il en restait une.")
                           .arg(QDir::toNativeSeparators(path));
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

// Stored documents are read in pieces of this size to be fingerprinted.
constexpr int kMorceauLu = 64 * 1024;

// The order a French reader expects: case and accents weigh only when the letters are the same. Each name's
// sort key is made once, so that a large catalogue is not collated name against name.
template <typename T, typename Nom> void trierEnFrancais(QList<T> &liste, Nom nom) {
    const QCollator collator(QLocale(QLocale::French, QLocale::France));
    QList<std::pair<QCollatorSortKey, qsizetype>> cles;
    cles.reserve(liste.size());
    for (qsizetype i = 0; i < liste.size(); ++i)
        cles.append({collator.sortKey(nom(liste[i])), i});
    std::stable_sort(cles.begin(), cles.end(),
                     [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    QList<T> triee;
    triee.reserve(liste.size());
    for (const auto &cle : std::as_const(cles))
        triee.append(std::move(liste[cle.second]));
    liste = std::move(triee);
}

// The rows of RSS that an executed statement gives (the columns of requeteFlux), sorted by name; with rowids,
// the rowid of each (the statement gives it as ROWID_RSS). Each column is found once, not at every row.
QList<FeedRecord> lireLignesFlux(QSqlQuery &query, bool images, bool passes, QList<qint64> *rowids) {
    const QSqlRecord colonnes = query.record();
    const auto indice = [&colonnes](const char *colonne) { return colonnes.indexOf(QLatin1String(colonne)); };
    const int nom = indice("NOM_RSS"), url = indice("URL_RSS"), contenu = rowids ? -1 : indice("CONTENU_RSS"),
              web = indice("RAMENERWEB_RSS"), debut = indice("DEBUT_RSS"), fin = indice("FIN_RSS"),
              mp3 = indice("RAMENERMP3_RSS"), html = indice("RAMENERHTML_RSS"), nbItem = indice("NBITEM_RSS"),
              imagesDuFlux = images ? indice("RAMENERIMAGES_RSS") : -1,
              jours = passes ? indice("JOURS_RSS") : -1, rowid = rowids ? indice("ROWID_RSS") : -1;
    QList<std::pair<FeedRecord, qint64>> rows;
    while (query.next()) {
        FeedRecord row;
        row.NOM_RSS = query.value(nom).toString();
        row.URL_RSS = query.value(url).toString();
        if (contenu >= 0)
            row.CONTENU_RSS = query.value(contenu);
        row.RAMENERWEB_RSS = query.value(web).toInt();
        row.DEBUT_RSS = query.value(debut);
        row.FIN_RSS = query.value(fin);
        row.RAMENERMP3_RSS = query.value(mp3).toInt();
        row.RAMENERHTML_RSS = query.value(html).toInt();
        row.NBITEM_RSS = query.value(nbItem);
        if (imagesDuFlux >= 0)
            row.RAMENERIMAGES_RSS = query.value(imagesDuFlux).toInt();
        if (jours >= 0)
            row.JOURS_RSS = qMax(0, query.value(jours).toInt());
        rows.append({std::move(row), rowid >= 0 ? query.value(rowid).toLongLong() : 0});
    }
    trierEnFrancais(rows, [](const std::pair<FeedRecord, qint64> &row) { return row.first.NOM_RSS; });
    QList<FeedRecord> flux;
    flux.reserve(rows.size());
    if (rowids) {
        rowids->clear();
        rowids->reserve(rows.size());
    }
    for (auto &row : rows) {
        flux.append(std::move(row.first));
        if (rowids)
            rowids->append(row.second);
    }
    return flux;
}

// The snapshot's rows, read through a read-only connection of their own, on whichever thread calls this.
struct LectureFlux {
    QList<FeedRecord> flux;
    QList<qint64> rowids;
    QString erreur; // why they could not be read; empty when they were
};

LectureFlux lireFluxAPart(const QString &fichier, const QString &requete, bool images, bool passes) {
    LectureFlux lu;
    lu.erreur = avecConnexionAPart(fichier, false, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(requete))
            return query.lastError().text();
        lu.flux = lireLignesFlux(query, images, passes, &lu.rowids);
        return QString();
    });
    return lu;
}

// Whether the snapshot may be read, and a large lot written, on another thread; QUILLET_WORKERS=0 turns it
// off.
bool &ecritureEnArrierePlan() {
    static bool actif = qEnvironmentVariable("QUILLET_WORKERS") != QLatin1String("0");
    return actif;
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
    if (!missing)
        rejouerJournal(path);
    if (!missing && !estUnCatalogue(path))
        throw Error{
            QStringLiteral("Le fichier %1 n'est pas un catalogue de flux : il n'a pas pu être ouvert comme "
                           "base SQLite contenant la table RSS. Il n'a pas été modifié.")
                .arg(QDir::toNativeSeparators(path))};

    m_fichier = QFile::encodeName(path);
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
    // A document replaced leaves its old pages free without zeroing them, which would journal and write each
    // of them once more: a large feed is stored in half the time. The freed pages hold only what a feed
    // published; where zeroing costs nothing more, SQLite still does it.
    QSqlQuery effacement(db);
    if (!effacement.exec(QStringLiteral("PRAGMA secure_delete = FAST")))
        qCInfo(lcCatalogue).noquote() << QStringLiteral("Effacement rapide des pages libérées refusé (%1).")
                                             .arg(effacement.lastError().text());
    QSqlQuery index(db);
    if (!index.exec(kCreateIndex))
        qCWarning(lcCatalogue).noquote()
            << QStringLiteral(
                   "Index des adresses non créé dans %1 (%2) : chaque flux stocké relira la table.")
                   .arg(QDir::toNativeSeparators(path), index.lastError().text());
    QSqlQuery images(db);
    m_tableImages = images.exec(kCreateImages);
    if (!m_tableImages)
        qCWarning(lcCatalogue).noquote()
            << QStringLiteral("Table IMAGES_RSS non créée dans %1 (%2) : aucun flux ne ramène ses images.")
                   .arg(QDir::toNativeSeparators(path), images.lastError().text());
    QSqlQuery passes(db);
    m_tablePasses =
        passes.exec(kCreatePasses) && passes.exec(kCreateArticles) && passes.exec(kCreateIndexArticles);
    if (!m_tablePasses)
        qCWarning(lcCatalogue).noquote()
            << QStringLiteral("Tables PASSES_RSS et ARTICLES_RSS non créées dans %1 (%2) : aucun flux ne "
                              "garde ses articles passés.")
                   .arg(QDir::toNativeSeparators(path), passes.lastError().text());
    QSqlQuery encodage(db);
    m_texteUtf8 = !encodage.exec(QStringLiteral("PRAGMA encoding")) || !encodage.next() ||
                  encodage.value(0).toString() == u"UTF-8";
    return missing;
}

void CatalogueStore::fermer() {
    if (m_connectionName.isEmpty())
        return;
    try {
        preparerEcriture();
    } catch (const Error &error) {
        qCWarning(lcCatalogue).noquote() << error.description;
    }
    rejoindreEcriture();
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

bool CatalogueStore::estOuvert() const {
    return !m_connectionName.isEmpty();
}

QList<FeedRecord> CatalogueStore::lireFlux() {
    validerStockage();
    return selectionner(requeteFlux(m_tableImages, m_tablePasses, false).arg(QString()), {});
}

QList<FeedRecord> CatalogueStore::lireFlux(const QString &name) {
    validerStockage();
    return selectionner(requeteFlux(m_tableImages, m_tablePasses, false).arg(kParNom), {name});
}

std::shared_ptr<CatalogueSnapshot> CatalogueStore::prendreInstantane(const std::function<void()> &attendre) {
    auto instantane = std::shared_ptr<CatalogueSnapshot>(new CatalogueSnapshot(*this));
    const QString requete = requeteFlux(m_tableImages, m_tablePasses, true);
    bool lu = false;
    if (attendre && ecritureEnArrierePlan()) {
        // The other connection reads only what is written: the stores kept aside are written first.
        validerStockage();
        LectureFlux lecteur = faireAPart<LectureFlux>(
            [fichier = connexion().databaseName(), &requete, images = m_tableImages, passes = m_tablePasses] {
                return lireFluxAPart(fichier, requete, images, passes);
            },
            attendre);
        lu = lecteur.erreur.isEmpty();
        if (lu) {
            instantane->m_flux = std::move(lecteur.flux);
            instantane->m_rowids = std::move(lecteur.rowids);
        } else {
            qCInfo(lcCatalogue).noquote()
                << QStringLiteral("Instantané du catalogue non lu à part (%1) : il est lu sur sa connexion.")
                       .arg(lecteur.erreur);
        }
    }
    if (!lu)
        instantane->m_flux = selectionner(requete, {}, &instantane->m_rowids);
    instantane->m_lues.fill(false, instantane->m_flux.size());
    for (qsizetype rang = 0; rang < instantane->m_flux.size(); ++rang)
        instantane->m_rangsParAdresse.insert(instantane->m_flux[rang].URL_RSS, rang);
    m_instantane = instantane;
    return instantane;
}

QList<FeedRecord> CatalogueStore::instantane() {
    QList<FeedRecord> rows;
    // One reading: the documents fingerprinted are those of the rows read.
    transaction([&] {
        const std::shared_ptr<CatalogueSnapshot> lecture = prendreInstantane();
        lecture->completer();
        rows = lecture->flux();
    });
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
        // The new row has the defaults: its pictures are not saved.
        if (m_tableImages)
            executer(QStringLiteral("DELETE FROM IMAGES_RSS WHERE URL_RSS = ?"), {adresse});
        if (m_tablePasses)
            executer(QStringLiteral("DELETE FROM PASSES_RSS WHERE URL_RSS = ?"), {adresse});
    });
}

QList<FeedEntry> CatalogueStore::adressesFlux() {
    QSqlQuery query = lecture(
        m_tablePasses ? QStringLiteral("SELECT NOM_RSS, RSS.URL_RSS, PASSES_RSS.JOURS_RSS FROM RSS LEFT JOIN "
                                       "PASSES_RSS ON PASSES_RSS.URL_RSS = RSS.URL_RSS ORDER BY NOM_RSS")
                      : QStringLiteral("SELECT NOM_RSS, URL_RSS, 0 FROM RSS ORDER BY NOM_RSS"));
    QList<FeedEntry> flux;
    while (query.next())
        flux.append(
            FeedEntry{query.value(0).toString(), query.value(1).toString(), qMax(0, query.value(2).toInt())});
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
        QSqlQuery insertion(connexion());
        if (!insertion.prepare(kInsertFlux))
            throw erreurCatalogue(QStringLiteral("écriture"), insertion.lastError());
        // A row of IMAGES_RSS left for an address without a feed (by a program that does not know the table)
        // does not pass to the new feed.
        QSqlQuery sansImages(connexion());
        if (m_tableImages && !sansImages.prepare(QStringLiteral("DELETE FROM IMAGES_RSS WHERE URL_RSS = ?")))
            throw erreurCatalogue(QStringLiteral("écriture"), sansImages.lastError());
        QSqlQuery sansPasses(connexion());
        if (m_tablePasses && !sansPasses.prepare(QStringLiteral("DELETE FROM PASSES_RSS WHERE URL_RSS = ?")))
            throw erreurCatalogue(QStringLiteral("écriture"), sansPasses.lastError());
        for (const FeedEntry &entree : flux) {
            const bool absente = !presentes.contains(entree.adresse);
            if (absente) {
                insertion.bindValue(0, valeurLiee(entree.nom));
                insertion.bindValue(1, valeurLiee(entree.adresse));
                if (!insertion.exec())
                    throw erreurCatalogue(QStringLiteral("écriture"), insertion.lastError());
                if (m_tableImages) {
                    sansImages.bindValue(0, entree.adresse);
                    if (!sansImages.exec())
                        throw erreurCatalogue(QStringLiteral("écriture"), sansImages.lastError());
                }
                if (m_tablePasses) {
                    sansPasses.bindValue(0, entree.adresse);
                    if (!sansPasses.exec())
                        throw erreurCatalogue(QStringLiteral("écriture"), sansPasses.lastError());
                    // The list may say how long the feed keeps its past items.
                    if (entree.jours > 0)
                        executerDans(
                            QStringLiteral("INSERT INTO PASSES_RSS (URL_RSS, JOURS_RSS) VALUES (?, ?)"),
                            {entree.adresse, entree.jours});
                }
                presentes.insert(entree.adresse);
            }
            ajoutes.append(absente);
        }
    });
    return ajoutes;
}

void CatalogueStore::retirerFlux(const QString &nom) {
    transaction([&] {
        executer(QStringLiteral("DELETE FROM RSS WHERE NOM_RSS = ?"), {nom});
        // The option of an address that no feed has any more goes with it.
        if (m_tableImages)
            executer(kRetirerImagesOrphelines);
        if (m_tablePasses) {
            executer(kRetirerPassesOrphelins);
            executer(kRetirerArticlesOrphelins);
        }
    });
}

void CatalogueStore::enregistrerReglages(const QString &nom, const FeedSettings &reglages) {
    transaction([&] {
        executer(
            QStringLiteral("UPDATE RSS SET CONTENU_RSS = '', DEBUT_RSS = ?, FIN_RSS = ?, RAMENERWEB_RSS = ?, "
                           "RAMENERMP3_RSS = ?, RAMENERHTML_RSS = ? WHERE NOM_RSS = ?"),
            {reglages.debut, reglages.fin, reglages.web, reglages.podcast, reglages.html, nom});
        if (reglages.images == 1)
            executer(QStringLiteral("INSERT OR REPLACE INTO IMAGES_RSS (URL_RSS, RAMENERIMAGES_RSS) SELECT "
                                    "URL_RSS, 1 FROM RSS WHERE NOM_RSS = ? AND URL_RSS IS NOT NULL"),
                     {nom});
        else if (m_tableImages)
            executer(QStringLiteral("DELETE FROM IMAGES_RSS WHERE URL_RSS IN (SELECT URL_RSS FROM RSS WHERE "
                                    "NOM_RSS = ?)"),
                     {nom});
        if (reglages.jours > 0 && m_tablePasses)
            executer(
                QStringLiteral("INSERT OR REPLACE INTO PASSES_RSS (URL_RSS, JOURS_RSS) SELECT URL_RSS, ? "
                               "FROM RSS WHERE NOM_RSS = ? AND URL_RSS IS NOT NULL"),
                {reglages.jours, nom});
        else if (m_tablePasses)
            executer(QStringLiteral("DELETE FROM PASSES_RSS WHERE URL_RSS IN (SELECT URL_RSS FROM RSS WHERE "
                                    "NOM_RSS = ?)"),
                     {nom});
    });
}

void CatalogueStore::stockerDocument(const QString &adresse, const QByteArray &utf8) {
    // The bytes are bound as they are where the catalogue keeps its text in UTF-8 (as every catalogue this
    // program creates does): a whole feed is neither copied into the statement nor converted.
    const QVariant texte = m_texteUtf8 ? QVariant(utf8) : QVariant(QString::fromUtf8(utf8));
    // The snapshot keeps the fingerprints of before: those of the rows of this address are read first.
    if (const std::shared_ptr<CatalogueSnapshot> instantane = m_instantane.lock())
        instantane->completerAdresse(adresse);
    if (m_lot.isEmpty() && m_lotArticles.isEmpty()) {
        m_debutLot.start();
        m_octetsLot = 0;
    }
    m_lot.append({adresse, texte});
    m_octetsLot += utf8.size();
}

namespace {

// The connection's own SQLite handle, as Qt's driver documents it; null when the driver is not SQLite's.
sqlite3 *poignee(const QSqlDatabase &db) {
    const QVariant handle = db.driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
               ? *static_cast<sqlite3 *const *>(handle.constData())
               : nullptr;
}

QString echecSQLite(sqlite3 *db, const QString &what) {
    return QStringLiteral("Erreur du catalogue (%1) : %2").arg(what, QString::fromUtf8(sqlite3_errmsg(db)));
}

// The items written to ARTICLES_RSS, each replacing the row of its address and identity, through SQLite's own
// calls: a null text is bound as Null, as Qt's driver binds it. Why it failed; empty when it did not.
QString insererArticlesDans(sqlite3 *db, const QList<KeptItem> &articles) {
    if (articles.isEmpty())
        return QString();
    sqlite3_stmt *statement = nullptr;
    const QByteArray requete = (QStringLiteral("INSERT OR REPLACE INTO ARTICLES_RSS (") + kColonnesArticles +
                                QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
                                   .toUtf8();
    if (sqlite3_prepare_v2(db, requete.constData(), int(requete.size()), &statement, nullptr) != SQLITE_OK)
        return echecSQLite(db, QStringLiteral("écriture"));
    QString erreur;
    for (const KeptItem &article : articles) {
        const QString textes[] = {article.adresse,
                                  article.identite,
                                  article.titre,
                                  article.lien,
                                  article.description,
                                  article.page,
                                  article.enclosure.isNull() ? QString() : article.enclosure.toString(),
                                  article.fichiers.join(u'\n')};
        int colonne = 1;
        for (const QString &texte : textes) {
            if (texte.isNull()) {
                sqlite3_bind_null(statement, colonne++);
                continue;
            }
            const QByteArray utf8 = texte.toUtf8();
            sqlite3_bind_text64(statement, colonne++, utf8.constData(), sqlite3_uint64(utf8.size()),
                                SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        sqlite3_bind_int64(statement, colonne++, article.taille);
        sqlite3_bind_int64(statement, colonne++, article.vuLe);
        sqlite3_bind_int(statement, colonne, article.actuel ? 1 : 0);
        const bool ecrit = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_reset(statement);
        if (!ecrit) {
            erreur = echecSQLite(db, QStringLiteral("écriture"));
            break;
        }
    }
    sqlite3_finalize(statement);
    return erreur;
}

// The documents given stored in one transaction through SQLite's own calls, each bound as it is: emptied
// (vider) or given its text, after the items given. Why it failed; empty when it did not.
QString ecrireTextes(sqlite3 *db, const QList<std::pair<QString, QVariant>> &lot, bool vider,
                     const QList<KeptItem> &articles) {
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return echecSQLite(db, QStringLiteral("début de transaction"));
    // A feed's items go with its document, in the same transaction.
    QString erreur = insererArticlesDans(db, articles);
    sqlite3_stmt *statement = nullptr;
    if (erreur.isEmpty() && sqlite3_prepare_v2(db, "UPDATE RSS SET CONTENU_RSS = ? WHERE URL_RSS = ?", -1,
                                               &statement, nullptr) != SQLITE_OK)
        erreur = echecSQLite(db, QStringLiteral("écriture"));
    for (const auto &[adresse, texte] : lot) {
        if (!erreur.isEmpty())
            break;
        const QByteArray octets = vider ? QByteArray("") : texte.toByteArray();
        const QByteArray url = adresse.toUtf8();
        // Bound as the text it is, in the catalogue's UTF-8: SQLite neither converts nor copies it.
        sqlite3_bind_text64(statement, 1, octets.constData(), sqlite3_uint64(octets.size()), SQLITE_STATIC,
                            SQLITE_UTF8);
        sqlite3_bind_text(statement, 2, url.constData(), int(url.size()), SQLITE_STATIC);
        if (sqlite3_step(statement) != SQLITE_DONE)
            erreur = echecSQLite(db, QStringLiteral("écriture"));
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    sqlite3_finalize(statement);
    if (erreur.isEmpty() && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        erreur = echecSQLite(db, QStringLiteral("validation"));
    // A commit refused leaves the transaction open: it is undone.
    if (!erreur.isEmpty() && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return erreur;
}

// The documents and items of the lot stored as validerStockage stores them: they may be written on any thread
// while no other thread uses the connection. Written over the old text, a large document has SQLite journal
// each page of that text before replacing it; so its row is emptied first, in a transaction of its own, and
// the new text then goes into pages that were free, which need no journal: half the writes. A run cut short
// between the two leaves the feed with an empty document, which the next run rebuilds, as it rebuilds a feed
// whose store was lost. Why it failed; empty when it did not.
QString ecrireLot(sqlite3 *db, const QList<std::pair<QString, QVariant>> &lot,
                  const QList<KeptItem> &articles) {
    QList<std::pair<QString, QVariant>> grands;
    for (const auto &store : lot)
        if (store.second.toByteArray().size() >= CatalogueStore::kEmpreinteAPart)
            grands.append(store);
    if (!grands.isEmpty())
        if (const QString erreur = ecrireTextes(db, grands, true, {}); !erreur.isEmpty())
            return erreur;
    return ecrireTextes(db, lot, false, articles);
}

// The fingerprint of the stored text of rowid read through a read-only connection of its own, so that the
// run's connection stays free while it is read and hashed; empty when it could not be read.
QByteArray empreinteLueAPart(const QByteArray &fichier, qint64 rowid) {
    sqlite3 *db = nullptr;
    QByteArray empreinte;
    if (sqlite3_open_v2(fichier.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
        SQLITE_OK) {
        // As long as the run's connection waits for a lock held by another.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_blob *blob = nullptr;
        if (sqlite3_blob_open(db, "main", "RSS", "CONTENU_RSS", rowid, 0, &blob) == SQLITE_OK) {
            const int taille = sqlite3_blob_bytes(blob);
            Fingerprint calcul;
            QByteArray morceau(qMin(kMorceauLu, taille), Qt::Uninitialized);
            bool lu = true;
            for (int depuis = 0; lu && depuis < taille; depuis += kMorceauLu) {
                const int n = qMin(kMorceauLu, taille - depuis);
                lu = sqlite3_blob_read(blob, morceau.data(), n, depuis) == SQLITE_OK;
                calcul.ajouter(QByteArrayView(morceau.constData(), n));
            }
            sqlite3_blob_close(blob);
            if (lu)
                empreinte = calcul.resultat();
        }
    }
    if (empreinte.isEmpty())
        qCInfo(lcCatalogue).noquote()
            << QStringLiteral(
                   "Empreinte du document %1 non lue à part (%2) : elle est lue sur la connexion du "
                   "catalogue.")
                   .arg(rowid)
                   .arg(QString::fromUtf8(db ? sqlite3_errmsg(db) : "mémoire"));
    sqlite3_close(db);
    return empreinte;
}

} // namespace

struct CatalogueStore::Ecriture {
    std::atomic<bool> finie{false};
    QString erreur;
};

void CatalogueStore::setEcritureEnArrierePlan(bool arrierePlan) {
    ecritureEnArrierePlan() = arrierePlan;
}

bool CatalogueStore::aPart() {
    return ecritureEnArrierePlan();
}

void CatalogueStore::validerStockageEchu() {
    if ((m_lot.isEmpty() && m_lotArticles.isEmpty()) ||
        (m_debutLot.elapsed() < kDelaiLotMs && m_octetsLot < kOctetsLot))
        return;
    if (!m_ecriture && peutEcrireAPart())
        return validerEnArrierePlan();
    validerStockage();
}

bool CatalogueStore::peutEcrireAPart() {
    // A lot whose documents are all UTF-8 text is written on a thread of its own, with its items: its write
    // and the disk's sync take a while, a large one longer.
    const bool documentsEnUtf8 = std::all_of(m_lot.cbegin(), m_lot.cend(), [](const auto &store) {
        return store.second.typeId() == QMetaType::QByteArray && !store.second.toByteArray().isEmpty();
    });
    return ecritureEnArrierePlan() && m_texteUtf8 && documentsEnUtf8 && poignee(connexion());
}

void CatalogueStore::validerStockage(const std::function<void()> &attendre) {
    for (;;) {
        while (ecritureEnCours())
            attendre();
        terminerEcriture();
        if ((m_lot.isEmpty() && m_lotArticles.isEmpty()) || !peutEcrireAPart())
            break;
        validerEnArrierePlan();
    }
    validerStockage();
}

void CatalogueStore::validerEnArrierePlan() {
    sqlite3 *db = poignee(connexion());
    auto ecriture = std::make_shared<Ecriture>();
    m_ecriture = ecriture;
    m_filEcriture = std::thread(
        [db, lot = std::exchange(m_lot, {}), articles = std::exchange(m_lotArticles, {}), ecriture] {
            ecriture->erreur = ecrireLot(db, lot, articles);
            ecriture->finie = true;
            // Wakes the event loop that waits for the write.
            reveillerBoucle();
        });
}

bool CatalogueStore::ecritureEnCours() const {
    return m_ecriture && !m_ecriture->finie;
}

void CatalogueStore::rejoindreEcriture() {
    if (!m_ecriture)
        return;
    m_filEcriture.join();
    const std::shared_ptr<Ecriture> ecriture = std::exchange(m_ecriture, nullptr);
    // Thrown by the next validerStockage or terminerEcriture; the stores are lost, and the next run
    // rebuilds their feeds.
    if (!ecriture->erreur.isEmpty())
        m_erreurEcriture = ecriture->erreur;
}

void CatalogueStore::terminerEcriture() {
    rejoindreEcriture();
    if (!m_erreurEcriture.isEmpty())
        throw Error{std::exchange(m_erreurEcriture, QString())};
}

QSqlDatabase CatalogueStore::connexion() {
    rejoindreEcriture();
    return QSqlDatabase::database(m_connectionName, false);
}

void CatalogueStore::validerStockage() {
    terminerEcriture();
    if (m_lot.isEmpty() && m_lotArticles.isEmpty())
        return;
    // Lost when they cannot be written: their feeds are rebuilt by the next run.
    const QList<std::pair<QString, QVariant>> lot = std::exchange(m_lot, {});
    const QList<KeptItem> articles = std::exchange(m_lotArticles, {});
    debut();
    try {
        // A feed's items go with its document, in the same transaction.
        insererArticles(articles);
        for (const auto &[adresse, texte] : lot)
            executerDans(QStringLiteral("UPDATE RSS SET CONTENU_RSS = CAST(? AS TEXT) WHERE URL_RSS = ?"),
                         {texte, adresse});
        // A commit refused (the file busy) leaves the transaction open: it is undone, so that the next
        // statement does not run inside it.
        valider();
    } catch (...) {
        annuler();
        throw;
    }
}

namespace {

// A text column of the current row, Null read as a null string.
QString texteColonne(sqlite3_stmt *statement, int colonne) {
    const auto *texte = reinterpret_cast<const char *>(sqlite3_column_text(statement, colonne));
    return texte ? QString::fromUtf8(texte, sqlite3_column_bytes(statement, colonne)) : QString();
}

KeptItem lireArticle(sqlite3_stmt *statement) {
    KeptItem article;
    article.adresse = texteColonne(statement, 0);
    article.identite = texteColonne(statement, 1);
    article.titre = texteColonne(statement, 2);
    article.lien = texteColonne(statement, 3);
    article.description = texteColonne(statement, 4);
    article.page = texteColonne(statement, 5);
    if (sqlite3_column_type(statement, 6) != SQLITE_NULL)
        article.enclosure = texteColonne(statement, 6);
    const QString fichiers = texteColonne(statement, 7);
    if (!fichiers.isEmpty())
        article.fichiers = fichiers.split(u'\n');
    article.taille = sqlite3_column_int64(statement, 8);
    article.vuLe = sqlite3_column_int64(statement, 9);
    article.actuel = sqlite3_column_int(statement, 10) != 0;
    return article;
}

} // namespace

QList<KeptItem> CatalogueStore::selectionnerArticles(const QString &condition, const QVariantList &valeurs) {
    validerStockage();
    sqlite3 *db = estOuvert() ? poignee(connexion()) : nullptr;
    if (!db)
        throw Error{QStringLiteral("Le catalogue n'est pas ouvert.")};
    // Read through SQLite's own calls: an archive of thousands of items is read without a value made for
    // each column on the way.
    const QByteArray requete = (QStringLiteral("SELECT ") + kColonnesArticles +
                                QStringLiteral(" FROM ARTICLES_RSS WHERE ") + condition)
                                   .toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, requete.constData(), int(requete.size()), &statement, nullptr) != SQLITE_OK)
        throw Error{echecSQLite(db, QStringLiteral("lecture"))};
    for (int i = 0; i < valeurs.size(); ++i) {
        if (valeurs[i].typeId() == QMetaType::Int || valeurs[i].typeId() == QMetaType::LongLong) {
            sqlite3_bind_int64(statement, i + 1, valeurs[i].toLongLong());
        } else {
            const QByteArray utf8 = valeurs[i].toString().toUtf8();
            sqlite3_bind_text64(statement, i + 1, utf8.constData(), sqlite3_uint64(utf8.size()),
                                SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    }
    QList<KeptItem> articles;
    int etat = SQLITE_ROW;
    while ((etat = sqlite3_step(statement)) == SQLITE_ROW)
        articles.append(lireArticle(statement));
    const QString erreur = etat == SQLITE_DONE ? QString() : echecSQLite(db, QStringLiteral("lecture"));
    sqlite3_finalize(statement);
    if (!erreur.isEmpty())
        throw Error{erreur};
    return articles;
}

QList<KeptItem> CatalogueStore::lireArticles(const QString &adresse) {
    if (!m_tablePasses)
        return {};
    return selectionnerArticles(QStringLiteral("URL_RSS = ? ORDER BY VU_RSS DESC, IDENTITE_RSS"), {adresse});
}

QList<KeptItem> CatalogueStore::plusAnciensArticles(int nombre) {
    if (!m_tablePasses)
        return {};
    return selectionnerArticles(
        QStringLiteral("ACTUEL_RSS = 0 AND TAILLE_RSS > 0 ORDER BY VU_RSS, URL_RSS, IDENTITE_RSS LIMIT ?"),
        {nombre});
}

QHash<QString, CatalogueStore::ArchiveTotals> CatalogueStore::totauxArticles() {
    QHash<QString, ArchiveTotals> totaux;
    if (!m_tablePasses)
        return totaux;
    validerStockage();
    QSqlQuery query = lecture(QStringLiteral("SELECT URL_RSS, COUNT(*), SUM(TAILLE_RSS), MIN(VU_RSS) FROM "
                                             "ARTICLES_RSS WHERE ACTUEL_RSS = 0 GROUP BY URL_RSS"));
    while (query.next())
        totaux.insert(query.value(0).toString(),
                      ArchiveTotals{query.value(1).toLongLong(), query.value(2).toLongLong(),
                                    query.value(3).toLongLong()});
    return totaux;
}

QSet<QString> CatalogueStore::adressesAvecArticles() {
    QSet<QString> adresses;
    if (!m_tablePasses)
        return adresses;
    validerStockage();
    QSqlQuery query = lecture(QStringLiteral("SELECT DISTINCT URL_RSS FROM ARTICLES_RSS"));
    while (query.next())
        adresses.insert(query.value(0).toString());
    return adresses;
}

void CatalogueStore::insererArticles(const QList<KeptItem> &articles) {
    if (articles.isEmpty())
        return;
    sqlite3 *db = poignee(connexion());
    if (!db)
        throw Error{QStringLiteral("Le catalogue n'est pas ouvert.")};
    if (const QString erreur = insererArticlesDans(db, articles); !erreur.isEmpty())
        throw Error{erreur};
}

void CatalogueStore::enregistrerArticles(const QList<KeptItem> &articles) {
    if (!articles.isEmpty() && m_tablePasses)
        ecrireArticles([&] { insererArticles(articles); });
}

void CatalogueStore::archiverArticles(const QString &adresse, const QList<KeptItem> &partants) {
    if (m_tablePasses)
        ecrireArticles([&] {
            executerDans(
                QStringLiteral("UPDATE ARTICLES_RSS SET PAGE_RSS = '', FICHIERS_RSS = '', TAILLE_RSS = 0 "
                               "WHERE URL_RSS = ? AND ACTUEL_RSS = 1"),
                {adresse});
            insererArticles(partants);
        });
}

void CatalogueStore::stockerArticles(const QList<KeptItem> &articles) {
    if (articles.isEmpty() || !m_tablePasses)
        return;
    if (m_lot.isEmpty() && m_lotArticles.isEmpty()) {
        m_debutLot.start();
        m_octetsLot = 0;
    }
    m_lotArticles += articles;
}

void CatalogueStore::retirerArticles(const QString &adresse, const QStringList &identites) {
    if (identites.isEmpty() || !m_tablePasses)
        return;
    ecrireArticles([&] {
        QSqlQuery retrait(connexion());
        if (!retrait.prepare(
                QStringLiteral("DELETE FROM ARTICLES_RSS WHERE URL_RSS = ? AND IDENTITE_RSS = ?")))
            throw erreurCatalogue(QStringLiteral("écriture"), retrait.lastError());
        for (const QString &identite : identites) {
            retrait.bindValue(0, adresse);
            retrait.bindValue(1, identite);
            if (!retrait.exec())
                throw erreurCatalogue(QStringLiteral("écriture"), retrait.lastError());
        }
    });
}

void CatalogueStore::retirerArticles(const QString &adresse) {
    if (m_tablePasses)
        ecrireArticles(
            [&] { executerDans(QStringLiteral("DELETE FROM ARTICLES_RSS WHERE URL_RSS = ?"), {adresse}); });
}

void CatalogueStore::ecrireArticles(const std::function<void()> &fn) {
    // These writes never touch RSS: the run's snapshot keeps its fingerprints unread; only the stores kept
    // aside are written first, since they share the connection.
    validerStockage();
    enTransaction(fn);
}

QByteArray CatalogueStore::empreinteDuContenu(qint64 rowid, std::optional<QFuture<QByteArray>> *aPart) {
    // A large text is read and hashed on the thread pool, through a connection of its own; so is any text
    // while the connection writes on a thread of its own, which this would wait for. The rows being written
    // had their fingerprints read before they were stored.
    const auto lireAPart = [rowid, aPart](const QByteArray &fichier) {
        // Started here, so that a wait for its result waits even before the pool runs it.
        auto promesse = std::make_shared<QPromise<QByteArray>>();
        promesse->start();
        *aPart = promesse->future();
        QThreadPool::globalInstance()->start([fichier, rowid, promesse] {
            promesse->addResult(empreinteLueAPart(fichier, rowid));
            promesse->finish();
        });
        return QByteArray();
    };
    if (aPart && m_texteUtf8 && ecritureEnCours())
        return lireAPart(m_fichier);
    sqlite3 *db = poignee(connexion());
    sqlite3_blob *blob = nullptr;
    if (db && m_texteUtf8 &&
        sqlite3_blob_open(db, "main", "RSS", "CONTENU_RSS", rowid, 0, &blob) == SQLITE_OK) {
        const int taille = sqlite3_blob_bytes(blob);
        const QByteArray fichier(sqlite3_db_filename(db, "main"));
        if (aPart && taille >= kEmpreinteAPart && !fichier.isEmpty()) {
            sqlite3_blob_close(blob);
            return lireAPart(fichier);
        }
        Fingerprint calcul;
        QByteArray morceau(qMin(kMorceauLu, taille), Qt::Uninitialized);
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
    // Null or not text, or a catalogue whose text is not UTF-8: read as text through a query.
    QSqlQuery contenu = lecture(QStringLiteral("SELECT CONTENU_RSS FROM RSS WHERE rowid = ?"), {rowid});
    return contenu.next() ? empreinteTexte(contenu.value(0).toString().toUtf8()) : QByteArray();
}

QSqlQuery CatalogueStore::lecture(const QString &requete, const QVariantList &valeurs) {
    if (!estOuvert())
        throw Error{QStringLiteral("Le catalogue n'est pas ouvert.")};
    QSqlQuery query(connexion());
    query.setForwardOnly(true);
    bool ok = query.prepare(requete);
    for (const QVariant &valeur : valeurs)
        query.addBindValue(valeur);
    if (!ok || !query.exec())
        throw erreurCatalogue(QStringLiteral("lecture"), query.lastError());
    return query;
}

QList<FeedRecord> CatalogueStore::selectionner(const QString &requete, const QVariantList &valeurs,
                                               QList<qint64> *rowids) {
    QSqlQuery query = lecture(requete, valeurs);
    return lireLignesFlux(query, m_tableImages, m_tablePasses, rowids);
}

void CatalogueStore::executer(const QString &requete, const QVariantList &valeurs) {
    preparerEcriture();
    executerDans(requete, valeurs);
}

void CatalogueStore::preparerEcriture() {
    if (const std::shared_ptr<CatalogueSnapshot> instantane = m_instantane.lock())
        instantane->completer();
    // Any other write stands on its own: the stores before it are committed first.
    validerStockage();
}

void CatalogueStore::executerDans(const QString &requete, const QVariantList &valeurs) {
    if (!estOuvert())
        throw Error{QStringLiteral("Le catalogue n'est pas ouvert.")};
    QSqlQuery query(connexion());
    bool ok = false;
    if (valeurs.isEmpty()) {
        ok = query.exec(requete);
    } else {
        ok = query.prepare(requete);
        for (const QVariant &valeur : valeurs)
            query.addBindValue(valeurLiee(valeur));
        ok = ok && query.exec();
    }
    if (!ok)
        throw erreurCatalogue(QStringLiteral("écriture"), query.lastError());
}

void CatalogueStore::debut() {
    if (!connexion().transaction())
        throw erreurCatalogue(QStringLiteral("début de transaction"), connexion().lastError());
}

void CatalogueStore::valider() {
    if (!connexion().commit())
        throw erreurCatalogue(QStringLiteral("validation"), connexion().lastError());
}

void CatalogueStore::annuler() {
    connexion().rollback();
}
