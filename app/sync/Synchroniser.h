#pragma once

#include "program/ProgramFolder.h"
#include "sync/StorageTotal.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class CatalogueSnapshot;
class CatalogueStore;
class DocumentLoader;
class FileDownloader;
class FolderDisposal;
class ItemArchive;
class PageCapture;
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

// One synchronisation run: every feed of the catalogue in name order, each changed feed's folder rebuilt
// under mesrss, the summary page, the storage limit, and the time of the run in param.ini.
class Synchroniser {
public:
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

    // The current date and time as the run writes it: short date, a blank, hh:mm:ss; the date alone at
    // midnight.
    static QString dateHeure(const QDateTime &moment);

private:
    void parcourir();
    void terminer();
    bool traiterFlux(const FeedRecord &flux, qsizetype rang);
    void noterNonObtenu(const FeedRecord &flux, const QString &raison);
    void compterDossier(const QString &dossier);
    void reconstruire(const FeedRecord &flux, XmlDocument &document, const QByteArray &empreinte,
                      const QString &dossier);
    QString etapeEnclosure(const QString &adresse, const QString &dossier, int ramenerMP3);
    QString avecImages(const QString &html, const QUrl &base, const QString &dossier);
    QString enregistrerImage(const QString &adresse, const QString &dossier);
    qint16 limite();

    // The past items kept (SynchroniserArchives.cpp).
    void debutArchives(const QList<FeedRecord> &rows);
    QStringList identitesItems(const FeedRecord &flux, const QList<XmlNode> &items) const;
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
    std::function<QDateTime()> m_horloge = [] { return QDateTime::currentDateTimeUtc(); };

    std::shared_ptr<CatalogueSnapshot> m_instantane;
    StorageTotal m_total;
    qint16 m_derniereLimite = 0;
    qint32 iNbRSS = 0;
    bool m_echecImmediat = false;
    QList<FeedFailure> m_fluxNonObtenus;
    // The pictures met in the feed being rebuilt: their local name, empty when not saved.
    QHash<QString, QString> m_imagesDuFlux;
    // The pictures the item being written shows, by their local names.
    QStringList m_imagesDeLItem;
};
