#pragma once

#include "catalogue/CatalogueStore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class FolderDisposal;
class StorageTotal;
struct FeedItem;
struct FeedRecord;

// The past items of the feeds whose option in PASSES_RSS is on. When such a feed is rebuilt, each item it no
// longer lists keeps its line in the index page and its files (page, pictures, enclosure), moved by renames
// into archives/ in the feed's folder, until it is older than the feed's days. ARTICLES_RSS records every
// item kept, current and archived, so that a run never guesses from the folder. An item's files move into a
// hidden folder of archives/, the table then says the item is archived, and the folder then takes its own
// name: a run killed at any point leaves either the item current with its files, or archived with them, and
// the next rebuild of the feed finishes or undoes what was left half done. One instance serves one run.
class ItemArchive {
public:
    // `dossiers`: the folder of each feed address of the run; the clock gives the time items are first seen.
    ItemArchive(CatalogueStore &catalogue, StorageTotal &total, FolderDisposal &corbeille,
                QHash<QString, QString> dossiers, std::function<QDateTime()> horloge);

    // The identity by which an item is kept: its guid or id, else its link, else its title and description.
    static QString identite(const FeedItem &item);
    // The folder of an archived item in archives/: a letter, then a hash of its identity, so that it stays
    // the same from run to run and never looks like a numbered page.
    static QString nomArchive(const QString &identite);

    // At the run's start: the archives of the whole site are counted in the total.
    void debutRun();
    // The archived items of the whole site and their bytes.
    qint64 nombre() const { return m_nombre; }
    qint64 octets() const { return m_octets; }

    // Whether the feed keeps its past items.
    static bool actif(const FeedRecord &flux);
    // Before a changed feed's folder goes. With the option on, archives the current items that `identites`
    // no longer lists, lets go of those older than the feed's days, takes back those listed again, and
    // empties the folder but for archives/: true, the folder is then ready to be written. With the option off
    // (or a folder that is a link), forgets the feed's items and returns false.
    bool preparerFlux(const FeedRecord &flux, const QString &dossier, const QStringList &identites);
    // An item written as current in the feed being rebuilt, with its files relative to the feed's folder.
    void noterItem(const QString &identite, const QString &titre, const QString &description,
                   const QString &page, const QVariant &enclosure, const QStringList &fichiers);
    // The lines the index page of the feed being rebuilt lists after its current items, handed to ajouter one
    // at a time as each is made (thousands of archived items take a while): none when it has no archived
    // item.
    void lignesIndex(const std::function<void(const QString &)> &ajouter) const;
    // Once the feed's folder is written: records its current items, with its document's store.
    void terminerFlux();
    // A feed left as it is: lets go of the archived items older than its days.
    void expirer(const FeedRecord &flux, const QString &dossier);
    // Lets go of the oldest archived items of the site while `depasse` says the limit is passed. False when
    // none is left and it is still passed.
    bool fairePlace(const std::function<bool()> &depasse);
    // Rewrites the index pages of the feeds whose archived items went to make room.
    void reecrireIndexEnAttente();

    // For the tests: called after each step that changes the table or the files, where a kill may fall.
    static void setApresEtape(std::function<void()> rappel);

private:
    static void etape();
    qint64 maintenant() const;
    void jeterDossier(const QString &chemin);
    void archiver(const QString &adresse, const QString &dossier, QList<KeptItem> &partants);
    void viderDossier(const QString &dossier);
    void remettreEnOrdre(const QString &dossier, const QSet<QString> &archivees,
                         const QSet<QString> &partants);
    void retirer(const QString &dossier, const QList<KeptItem> &articles);
    void reecrireIndex(const QString &dossier, const QList<KeptItem> &archives);
    static void lignes(const QList<KeptItem> &archives, const std::function<void(const QString &)> &ajouter);

    CatalogueStore &m_catalogue;
    StorageTotal &m_total;
    FolderDisposal &m_corbeille;
    QHash<QString, QString> m_dossiers;
    std::function<QDateTime()> m_horloge;
    QSet<QString> m_adressesAvecArticles;
    QHash<QString, CatalogueStore::ArchiveTotals> m_totaux;
    qint64 m_nombre = 0;
    qint64 m_octets = 0;
    QSet<QString> m_indexEnAttente;

    // The feed being rebuilt: its address, its archived items (newest first) and its current ones.
    QString m_adresse;
    QList<KeptItem> m_archives;
    QList<KeptItem> m_actuels;
    QHash<QString, qint64> m_vus;
};
