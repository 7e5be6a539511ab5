#pragma once

#include "program/ProgramFolder.h"
#include "sync/StorageTotal.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class CatalogueSnapshot;
class DiskFullError;
class CatalogueStore;
class DocumentLoader;
class FeedReader;
class FileDownloader;
class FolderDisposal;
class ItemArchive;
class ItemFiles;
class PageCapture;
class RebuildPlan;
namespace textfile {
class Appender;
}
class QNetworkAccessManager;
class QUrl;
class RunHost;
struct FeedItem;
struct FeedRecord;
class XmlNode;
class XmlDocument;

// A feed that could not be had in a run, and why (in French): it kept its pages and its stored document.
struct FeedFailure {
    QString nom;
    QString adresse;
    QString raison;
};

// What a run has done so far, counted as it goes: the console's status line and its summary read it.
struct RunSummary {
    int fluxTotal = 0;    // the feeds of the run's snapshot
    int fluxPris = 0;     // taken so far, the one being read included
    int fluxTermines = 0; // taken and done
    int fluxReconstruits = 0;
    int fluxInchanges = 0; // the same document, a 304, or a changed one for a feed without a folder name
    int fluxNonObtenus = 0;
    int elementsEcrits = 0; // item lines of the rebuilt index pages
    int pagesGardees = 0;   // item pages written
    int fichiersJointsGardes = 0;
    QString fluxCourant; // the feed being read
    QStringList nomsReconstruits;
    qint32 totalKo = 0; // the storage total
    qint16 limiteMo = 0;
    // Every feed taken failed for lack of network: the summary page and SYNCHRO were left as they were.
    bool sansReseau = false;
};

// One synchronisation run: every feed of the catalogue in name order, each changed feed's folder rebuilt
// under mesrss, the summary page, the storage limit, and the time of the run in param.ini.
class Synchroniser {
public:
    // A page or a line of the index of this many characters and more is filtered on the thread pool.
    static constexpr qsizetype kFiltreAPart = 512 * 1024;

    enum class Fin {
        Normale,         // a loop condition failed: all feeds taken, the limit reached, or the stop flag
        EchecImmediat,   // a feed document failed at once; its message box was shown
        Erreur,          // an error ended the run; its description is in panel 1
        LimiteIllisible, // the limit cannot be read as a whole number: the run did not start
    };

    Synchroniser(RunHost &host, CatalogueStore &catalogue, const ProgramFolder &dossier);
    ~Synchroniser();

    // The seams: by default documents, pages and enclosures come from the network.
    void setDocumentLoader(std::unique_ptr<DocumentLoader> loader);
    void setPageCapture(std::unique_ptr<PageCapture> capture);
    void setFileDownloader(std::unique_ptr<FileDownloader> downloader);
    // The clock that dates the items first seen (by default the current time).
    void setHorloge(std::function<QDateTime()> horloge);

    Fin synchroniser();
    // The feeds of the last run whose document could not be had, in the order they were taken.
    const QList<FeedFailure> &fluxNonObtenus() const { return m_fluxNonObtenus; }
    // What the run under way, or the last one, has done.
    RunSummary bilan() const;

    // The current date and time as the run writes it: short date, a blank, hh:mm:ss; the date alone at
    // midnight.
    static QString dateHeure(const QDateTime &moment);

private:
    void parcourir();
    void terminer();
    QString messageDisquePlein(const DiskFullError &error) const;
    bool traiterFlux(const FeedRecord &flux, qsizetype rang);
    void noterNonObtenu(const FeedRecord &flux, const QString &raison, bool sansReseau = false);
    void ajouterAuSommaire(const QString &ligne);
    void quitterHorsLigne();
    void signalerEchecs(const FeedRecord &flux);
    void compterDossier(const QString &dossier);
    void reconstruire(const FeedRecord &flux, XmlDocument &document, const FeedReader &lecteur,
                      const QByteArray &empreinte, const QString &dossier);
    void viderDossier(const QString &dossier, bool garder);
    QString ecrirePageItem(const RebuildPlan &plan, qsizetype rang, const QString &capture,
                           const QString &dossier, qint32 numero);
    // sansContenuActif, made aside (faireAPart) for a text of kFiltreAPart characters and more.
    QString filtrer(const QString &texte);
    void ajouterLignesArchives(textfile::Appender &lignesIndex);
    QString etapeEnclosure(const QString &adresse, const QString &dossier, int ramenerMP3);
    QString avecImages(const QString &html, const QUrl &base, const QString &dossier);
    QString enregistrerImage(const QString &adresse, const QString &dossier);
    qint16 limite();

    // The past items kept (SynchroniserArchives.cpp).
    void debutArchives(const QList<FeedRecord> &rows);
    QStringList identitesItems(const FeedRecord &flux, const FeedReader &lecteur) const;
    void noterArchive(const FeedItem &item, const QString &description, int numeroPage, bool avecEnclosure,
                      const QString &nomEnclosure, const QString &dossier);
    // The archived items go first, the oldest first, when the limit would be passed.
    void fairePlace(const std::function<bool()> &depasse);
    // What the archived items hold, which making room can give back.
    qint64 octetsArchives() const;

    RunHost &m_host;
    CatalogueStore &m_catalogue;
    ProgramFolder m_dossier;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<DocumentLoader> m_loader;
    std::unique_ptr<PageCapture> m_capture;
    std::unique_ptr<FileDownloader> m_downloader;
    std::unique_ptr<FolderDisposal> m_corbeille;
    std::unique_ptr<ItemArchive> m_archives;
    // Enclosures and pictures brought into the feeds' folders.
    std::unique_ptr<ItemFiles> m_fichiers;
    std::function<QDateTime()> m_horloge = [] { return QDateTime::currentDateTimeUtc(); };

    std::shared_ptr<CatalogueSnapshot> m_instantane;
    StorageTotal m_total;
    qint16 m_derniereLimite = 0;
    QString m_texteLimite; // the text m_derniereLimite was last read from
    qint32 iNbRSS = 0;
    bool m_echecImmediat = false;
    // The feed being rebuilt was fetched over http(s): it reaches no local file.
    bool m_fluxWeb = false;
    QList<FeedFailure> m_fluxNonObtenus;
    RunSummary m_bilan;
    // No feed reached through the network yet: the summary's lines and the warnings of the feeds not had
    // wait, so that a run without any network leaves the site as it was and says so once.
    bool m_horsLigne = true;
    QStringList m_sommaireEnAttente;
    QStringList m_avertissementsEnAttente;
    // The pages, enclosures and pictures of the feed being rebuilt that could not be had, counted by cause.
    QMap<QString, int> m_pagesNonCapturees;
    QMap<QString, int> m_jointsNonTelecharges;
    QMap<QString, int> m_imagesNonGardees;
    // The pictures met in the feed being rebuilt: their local name, empty when not saved.
    QHash<QString, QString> m_imagesDuFlux;
    // The pictures the item being written shows, by their local names.
    QStringList m_imagesDeLItem;
};
