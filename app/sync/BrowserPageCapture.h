#pragma once

#include "sync/PageCapture.h"

#include <QMetaObject>
#include <deque>
#include <memory>
#include <unordered_map>

class FetchAhead;
class PageBrowser;
class QNetworkAccessManager;
class RunHost;

// Item pages through one page browser (oIE) kept for the whole run: each page is waited for within Timer1 and
// the stop flag, and loaded a second time when the first gives nothing. With fetch ahead, the http(s) pages
// of a rebuilt feed are requested as soon as the run knows them, and the first try takes that page.
class BrowserPageCapture : public PageCapture {
public:
    BrowserPageCapture(RunHost &host, QNetworkAccessManager *network, std::shared_ptr<FetchAhead> fetch = {});
    ~BrowserPageCapture() override;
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
