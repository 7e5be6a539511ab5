#pragma once

#include "RunSeams.h"
#include "catalogue/Validators.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>

class FetchAhead;
class PageBrowser;
class QNetworkAccessManager;
class RunHost;

// The run's seams as the network serves them, all on one network manager.

// Feed documents through the XML document, one request at a time when the run asks for it.
class ReseauDocumentLoader : public DocumentLoader {
public:
    explicit ReseauDocumentLoader(QNetworkAccessManager *network) : m_network(network) {}
    std::unique_ptr<XmlDocument> charger(const QString &address) override;

private:
    QNetworkAccessManager *m_network;
};

// Feed documents requested when the run starts, all http(s) feeds at once within the bounds of FetchAhead,
// so that each wait of the run ends as soon as its answer is there (or at once when it already is). A feed
// whose CONTENU_RSS is still the text its kept validators came with is asked conditionally: a 304 gives a
// document marked not modified, without text. Without fetch ahead each request is sent when the run asks for
// it, still conditionally. Other addresses load as the plain XML document does.
class ChargeurAnticipe : public DocumentLoader {
public:
    // fetch null: no request is sent before the run asks for it.
    ChargeurAnticipe(QNetworkAccessManager *network, std::shared_ptr<FetchAhead> fetch,
                     const QString &programFolder);
    ~ChargeurAnticipe() override;

    // How many feeds ahead of the run have their document requested or held.
    static constexpr int kFluxEnAvance = 256;

    std::unique_ptr<XmlDocument> charger(const QString &address) override;
    void debutRun(const QList<FluxRSS> &flux) override;
    void documentStocke(const FluxRSS &flux, const XmlDocument &document,
                        const QByteArray &empreinte) override;
    void finRun() override;

private:
    void lancer(XmlDocument &document, const FluxRSS &flux) const;
    void preparerJusqua(int rang);

    QNetworkAccessManager *m_network;
    std::shared_ptr<FetchAhead> m_fetch;
    QString m_programFolder;
    Validateurs m_validateurs;
    QList<FluxRSS> m_flux;
    int m_rang = 0;    // the row the run takes next
    int m_prepare = 0; // the rows before this one have had their document prepared
    std::map<int, std::unique_ptr<XmlDocument>> m_prets;
    QPointer<XmlDocument> m_dernier; // the last document handed to the run, and its address
    QString m_dernierUrl;
};

// Item pages through one page browser (oIE) kept for the whole run: each page is waited for within Timer1 and
// the stop flag, and loaded a second time when the first gives nothing. With fetch ahead, the http(s) pages
// of a rebuilt feed are requested as soon as the run knows them, and the first try takes that page.
class CaptureNavigateur : public PageCapture {
public:
    CaptureNavigateur(RunHost &host, QNetworkAccessManager *network, std::shared_ptr<FetchAhead> fetch = {});
    ~CaptureNavigateur() override;
    QString capturer(const QString &lien, int iRecupHTML) override;
    void prevoir(const QStringList &liens) override;
    void finFlux() override;

private:
    std::unique_ptr<PageBrowser> prendre(const QString &lien);

    RunHost &m_host;
    QNetworkAccessManager *m_network;
    std::unique_ptr<PageBrowser> oIE;
    std::shared_ptr<FetchAhead> m_fetch;
    QMetaObject::Connection m_arret;
    std::unordered_map<QString, std::deque<std::unique_ptr<PageBrowser>>> m_pages;
};

// Enclosures streamed to disk while the window stays live.
class TelechargementReseau : public FileDownloader {
public:
    explicit TelechargementReseau(QNetworkAccessManager *network) : m_network(network) {}
    bool DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes) override;

private:
    QNetworkAccessManager *m_network;
};

// The run's document loader and page capture on network, sharing one FetchAhead; fetching ahead is off when
// the environment variable QUILLET_FETCH_AHEAD is 0. The validators are kept in rss.mdb in programFolder.
struct SeamsReseau {
    std::unique_ptr<DocumentLoader> loader;
    std::unique_ptr<PageCapture> capture;
};
SeamsReseau seamsReseau(RunHost &host, QNetworkAccessManager *network, const QString &programFolder);
