#include "NetworkSeams.h"

#include "Downloader.h"
#include "PageBrowser.h"
#include "PagePreparation.h"
#include "RunHost.h"
#include "XmlDocument.h"

std::unique_ptr<XmlDocument> ReseauDocumentLoader::charger(const QString &address) {
    auto document = std::make_unique<XmlDocument>(m_network);
    document->load(address);
    return document;
}

CaptureNavigateur::CaptureNavigateur(RunHost &host, QNetworkAccessManager *network)
    : m_host(host), oIE(std::make_unique<PageBrowser>(network)) {}

CaptureNavigateur::~CaptureNavigateur() = default;

QString CaptureNavigateur::capturer(const QString &lien, int iRecupHTML) {
    QString captured;
    for (int essai = 0; essai < 2 && captured.isEmpty(); ++essai) {
        oIE->Navigate(lien);
        m_host.traiterEvenements();
        attendreChargement(m_host, [this] { return oIE->ReadyState() == 4; });
        captured = oIE->innerHTML();
    }
    if (iRecupHTML == 0)
        captured = texteSeulement(oIE->allInnerText());
    return captured;
}

bool TelechargementReseau::DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes) {
    return URLDownloadToFile(sURL, sLocalFile, m_network, maxBytes);
}
