#include "BrowserPageCapture.h"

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
      m_fetch(std::move(fetch)) {
    if (m_fetch)
        m_arret = QObject::connect(m_fetch.get(), &FetchAhead::arrete, [this] { m_pages.clear(); });
}

BrowserPageCapture::~BrowserPageCapture() {
    QObject::disconnect(m_arret);
    m_pages.clear();
}

void BrowserPageCapture::prevoir(const QStringList &liens) {
    m_pages.clear();
    if (!m_fetch)
        return;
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

void BrowserPageCapture::finFlux() {
    m_pages.clear();
}

std::unique_ptr<PageBrowser> BrowserPageCapture::prendre(const QString &lien) {
    auto pages = m_pages.find(lien);
    if (pages == m_pages.end())
        return nullptr;
    std::unique_ptr<PageBrowser> page = std::move(pages->second.front());
    pages->second.pop_front();
    if (pages->second.empty())
        m_pages.erase(pages);
    return page;
}

QString BrowserPageCapture::capturer(const QString &lien, int iRecupHTML) {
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
    for (; essai < 2 && captured.isEmpty(); ++essai) {
        oIE->Navigate(lien);
        m_host.traiterEvenements();
        attendreChargement(m_host, [this] { return oIE->ReadyState() == 4; });
        captured = oIE->innerHTML();
        source = oIE.get();
    }
    if (captured.isEmpty() && !m_host.bQuit())
        qCWarning(lcSync).noquote() << QStringLiteral("Page %1 non capturée : %2.")
                                           .arg(lien,
                                                source->ReadyState() != 4
                                                    ? QStringLiteral("pas de réponse dans le temps imparti")
                                                : source->loadFailure().isEmpty()
                                                    ? QStringLiteral("page vide")
                                                    : source->loadFailure());
    if (iRecupHTML == 0)
        captured = texteSeulement(source->allInnerText());
    return captured;
}
