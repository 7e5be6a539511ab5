#pragma once

#include "program/ProgramFolder.h"
#include "sync/FileDownloader.h"
#include "sync/NetworkFileDownloader.h"
#include "sync/ahead/AheadPlan.h"
#include "sync/ahead/AheadPlanner.h"

#include <QList>
#include <QPointer>
#include <memory>

class Downloader;
class FetchAhead;
class FetchAheadPictures;
class QNetworkAccessManager;
class QTemporaryDir;
struct FeedItem;

// Enclosures of the feeds the run will rebuild (RAMENERMP3_RSS 1), fetched ahead as soon as a feed's changed
// document is known, into files of a temporary folder of the site (".avance-" and six characters, beside
// the feeds' folders), within the bounds below and what the storage limit still allows. When the run's
// enclosure step reaches the item, the whole file is moved to the path it gives; those the run does not
// reach go when it leaves their feed or ends, with the folder. Without one made ahead, or when it cannot be
// moved, the enclosure is downloaded then, as without fetch ahead.
class FetchAheadFileDownloader : public FileDownloader, private AheadPlanner {
public:
    // At most this many enclosures requested ahead of the run and not yet taken, and this many bytes (see
    // AheadPlan), never more than the limit still allows: each counts its bytes as they arrive, and is bound
    // by what the limit allows beside what the others hold. One whose size is not announced is let go at its
    // headers while what the limit allows, beside the others of unknown size, is under kFacteurTailleInconnue
    // times the largest enclosure seen. Before any size is known one is sent at a time, the others held back
    // until a size is known or that one ends or is let go.
    static constexpr int kJointsEnAvance = 32;
    static constexpr qint64 kOctetsJointsEnAvance = qint64(256) * 1024 * 1024;
    static constexpr int kFacteurTailleInconnue = 4;
    // The temporary folders are named after this, in the site's folder.
    static const QString kPrefixeDossier;
    // The pictures held ahead (FetchAheadPictures) reach at most this many bytes, and what the limit allows.
    static constexpr qint64 kOctetsImagesEnAvance = qint64(64) * 1024 * 1024;

    FetchAheadFileDownloader(QNetworkAccessManager *network, std::shared_ptr<FetchAhead> fetch,
                             const ProgramFolder &dossier);
    ~FetchAheadFileDownloader() override;

    bool DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes,
                      QString *typeServi) override;
    bool tropGrand() const override { return m_tropGrand; }
    void debutRun(std::function<qint64()> reste) override;
    void finFlux() override;
    void prevoirImages(const QStringList &adresses) override;
    bool telechargerImage(const QString &adresse, const QString &fichier, qint64 maxBytes, QString *typeServi,
                          QString *echec, ImageLue *lue) override;
    QString derniereRaison() const override { return m_derniereRaison; }

    // What is ahead of the run now: enclosures, and bytes received by them.
    int jointsEnAvance() const { return m_plan.enAvance(); }
    qint64 octetsEnAvance() const { return m_plan.octets(); }
    int imagesEnAvance() const;

private:
    class TransfertAvance;

    void prevoirFlux(int rang, const RebuildPlan &plan, const QList<FeedItem> &items) override;
    void fluxPris(int rang) override;
    void ceder(QObject *objet) override;
    // The run has ended: the enclosures and the pictures ahead go, with the temporary folder.
    void toutLacher() override;
    std::unique_ptr<TransfertAvance> demarrer(int rang, const RebuildStep &etape);
    // The transfer goes in FetchAhead's line; envoyer sends it when its turn comes, with the rules then in
    // force.
    void confier(TransfertAvance *transfert);
    void envoyer(TransfertAvance *transfert);
    // Whether the transfer sent before any size was known is still ahead and not ended: the others wait.
    bool premierEnCours() const;
    // The transfers held back go in line, in the run's order, while no transfer is awaited.
    void reprendre();
    bool telechargerDirect(const QString &sURL, const QString &sLocalFile, qint64 maxBytes,
                           QString *typeServi);
    qint64 budget() const;
    // What the budget still leaves beside the bytes held ahead.
    qint64 disponible() const;
    void noterTaille(qint64 octets);
    QString refusTailleInconnue();
    void limiteAtteinte(qint64 maxBytes);
    // The temporary folder, made when first needed; empty when it cannot be.
    QString dossierTemporaire();

    QNetworkAccessManager *m_network;
    std::shared_ptr<FetchAhead> m_fetch;
    ProgramFolder m_dossier;
    NetworkFileDownloader m_direct;
    QString m_derniereRaison;
    std::function<qint64()> m_reste;
    std::unique_ptr<QTemporaryDir> m_temporaire;
    int m_numero = 0;
    // The largest enclosure of the run so far, in bytes (announced, received or refused for the limit).
    qint64 m_plusGrand = 0;
    // An enclosure of the run has shown its size: announced, received whole, or past the limit.
    bool m_tailleConnue = false;
    // An enclosure of the run came without its size.
    bool m_inconnueVue = false;
    // An enclosure passed what the limit allowed: none is fetched ahead for the rest of the run.
    bool m_limiteAtteinte = false;
    bool m_tropGrand = false;
    // The transfers ahead whose size was not announced, still under way.
    QList<QPointer<Downloader>> m_inconnues;
    // Before any size is known: the one transfer ahead in line or under way, and those held back behind it,
    // which are in no line of FetchAhead.
    QPointer<TransfertAvance> m_premier;
    QList<QPointer<TransfertAvance>> m_retenus;
    AheadPlan<TransfertAvance> m_plan;
    std::unique_ptr<FetchAheadPictures> m_images;
};
