#include "PerHostNetworkManager.h"

#include "platform/io/NetworkRequest.h"

#include <QNetworkReply>
#include <QUrl>
#include <memory>

PerHostNetworkManager::PerHostNetworkManager(QObject *parent) : QNetworkAccessManager(parent) {}

PerHostNetworkManager::~PerHostNetworkManager() {
    qDeleteAll(m_managers);
    qDeleteAll(m_retired);
}

QNetworkReply *PerHostNetworkManager::createRequest(Operation op, const QNetworkRequest &request,
                                                    QIODevice *outgoingData) {
    const QUrl url = request.url();
    if (!estHttp(url.toString()))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    const QString scheme = url.scheme().toLower();
    const QString host = QStringLiteral("%1://%2:%3")
                             .arg(scheme, url.host().toLower())
                             .arg(url.port(scheme == u"https" ? 443 : 80));
    QNetworkAccessManager *&manager = m_managers[host];
    if (!manager)
        manager = new QNetworkAccessManager;
    QNetworkReply *reply = nullptr;
    switch (op) {
    case GetOperation:
        reply = manager->get(request);
        break;
    case HeadOperation:
        reply = manager->head(request);
        break;
    case PostOperation:
        reply = manager->post(request, outgoingData);
        break;
    case PutOperation:
        reply = manager->put(request, outgoingData);
        break;
    case DeleteOperation:
        reply = manager->deleteResource(request);
        break;
    default:
        reply = manager->sendCustomRequest(
            request, request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray(), outgoingData);
        break;
    }
    auto entetes = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::metaDataChanged, this, [entetes] { *entetes = true; });
    connect(reply, &QNetworkReply::errorOccurred, this,
            [this, entetes, host, manager](QNetworkReply::NetworkError code) {
                if (code == QNetworkReply::OperationCanceledError && !*entetes)
                    retire(host, manager);
            });
    return reply;
}

void PerHostNetworkManager::retire(const QString &host, QNetworkAccessManager *manager) {
    const auto current = m_managers.find(host);
    if (current == m_managers.end() || current.value() != manager)
        return;
    m_managers.erase(current);
    m_retired.append(manager);
}
