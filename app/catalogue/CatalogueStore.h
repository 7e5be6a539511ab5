#pragma once

#include "catalogue/CatalogueSnapshot.h"
#include "catalogue/FeedRecord.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class ProgramFolder;

// A text value of an SQL statement: every ' doubled, the whole enclosed in single quotes.
QString texteSQL(const QString &value);

// What the settings dialog shows and saves of a feed: the two markers of the page cut and the four switches.
struct FeedSettings {
    QString debut;
    QString fin;
    int web = 0;
    int podcast = 0;
    int html = 0;
    int images = 0;
    // The days past items are kept; 0: the option is off.
    int jours = 0;
};

// One item of a feed whose past items are kept, as ARTICLES_RSS records it: current (listed by the feed's
// document when its folder was last rebuilt) or archived (kept under archives/ in the feed's folder).
struct KeptItem {
    QString adresse;      // the feed's address
    QString identite;     // the item's identity: guid or id, else link, else title and description
    QString titre;        // its title as the index page shows it
    QString lien;         // its link
    QString description;  // its description as the index page shows it (pictures' references local)
    QString page;         // its page, relative to the folder that holds its files; empty when none
    QVariant enclosure;   // the name its index line links as its enclosure; Null when it shows none
    QStringList fichiers; // its files (page, enclosure, pictures), relative to the folder that holds them
    qint64 taille = 0;    // their bytes
    qint64 vuLe = 0;      // when the item was first seen, in seconds since 1970 (UTC)
    bool actuel = true;   // current; else archived
};

// A feed as a list of feeds gives it: its name and its address, and the days its past items are kept (0:
// not kept).
struct FeedEntry {
    QString nom;
    QString adresse;
    int jours = 0;
};

// The catalogue rss.mdb and its operations, each one with its values bound to the statement: one instance
// serves the whole program. Every operation throws an Error when the catalogue refuses it.
class CatalogueStore {
public:
    ~CatalogueStore();

    // Opens a fresh connection to the folder's rss.mdb (Connection.Open). A missing file is created with the
    // empty table RSS; a file that is not a catalogue is left untouched and an Error is thrown.
    // Returns true when the file had to be created.
    bool ouvrir(const ProgramFolder &dossier);
    void fermer();
    bool estOuvert() const;

    // Every row of RSS in the order of the feed names (case and accents do not split the order): the rows
    // are a snapshot, so statements executed while they are read do not change them.
    QList<FeedRecord> lireFlux();
    // The rows whose NOM_RSS is name, in the same order.
    QList<FeedRecord> lireFlux(const QString &name);
    // The run's snapshot: every row as lireFlux gives them, without their stored documents, whose
    // fingerprints are read when asked for (see CatalogueSnapshot). While it lives, this catalogue reads the
    // fingerprints still unread before any write that could change them. With attendre, the stores kept
    // aside are written, then the rows are read on the thread pool through a read-only connection of their
    // own, attendre (an event point) being called until they are there: a catalogue of thousands of feeds
    // takes a while to read. QUILLET_WORKERS=0 reads them on this connection.
    std::shared_ptr<CatalogueSnapshot> prendreInstantane(const std::function<void()> &attendre = {});
    // The same, every fingerprint read at once: CONTENU_RSS is Null and empreinteContenu holds the
    // fingerprint of each.
    QList<FeedRecord> instantane();
    // The names of every row in the same order, without reading anything else.
    QStringList nomsFlux();
    // The name and address of every row in the same order, without reading anything else.
    QList<FeedEntry> adressesFlux();

    // The add command: every row of the address replaced, in one transaction, by one row named nom with the
    // default settings (page captured, no podcasts, text, no markers, no pictures, no past items kept) and no
    // stored document.
    void remplacerFlux(const QString &nom, const QString &adresse);
    // The import of a list of feeds: each feed whose address (compared exactly) has no row yet gets one, with
    // the add command's defaults but the days its past items are kept, all in one transaction; a row already
    // there is left as it is, and an address given twice gives one row (its pictures not saved). Returns, for
    // each feed in order, whether its row was added.
    QList<bool> ajouterFluxAbsents(const QList<FeedEntry> &flux);
    // The remove command: every row named nom goes, with the options of IMAGES_RSS and PASSES_RSS and the
    // items of ARTICLES_RSS of an address left without a row.
    void retirerFlux(const QString &nom);
    // The settings dialog: the markers and switches of every row named nom, whose stored document is emptied
    // so that the next run rebuilds the feed; the pictures' switch is kept in IMAGES_RSS and the days past
    // items are kept in PASSES_RSS, for their addresses.
    void enregistrerReglages(const QString &nom, const FeedSettings &reglages);
    // The run: the feed document, given as its UTF-8 text, stored as CONTENU_RSS of the rows of the address.
    // Stores are kept aside and written together in one transaction: by validerStockageEchu once the first
    // of them is kDelaiLotMs old or they hold kOctetsLot bytes, by validerStockage, and before any other
    // statement. One wait for the disk for many feeds, and no lock held while the program does anything
    // else. Stores lost with the program only make the next run rebuild their feeds again.
    void stockerDocument(const QString &adresse, const QByteArray &utf8);
    // Writes the stores kept aside.
    void validerStockage();
    // Writes them on the thread of their own, attendre called (an event point) until they are written;
    // in place when they cannot go there.
    void validerStockage(const std::function<void()> &attendre);
    // Writes them when they are due. Documents in UTF-8 and items are written by a thread of their own
    // while the caller goes on (ecritureEnCours): the caller waits for it at an event point; any other
    // operation waits for it first.
    void validerStockageEchu();
    // A write started by validerStockageEchu is under way.
    bool ecritureEnCours() const;
    // Waits for that write, and throws the error that refused it, as validerStockage would have.
    void terminerEcriture();
    // Whether validerStockageEchu may write on a thread of its own (the default; QUILLET_WORKERS=0 turns it
    // off).
    static void setEcritureEnArrierePlan(bool arrierePlan);
    // Whether the catalogue reads the run's snapshot and the validators, and writes large lots, on other
    // threads (setEcritureEnArrierePlan).
    static bool aPart();
    static constexpr int kDelaiLotMs = 200;
    static constexpr qsizetype kOctetsLot = 1024 * 1024;
    // A stored document of this many bytes and more is fingerprinted on the thread pool
    // (CatalogueSnapshot::preparerEmpreinte).
    static constexpr int kEmpreinteAPart = 1024 * 1024;

    // The past items kept (ARTICLES_RSS). Every item of the feed at that address, current and archived, the
    // most recently first seen first.
    QList<KeptItem> lireArticles(const QString &adresse);
    // The archived items of every feed, the oldest first seen first, at most `nombre` of them, only those
    // that hold files.
    QList<KeptItem> plusAnciensArticles(int nombre);
    // Per feed address holding archived items: their count, their bytes and the oldest first-seen time.
    struct ArchiveTotals {
        qint64 nombre = 0;
        qint64 octets = 0;
        qint64 plusAncien = 0;
    };
    QHash<QString, ArchiveTotals> totauxArticles();
    // The addresses that have any row in ARTICLES_RSS.
    QSet<QString> adressesAvecArticles();
    // Writes the items (replacing the rows of the same feed and identity), in one transaction.
    void enregistrerArticles(const QList<KeptItem> &articles);
    // Removes the rows of those identities of the feed, in one transaction.
    void retirerArticles(const QString &adresse, const QStringList &identites);
    // Removes every row of the feed.
    void retirerArticles(const QString &adresse);
    // In one transaction: every current item of the feed marked as holding no file (its folder is about to be
    // emptied), then the items written (those leaving it, archived).
    void archiverArticles(const QString &adresse, const QList<KeptItem> &partants);
    // The current items of a rebuilt feed: kept aside with the stores and written in their transaction,
    // before the documents, so that a feed's document is never stored without its items.
    void stockerArticles(const QList<KeptItem> &articles);

private:
    friend class CatalogueSnapshot;
    // A statement of the operations above, with values bound to its ? placeholders in order.
    void executer(const QString &requete, const QVariantList &valeurs = {});
    // Runs fn inside one transaction: committed when it returns, rolled back when it throws.
    template <typename Fn> void transaction(Fn fn);
    // fn inside one transaction of its own, with nothing written before it.
    template <typename Fn> void enTransaction(Fn fn);
    // The rows the statement gives, sorted by name; with rowids, the rowid of each (the statement gives it as
    // ROWID_RSS).
    QList<FeedRecord> selectionner(const QString &requete, const QVariantList &valeurs,
                                   QList<qint64> *rowids = nullptr);
    // The fingerprint of the CONTENU_RSS of rowid. With aPart, a text of kEmpreinteAPart bytes or more is
    // copied now and fingerprinted on the thread pool: *aPart is then its future and the result is empty.
    QByteArray empreinteDuContenu(qint64 rowid, std::optional<QFuture<QByteArray>> *aPart = nullptr);
    // Before a write: the live snapshot reads its fingerprints still unread, and the stores are written.
    void preparerEcriture();
    QSqlQuery lecture(const QString &requete, const QVariantList &valeurs = {});
    // Runs fn, which writes ARTICLES_RSS alone, in one transaction, without reading the snapshot's
    // fingerprints.
    void ecrireArticles(const std::function<void()> &fn);
    // The rows of ARTICLES_RSS that the condition (WHERE's text, with its order) selects.
    QList<KeptItem> selectionnerArticles(const QString &condition, const QVariantList &valeurs);
    void insererArticles(const QList<KeptItem> &articles);
    // executer without committing the stores first.
    void executerDans(const QString &requete, const QVariantList &valeurs);
    void debut();
    void valider();
    void annuler();
    // The connection, once a write on a thread of its own has ended (its error kept for terminerEcriture).
    QSqlDatabase connexion();
    void rejoindreEcriture();
    // Whether the stores kept aside may be written on a thread of their own.
    bool peutEcrireAPart();
    // The stores kept aside, written in one transaction through SQLite's own calls on a thread of its own.
    void validerEnArrierePlan();

    QString m_connectionName;
    QByteArray m_fichier;       // the catalogue's file, as SQLite opens it
    bool m_texteUtf8 = true;    // the database's encoding is UTF-8
    bool m_tableImages = false; // the catalogue has the table IMAGES_RSS
    bool m_tablePasses = false; // the catalogue has the tables PASSES_RSS and ARTICLES_RSS
    std::weak_ptr<CatalogueSnapshot> m_instantane;
    // The stores kept aside (address, text), since when, and how many bytes.
    QList<std::pair<QString, QVariant>> m_lot;
    QList<KeptItem> m_lotArticles;
    QElapsedTimer m_debutLot;
    qsizetype m_octetsLot = 0;
    // The write on a thread of its own: its thread, whether it has ended, and why it failed (empty when
    // it did not).
    struct Ecriture;
    std::shared_ptr<Ecriture> m_ecriture;
    std::thread m_filEcriture;
    QString m_erreurEcriture;
};

template <typename Fn> void CatalogueStore::transaction(Fn fn) {
    preparerEcriture();
    enTransaction(fn);
}

template <typename Fn> void CatalogueStore::enTransaction(Fn fn) {
    debut();
    try {
        fn();
    } catch (...) {
        annuler();
        throw;
    }
    valider();
}
