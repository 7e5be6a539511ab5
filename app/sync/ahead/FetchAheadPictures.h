#pragma once

#include "sync/FileDownloader.h"
#include "sync/RebuildPlan.h"
#include "sync/ahead/AheadPlanner.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class Downloader;
class FetchAhead;
class QNetworkAccessManager;
struct FeedItem;

// The pictures of the feeds the run will rebuild with their pictures saved (RAMENERIMAGES_RSS 1), fetched
// through FetchAhead into files of a temporary folder: those of the items' descriptions as soon as a feed's
// changed document is known, those of its HTML pages as soon as each page has arrived ahead (cut between the
// feed's markers, as the run cuts it), and those of the page the run is at when it tells them. At most
// kImagesEnAvance pictures are held ahead and not yet taken, and no new one is asked for once they hold the
// budget's bytes: the others wait in line, in the run's order, until the run takes some. Each is at most
// kTailleMaxImage. Those the run does not take go when it leaves their feed.
class FetchAheadPictures : public AheadPlanner {
public:
    static constexpr int kImagesEnAvance = 1024;

    // dossier gives the temporary folder (made when first asked; empty when it cannot be); budget the bytes
    // the pictures held ahead may reach.
    FetchAheadPictures(QNetworkAccessManager *network, FetchAhead &fetch, std::function<QString()> dossier,
                       std::function<qint64()> budget);
    ~FetchAheadPictures() override;
    FetchAheadPictures(const FetchAheadPictures &) = delete;
    FetchAheadPictures &operator=(const FetchAheadPictures &) = delete;

    void prevoirFlux(int rang, const RebuildPlan &plan, const QList<FeedItem> &items) override;
    void pageChargee(int rang, int item, const QString &html) override;
    void fluxPris(int rang) override;
    // The pictures the run asks for next, for the feed it is at: asked for now, before all else.
    void prevoir(const QStringList &adresses);
    // The picture fetched ahead (waited for when still coming), moved to fichier, or left where it is when
    // it was read as it came and lue is given (see FileDownloader::telechargerImage); without one, fetched
    // now.
    bool telecharger(const QString &adresse, const QString &fichier, qint64 maxBytes, QString *typeServi,
                     QString *echec, ImageLue *lue = nullptr);
    void toutLacher() override;

    int imagesEnAvance() const { return int(m_entrees.size()); }

private:
    struct Entree;
    void demander(int rang, int position, const QStringList &adresses, bool pourLeRun);
    // Asks for the pictures in line, in order, while the bounds allow.
    void alimenter();
    void compter(Entree &entree);
    void retirer(Entree &entree);

    QNetworkAccessManager *m_network;
    FetchAhead &m_fetch;
    std::function<QString()> m_dossier;
    std::function<qint64()> m_budget;
    // The plan of each feed whose pages' pictures are expected, by its place.
    QHash<int, RebuildPlan> m_plans;
    QHash<QString, std::shared_ptr<Entree>> m_entrees;
    // The pictures planned and not yet asked for, by feed and item place.
    std::map<std::pair<int, int>, QStringList> m_enLigne;
    // The addresses the run has taken in the feed it is at: it keeps what they gave for the whole feed.
    QSet<QString> m_prises;
    int m_rangCourant = -1;
    int m_numero = 0;
    qint64 m_octets = 0; // received by the pictures held ahead
};
