#pragma once

#include "sync/PageCapture.h"
#include "sync/ahead/AheadPlan.h"
#include "sync/ahead/AheadPlanner.h"

#include <QList>
#include <QSet>
#include <memory>

class FetchAhead;
struct FeedItem;
class PageBrowser;
class QNetworkAccessManager;
class RunHost;

// Item pages through one page browser (oIE) kept for the whole run: each page is waited for within Timer1 and
// the stop flag, and loaded a second time when the first gives nothing. With fetch ahead, the http(s) pages
// of a feed the run will rebuild are requested as soon as its changed document is known, feed after feed
// within the bounds below, and the first try takes that page.
class BrowserPageCapture : public PageCapture, private AheadPlanner {
public:
    // At most this many pages requested ahead of the run and not yet taken, and this many bytes received by
    // them (see AheadPlan). The pages held span the feeds whose pictures are fetched meanwhile, six at a time
    // on each feed's host: 512 pages of 20 items keep about 25 hosts at work.
    static constexpr int kPagesEnAvance = 512;
    static constexpr qint64 kOctetsEnAvance = 32 * 1024 * 1024;

    BrowserPageCapture(RunHost &host, QNetworkAccessManager *network, std::shared_ptr<FetchAhead> fetch = {});
    ~BrowserPageCapture() override;
    QString capturer(const QString &lien, int iRecupHTML) override;
    void prevoir(const RebuildPlan &plan) override;
    void finFlux() override;
    QString derniereRaison() const override { return m_derniereRaison; }

    // What is ahead of the run now: pages, and bytes received by them.
    int pagesEnAvance() const { return m_plan.enAvance(); }
    qint64 octetsEnAvance() const { return m_plan.octets(); }

private:
    void prevoirFlux(int rang, const RebuildPlan &plan, const QList<FeedItem> &items) override;
    void fluxPris(int rang) override { m_plan.fluxPris(rang); }
    void ceder(QObject *objet) override { m_plan.ceder(objet); }
    void toutLacher() override;
    std::unique_ptr<PageBrowser> demarrer(int rang, const RebuildStep &etape);

    RunHost &m_host;
    QNetworkAccessManager *m_network;
    std::unique_ptr<PageBrowser> oIE;
    std::shared_ptr<FetchAhead> m_fetch;
    AheadPlan<PageBrowser> m_plan;
    // The feeds whose pages ahead are told (FetchAhead::pageChargee), for their pictures.
    QSet<int> m_rangsImages;
    QString m_derniereRaison;
};
