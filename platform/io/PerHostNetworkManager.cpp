/*
 * Routes http and https requests to inner managers picked by scheme, host and port, or to one made
 * for a single request when kOwnManager is set. An inner manager sits in one list at a time:
 * m_managers or m_own while in use, m_retired once a request was cancelled before its headers.
 * Signals of the replies drive these moves, and the destructor empties the three lists.
 */
#include "PerHostNetworkManager.h"

#include "platform/io/NetworkRequest.h"

#include <QNetworkReply>
#include <QThread>
#include <QUrl>
#include <memory>
#include <utility>

namespace {

// Deleting a manager waits up to 5 s for its thread, which a server whose headers never end may still hold: a
// retired manager is deleted on a thread of its own, never on the caller's. That thread lives as long as the
// program, which may end while it still waits.
void enterrer(QNetworkAccessManager *manager) {
    static QThread *const cimetiere = [] {
        auto *fil = new QThread;
        fil->setObjectName(QStringLiteral("quillet-reseaux-retires"));
        fil->start();
        return fil;
    }();
    // moveToThread needs an object without a parent, as these managers are. The delete is posted
    // after the move, so it runs in the new thread's event loop.
    manager->moveToThread(cimetiere);
    manager->deleteLater();
}

} // namespace

PerHostNetworkManager::PerHostNetworkManager(QObject *parent) : QNetworkAccessManager(parent) {}

PerHostNetworkManager::~PerHostNetworkManager() {
    // A manager deletes its replies, whose ends call back into these lists: they are emptied first.
    qDeleteAll(std::exchange(m_managers, {}));
    qDeleteAll(std::exchange(m_own, {}));
    for (QNetworkAccessManager *manager : std::exchange(m_retired, {}))
        enterrer(manager);
}

QNetworkReply *PerHostNetworkManager::createRequest(Operation op, const QNetworkRequest &request,
                                                    QIODevice *outgoingData) {
    const QUrl url = request.url();
    if (!estHttp(url.toString()))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    const QString scheme = url.scheme().toLower();
    // The key spells out the default port and lower case: an http address without a port and the
    // same host with port 80 share one manager.
    const QString host = QStringLiteral("%1://%2:%3")
                             .arg(scheme, url.host().toLower())
                             .arg(url.port(scheme == u"https" ? 443 : 80));
    const bool own = request.attribute(kOwnManager).toBool();
    QNetworkAccessManager *manager = own ? nullptr : m_managers.value(host);
    if (!manager) {
        manager = new QNetworkAccessManager;
        if (own)
            m_own.append(manager);
        else
            m_managers.insert(host, manager);
    }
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
    // Both lambdas hold the flag, so it outlives this call. A cancel after the headers leaves the
    // manager in place.
    auto entetes = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::metaDataChanged, this, [entetes] { *entetes = true; });
    connect(reply, &QNetworkReply::errorOccurred, this,
            [this, entetes, host, manager](QNetworkReply::NetworkError code) {
                if (code == QNetworkReply::OperationCanceledError && !*entetes)
                    retire(host, manager);
            });
    if (own)
        connect(reply, &QObject::destroyed, this, [this, manager] { release(manager); });
    return reply;
}

// Runs from a reply's destroyed signal, hence the deferred delete. A manager already retired, or
// taken by the destructor, is no longer in m_own and is left alone.
void PerHostNetworkManager::release(QNetworkAccessManager *manager) {
    if (m_own.removeOne(manager))
        manager->deleteLater();
}

void PerHostNetworkManager::retire(const QString &host, QNetworkAccessManager *manager) {
    if (m_own.removeOne(manager)) {
        m_retired.append(manager);
        return;
    }
    // Requests to one host share a manager: after a first cancel retires it, a second finds no
    // entry or a newer manager, so nothing is retired twice.
    const auto current = m_managers.find(host);
    if (current == m_managers.end() || current.value() != manager)
        return;
    m_managers.erase(current);
    m_retired.append(manager);
}
