#pragma once

#include "RunSeams.h"

#include <memory>

class PageBrowser;
class QNetworkAccessManager;
class RunHost;

// The run's seams as the network serves them, all on one network manager.

// Feed documents through the XML document.
class ReseauDocumentLoader : public DocumentLoader {
public:
    explicit ReseauDocumentLoader(QNetworkAccessManager *network) : m_network(network) {}
    std::unique_ptr<XmlDocument> charger(const QString &address) override;

private:
    QNetworkAccessManager *m_network;
};

// Item pages through one page browser (oIE) kept for the whole run: each page is waited for within Timer1 and
// the stop flag, and loaded a second time when the first gives nothing.
class CaptureNavigateur : public PageCapture {
public:
    CaptureNavigateur(RunHost &host, QNetworkAccessManager *network);
    ~CaptureNavigateur() override;
    QString capturer(const QString &lien, int iRecupHTML) override;

private:
    RunHost &m_host;
    std::unique_ptr<PageBrowser> oIE;
};

// Enclosures streamed to disk while the window stays live.
class TelechargementReseau : public FileDownloader {
public:
    explicit TelechargementReseau(QNetworkAccessManager *network) : m_network(network) {}
    bool DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes) override;

private:
    QNetworkAccessManager *m_network;
};
