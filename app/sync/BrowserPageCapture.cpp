/*
 * Captures item pages through a browser and returns their HTML or text, using pages requested
 * ahead when a FetchAhead is given. Its signals feed the plan: prevoirFlux queues the links of a
 * feed to come, prevoir those of the current one, and the plan calls demarrer back to start a
 * page. capturer then takes the page by its link, or loads it through oIE. Feeds are told apart by
 * rank, compared with the plan's current rank to drop work that comes too late.
 */
#include "BrowserPageCapture.h"

#include "catalogue/FeedRecord.h"
#include "feed/FeedItem.h"
#include "platform/io/NetworkRequest.h"
#include "platform/io/PageBrowser.h"
#include "program/Logging.h"
#include "program/RunHost.h"
#include "sync/FetchAhead.h"
#include "sync/PagePreparation.h"

#include <QUrl>

BrowserPageCapture::BrowserPageCapture(RunHost &host, QNetworkAccessManager *network,
                                       std::shared_ptr<FetchAhead> fetch)
    : m_host(host), m_network(network), oIE(std::make_unique<PageBrowser>(network)),
      m_fetch(std::move(fetch)),
      m_plan(
          kPagesEnAvance, [] { return kOctetsEnAvance; },
          [this](int rang, int position, const QString &lien) { return demarrer(rang, position, lien); }) {
    if (!m_fetch)
        return;
    FetchAhead *fetchAhead = m_fetch.get();
    // These lambdas hold this and have no context object, so Qt does not drop them when this
    // object goes. The handles are kept for the destructor to disconnect, as the shared FetchAhead
    // can outlive this object.
    m_connexions = {
        QObject::connect(fetchAhead, &FetchAhead::arrete,
                         [this] {
                             m_plan.toutLacher();
                             m_rangsImages.clear();
                         }),
        QObject::connect(fetchAhead, &FetchAhead::ceder, [this](QObject *objet) { m_plan.ceder(objet); }),
        QObject::connect(fetchAhead, &FetchAhead::fluxPrevu,
                         [this](int rang, const FeedRecord &flux, const QList<FeedItem> &items) {
                             prevoirFlux(rang, flux, items);
                         }),
        QObject::connect(fetchAhead, &FetchAhead::fluxPris, [this](int rang) { m_plan.fluxPris(rang); }),
    };
}

BrowserPageCapture::~BrowserPageCapture() {
    for (const QMetaObject::Connection &connexion : std::as_const(m_connexions))
        QObject::disconnect(connexion);
    m_plan.toutLacher();
}

namespace {

// The http(s) links among these, each with its place among the items: 2 i, before the enclosure of the same
// item.
QList<std::pair<QString, int>> liensWeb(const QStringList &liens) {
    QList<std::pair<QString, int>> web;
    // The place comes from the index in the full list, so skipped links leave gaps: with web links
    // at 0 and 2 and an empty one at 1, the places are 0 and 4.
    for (qsizetype i = 0; i < liens.size(); ++i)
        if (estHttp(liens[i]))
            web.append({liens[i], int(2 * i)});
    return web;
}

} // namespace

void BrowserPageCapture::prevoirFlux(int rang, const FeedRecord &flux, const QList<FeedItem> &items) {
    if (flux.RAMENERWEB_RSS != 1 || rang < m_plan.rangCourant())
        return;
    // Decided again at each announcement of the rank, hence the removal when the pictures are not
    // wanted.
    if (flux.RAMENERIMAGES_RSS == 1 && flux.RAMENERHTML_RSS == 1)
        m_rangsImages.insert(rang);
    else
        m_rangsImages.remove(rang);
    QStringList liens;
    for (const FeedItem &item : items)
        liens.append(item.lien);
    m_plan.planifier(rang, liensWeb(liens));
}

void BrowserPageCapture::prevoir(const QStringList &liens) {
    // Nothing may be planned without m_fetch, since demarrer uses it unchecked.
    if (!m_fetch)
        return;
    const QList<std::pair<QString, int>> web = liensWeb(liens);
    // The pages planned when the feed's document arrived ahead of the run stand.
    if (!m_plan.estPlanifie(m_plan.rangCourant(), web))
        m_plan.planifier(m_plan.rangCourant(), web);
}

void BrowserPageCapture::finFlux() {
    m_plan.finFlux();
}

std::unique_ptr<QObject> BrowserPageCapture::demarrer(int rang, int position, const QString &lien) {
    auto page = std::make_unique<PageBrowser>(m_network);
    PageBrowser *cible = page.get();
    // The page is the context of its own connections, so they end with it, whoever owns it by
    // then.
    QObject::connect(cible, &PageBrowser::progress, cible,
                     [this, cible](qint64 recus) { m_plan.compter(cible, recus); });
    QObject::connect(cible, &PageBrowser::completed, cible, [this, cible, rang, position, lien] {
        m_plan.compter(cible, cible->bytesHeld());
        // The page is read now only when its pictures are to be fetched ahead too.
        if (m_rangsImages.contains(rang) && rang >= m_plan.rangCourant())
            emit m_fetch->pageChargee(rang, position, lien, cible->innerHTML());
    });
    // Registered after the connections, so that a load started at once loses no signal.
    m_fetch->ajouter(cible, &PageBrowser::completed, QUrl(lien), rang, position,
                     [cible, lien] { cible->Navigate(lien); });
    return page;
}

QString BrowserPageCapture::capturer(const QString &lien, int iRecupHTML) {
    QString captured;
    PageBrowser *source = oIE.get();
    int essai = 0;
    // The first try takes the page requested ahead, when there is one.
    const std::unique_ptr<PageBrowser> prete(static_cast<PageBrowser *>(m_plan.prendre(lien).release()));
    // The cast holds because demarrer only hands PageBrowser objects to the plan; one exists only
    // if m_fetch does. The page now belongs to this call.
    if (prete) {
        m_fetch->presser(prete.get());
        m_host.traiterEvenements();
        attendreChargement(m_host, [&prete] { return prete->ReadyState() == 4; });
        captured = prete->innerHTML();
        source = prete.get();
        ++essai;
    }
    // Two tries in all: an empty page fetched ahead leaves one load through oIE, no such page
    // leaves two.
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
        // A state other than 4 means the wait ended before the page had loaded.
        m_derniereRaison = source->ReadyState() != 4 ? QStringLiteral("pas de réponse dans le temps imparti")
                           : source->loadFailure().isEmpty() ? QStringLiteral("page vide")
                                                             : source->loadFailure();
        qCInfo(lcSync).noquote() << QStringLiteral("Page %1 non capturée : %2.").arg(lien, m_derniereRaison);
    }
    // Text replaces the HTML only here, so retries and the failure reason depend on the HTML
    // alone. It is read from the browser of the last try.
    if (iRecupHTML == 0)
        captured = texteSeulement(source->allInnerText());
    return captured;
}
