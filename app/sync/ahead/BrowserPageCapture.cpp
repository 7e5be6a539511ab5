/*
 * Captures item pages as HTML or text, from a request made ahead when one exists and otherwise
 * through the browser kept for the run. FetchAhead announces a feed's plan through prevoirFlux,
 * m_plan turns its page steps into requests through demarrer, and capturer takes each one back by
 * address. Both paths share m_plan, whose current place decides which announcements still count.
 */
#include "BrowserPageCapture.h"

#include "feed/FeedItem.h"
#include "platform/io/PageBrowser.h"
#include "program/Logging.h"
#include "program/RunHost.h"
#include "sync/PagePreparation.h"
#include "sync/ahead/FetchAhead.h"

#include <QUrl>

BrowserPageCapture::BrowserPageCapture(RunHost &host, QNetworkAccessManager *network,
                                       std::shared_ptr<FetchAhead> fetch)
    : m_host(host), m_network(network), oIE(std::make_unique<PageBrowser>(network)),
      m_fetch(std::move(fetch)),
      m_plan(
          kPagesEnAvance, [] { return kOctetsEnAvance; },
          [this](int rang, const RebuildStep &etape) { return demarrer(rang, etape); }) {
    if (m_fetch)
        m_fetch->inscrire(this);
}

BrowserPageCapture::~BrowserPageCapture() {
    // The shared scheduler may outlive this object and holds a bare pointer to it.
    if (m_fetch)
        m_fetch->desinscrire(this);
    // The requests' handlers read m_rangsImages, which is destroyed before m_plan, so the requests
    // go while both still exist.
    m_plan.toutLacher();
}

// The marks go with the requests: places start again from 0 in the next run.
void BrowserPageCapture::toutLacher() {
    m_plan.toutLacher();
    m_rangsImages.clear();
}

void BrowserPageCapture::prevoirFlux(int rang, const RebuildPlan &plan, const QList<FeedItem> &items) {
    Q_UNUSED(items);
    // With the run at place 5, a plan for 4 comes too late, while one for 5 is still accepted.
    if (!plan.pages() || rang < m_plan.rangCourant())
        return;
    if (plan.imagesDesPages())
        m_rangsImages.insert(rang);
    else
        m_rangsImages.remove(rang);
    m_plan.planifier(rang, plan.etapesEnAvance(RebuildStep::Kind::Page));
}

void BrowserPageCapture::prevoir(const RebuildPlan &plan) {
    if (!m_fetch)
        return;
    const QList<RebuildStep> pages = plan.etapesEnAvance(RebuildStep::Kind::Page);
    // The pages planned when the feed's document arrived ahead of the run stand.
    if (!m_plan.estPlanifie(m_plan.rangCourant(), pages))
        m_plan.planifier(m_plan.rangCourant(), pages);
}

void BrowserPageCapture::finFlux() {
    m_plan.finFlux();
}

// Reached only through plans that need m_fetch, hence no null test here.
std::unique_ptr<PageBrowser> BrowserPageCapture::demarrer(int rang, const RebuildStep &etape) {
    auto page = std::make_unique<PageBrowser>(m_network);
    PageBrowser *cible = page.get();
    QObject::connect(cible, &PageBrowser::progress, cible,
                     [this, cible](qint64 recus) { m_plan.compter(cible, recus); });
    const int item = etape.item;
    QObject::connect(cible, &PageBrowser::completed, cible, [this, cible, rang, item] {
        m_plan.compter(cible, cible->bytesHeld());
        // The page is read now only when its pictures are to be fetched ahead too.
        if (m_rangsImages.contains(rang) && rang >= m_plan.rangCourant())
            m_fetch->pageChargee(rang, item, cible->innerHTML());
    });
    // A copy, because the start function may run long after etape is gone, once a slot frees.
    const QString lien = etape.address;
    m_fetch->ajouter(cible, &PageBrowser::completed, QUrl(lien), rang, etape.place,
                     [cible, lien] { cible->Navigate(lien); });
    return page;
}

QString BrowserPageCapture::capturer(const QString &lien, int iRecupHTML) {
    QString captured;
    PageBrowser *source = oIE.get();
    // Counts tries over both sources: a page taken ahead uses up the first, leaving oIE one load
    // instead of two.
    int essai = 0;
    // The first try takes the page requested ahead, when there is one.
    const std::unique_ptr<PageBrowser> prete = m_plan.prendre(lien);
    if (prete) {
        m_fetch->presser(prete.get());
        m_host.traiterEvenements();
        attendreChargement(m_host, [&prete] { return prete->ReadyState() == 4; });
        captured = prete->innerHTML();
        source = prete.get();
        ++essai;
    }
    for (; essai < 2 && captured.isEmpty(); ++essai) {
        oIE->Navigate(lien);
        m_host.traiterEvenements();
        attendreChargement(m_host, [this] { return oIE->ReadyState() == 4; });
        captured = oIE->innerHTML();
        source = oIE.get();
    }
    m_derniereRaison.clear();
    // The run warns once per feed and cause; each page's own failure is an info line.
    if (captured.isEmpty() && !m_host.bQuit()) {
        // An unfinished load is tested first, since an empty failure text means an empty page only
        // once loading has ended.
        m_derniereRaison = source->ReadyState() != 4 ? QStringLiteral("pas de réponse dans le temps imparti")
                           : source->loadFailure().isEmpty() ? QStringLiteral("page vide")
                                                             : source->loadFailure();
        qCInfo(lcSync).noquote() << QStringLiteral("Page %1 non capturée : %2.").arg(lien, m_derniereRaison);
    }
    // Retries and the reason are judged on the HTML even when text is wanted. The text comes from
    // source, because oIE may still hold an earlier address.
    if (iRecupHTML == 0)
        captured = texteSeulement(source->allInnerText());
    return captured;
}
