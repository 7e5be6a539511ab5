#pragma once

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>

// A network manager that sends the requests of each web host (scheme, host and port) through a manager of its
// own, each with its own thread. Qt reads an answer's headers on its manager's thread a byte at a time for as
// long as bytes keep coming: a server whose headers never end holds that thread, and every request of its
// manager with it. Here it holds only its own host's manager; and a request given up before its headers came
// retires that manager, so that the host's next requests go through a new one. Other addresses (file:) go
// through this manager itself.
class PerHostNetworkManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    // A request with this attribute set goes through a manager of its own, dropped once its answer is done:
    // the feed documents of one host are asked for together, and a server whose headers never end for one
    // of them would otherwise hold them all.
    static constexpr QNetworkRequest::Attribute kOwnManager =
        QNetworkRequest::Attribute(QNetworkRequest::User + 1);

    explicit PerHostNetworkManager(QObject *parent = nullptr);
    ~PerHostNetworkManager() override;

    // The managers in use now, one per host (tests).
    int managerCount() const { return int(m_managers.size()); }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData = nullptr) override;

private:
    void retire(const QString &host, QNetworkAccessManager *manager);
    void release(QNetworkAccessManager *manager);

    QHash<QString, QNetworkAccessManager *> m_managers;
    // The managers of requests that have one of their own, while their answer lasts.
    QList<QNetworkAccessManager *> m_own;
    // Retired managers live until this one goes: one may still have a thread held by a server, so they are
    // then deleted on a thread of their own.
    QList<QNetworkAccessManager *> m_retired;
};
