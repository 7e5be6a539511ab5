/*
 * Loads the feeds' documents and captures the items' pages, starting requests before their turn
 * through one shared FetchAhead. Each document or page is created and queued in advance, kept here
 * by rank or by link, and handed over when the run asks for it, its request then being hurried.
 * Without a FetchAhead, or for what was not queued, the request starts at the moment of asking. On
 * the loader, debutRun comes first, then charger and documentStocke feed by feed, then finRun.
 */
#include "NetworkSeams.h"

#include "Downloader.h"
#include "FetchAhead.h"
#include "PageBrowser.h"
#include "PagePreparation.h"
#include "RunHost.h"
#include "XmlDocument.h"
#include "catalogue/CatalogueStore.h"

#include <QUrl>

namespace {

bool estHttp(const QString &address) {
    const QString scheme = QUrl(address).scheme();
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 ||
           scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

} // namespace

std::unique_ptr<XmlDocument> ReseauDocumentLoader::charger(const QString &address) {
    auto document = std::make_unique<XmlDocument>(m_network);
    document->load(address);
    return document;
}

ChargeurAnticipe::ChargeurAnticipe(QNetworkAccessManager *network, std::shared_ptr<FetchAhead> fetch,
                                   const QString &programFolder)
    : m_network(network), m_fetch(std::move(fetch)), m_programFolder(programFolder) {}

ChargeurAnticipe::~ChargeurAnticipe() {
    m_prets.clear();
}

// The list has to be in the order charger will be called in: m_rang is the next feed expected,
// m_prepare the next one to queue, and both index m_flux.
void ChargeurAnticipe::debutRun(const QList<FluxRSS> &flux) {
    m_prets.clear();
    m_flux = flux;
    m_rang = 0;
    m_prepare = 0;
    m_validateurs.ouvrir(m_programFolder);
    if (m_fetch)
        preparerJusqua(kFluxEnAvance);
}

void ChargeurAnticipe::preparerJusqua(int rang) {
    if (!m_fetch)
        return;
    // m_prepare only moves forward here, so a feed is queued once in a run. A feed that is not
    // http(s) is passed over without an entry in m_prets, and charger then creates its document on
    // demand. With three feeds and a rank of 5, the loop ends at 3.
    for (; m_prepare < qMin(rang, int(m_flux.size())); ++m_prepare) {
        const FluxRSS &flux = m_flux[m_prepare];
        if (!estHttp(flux.URL_RSS))
            continue;
        auto document = std::make_unique<XmlDocument>(m_network);
        // The queued action holds bare pointers to this loader and to the document, so it must not
        // run after either is gone. The feed is copied into it and does not depend on m_flux.
        XmlDocument *cible = document.get();
        // The validators are looked up when the request leaves: a feed stored meanwhile has new ones.
        m_fetch->ajouter(cible, QUrl(flux.URL_RSS), FetchAhead::Priorite::Document,
                         [this, cible, flux] { lancer(*cible, flux); });
        m_prets.emplace(m_prepare, std::move(document));
    }
}

// Validators are sent only while the stored text is still the one they came with.
void ChargeurAnticipe::lancer(XmlDocument &document, const FluxRSS &flux) const {
    // An empty fingerprint is ruled out first, since two empty ones would compare equal and send a
    // conditional request for a feed with no stored text. A "not modified" answer brings no text
    // to fall back on.
    const Validateurs::Validateur valide = m_validateurs.lire(flux.URL_RSS);
    if (estHttp(flux.URL_RSS) && !flux.empreinteContenu.isEmpty() &&
        valide.empreinte == flux.empreinteContenu)
        document.loadConditional(flux.URL_RSS, valide.etag, valide.lastModified);
    else
        document.load(flux.URL_RSS);
}

// The expected feed takes its document from m_prets, or gets a new one through lancer. Another
// address is loaded without validators and leaves m_rang where it is. The caller owns the document
// in both cases.
std::unique_ptr<XmlDocument> ChargeurAnticipe::charger(const QString &address) {
    std::unique_ptr<XmlDocument> document;
    if (m_rang < m_flux.size() && m_flux[m_rang].URL_RSS == address) {
        const int rang = m_rang++;
        if (auto pret = m_prets.find(rang); pret != m_prets.end()) {
            document = std::move(pret->second);
            m_prets.erase(pret);
            // m_fetch is not null here: m_prets is filled only when there is one.
            m_fetch->presser(document.get());
        } else {
            document = std::make_unique<XmlDocument>(m_network);
            lancer(*document, m_flux[rang]);
        }
        // One feed consumed lets one more be queued, which keeps the advance at kFluxEnAvance
        // until the list runs out.
        preparerJusqua(m_rang + kFluxEnAvance);
    } else {
        document = std::make_unique<XmlDocument>(m_network);
        document->load(address);
    }
    // Ownership leaves with the return, so this pointer serves only to be compared in
    // documentStocke, not to be followed.
    m_dernier = document.get();
    m_dernierUrl = address;
    return document;
}

void ChargeurAnticipe::documentStocke(const FluxRSS &flux, const XmlDocument &document,
                                      const QByteArray &empreinte) {
    // Only the answer that gave this very text may vouch for it in a later conditional request.
    if (m_dernier == &document && m_dernierUrl == flux.URL_RSS)
        m_validateurs.enregistrer(flux.URL_RSS, document.etag(), document.lastModified(), empreinte);
    else
        m_validateurs.oublier(flux.URL_RSS);
}

// The validators are open from debutRun to here, so documentStocke belongs in between.
void ChargeurAnticipe::finRun() {
    m_prets.clear();
    if (m_fetch)
        m_fetch->arreter();
    m_validateurs.fermer();
    m_flux.clear();
    m_rang = 0;
    m_prepare = 0;
    m_dernier = nullptr;
}

CaptureNavigateur::CaptureNavigateur(RunHost &host, QNetworkAccessManager *network,
                                     std::shared_ptr<FetchAhead> fetch)
    : m_host(host), m_network(network), oIE(std::make_unique<PageBrowser>(network)),
      m_fetch(std::move(fetch)) {
    if (m_fetch)
        m_arret = QObject::connect(m_fetch.get(), &FetchAhead::arrete, [this] { m_pages.clear(); });
}

CaptureNavigateur::~CaptureNavigateur() {
    // The connected lambda uses m_pages through this, and the shared FetchAhead can outlive this
    // object: the link has to go first.
    QObject::disconnect(m_arret);
    m_pages.clear();
}

void CaptureNavigateur::prevoir(const QStringList &liens) {
    m_pages.clear();
    if (!m_fetch)
        return;
    // A link listed twice gets two pages, queued under the same key, and each capture of it uses
    // up one.
    for (const QString &lien : liens) {
        if (!estHttp(lien))
            continue;
        auto page = std::make_unique<PageBrowser>(m_network);
        PageBrowser *cible = page.get();
        m_fetch->ajouter(cible, QUrl(lien), FetchAhead::Priorite::Page,
                         [cible, lien] { cible->Navigate(lien); });
        m_pages[lien].push_back(std::move(page));
    }
}

void CaptureNavigateur::finFlux() {
    m_pages.clear();
}

std::unique_ptr<PageBrowser> CaptureNavigateur::prendre(const QString &lien) {
    auto pages = m_pages.find(lien);
    if (pages == m_pages.end())
        return nullptr;
    std::unique_ptr<PageBrowser> page = std::move(pages->second.front());
    pages->second.pop_front();
    // A drained entry is erased, so a link found in m_pages has at least one page and front() is
    // valid.
    if (pages->second.empty())
        m_pages.erase(pages);
    return page;
}

QString CaptureNavigateur::capturer(const QString &lien, int iRecupHTML) {
    QString captured;
    PageBrowser *source = oIE.get();
    int essai = 0;
    // The first try takes the page requested ahead, when there is one.
    const std::unique_ptr<PageBrowser> prete = prendre(lien);
    if (prete) {
        m_fetch->presser(prete.get());
        m_host.traiterEvenements();
        attendreChargement(m_host, [&prete] { return prete->ReadyState() == 4; });
        captured = prete->innerHTML();
        source = prete.get();
        ++essai;
    }
    // There are two tries in all. A page requested ahead counts as the first, leaving oIE one if
    // it came back empty; without such a page oIE has both.
    for (; essai < 2 && captured.isEmpty(); ++essai) {
        oIE->Navigate(lien);
        m_host.traiterEvenements();
        attendreChargement(m_host, [this] { return oIE->ReadyState() == 4; });
        captured = oIE->innerHTML();
        source = oIE.get();
    }
    // The HTML decides whether to try again even when the text is wanted. The text is then read
    // from source, the page tried last, which prete keeps alive until the return.
    if (iRecupHTML == 0)
        captured = texteSeulement(source->allInnerText());
    return captured;
}

bool TelechargementReseau::DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes) {
    return URLDownloadToFile(sURL, sLocalFile, m_network, maxBytes);
}

SeamsReseau seamsReseau(RunHost &host, QNetworkAccessManager *network, const QString &programFolder) {
    std::shared_ptr<FetchAhead> fetch;
    // Only the exact value 0 turns it off; an unset variable or any other value leaves it on. Both
    // objects accept the null pointer.
    if (qEnvironmentVariable("QUILLET_FETCH_AHEAD") != u"0")
        fetch = std::make_shared<FetchAhead>();
    SeamsReseau seams;
    seams.loader = std::make_unique<ChargeurAnticipe>(network, fetch, programFolder);
    seams.capture = std::make_unique<CaptureNavigateur>(host, network, fetch);
    return seams;
}
