#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for the tests: answers each path with a given reply, records what it
// was asked, and can answer slowly, never, or with any status and headers.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // e.g. {"Content-Type", "text/xml; charset=utf-8"}
        int delayMs = 0;                              // answer after this long
        bool hang = false;                            // never answer

        // A reply that never comes.
        static Reply never() {
            Reply reply;
            reply.hang = true;
            return reply;
        }
    };
    struct Request {
        QByteArray method;
        QByteArray path;                      // with its query
        QMap<QByteArray, QByteArray> headers; // names in lower case
    };
    using Handler = std::function<Reply(const Request &)>;

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    QUrl url(const QString &path) const;
    quint16 port() const;

    void setReply(const QByteArray &path, const Reply &reply);
    void setBody(const QByteArray &path, const QByteArray &body, const QByteArray &contentType = "text/xml");
    // Called for paths without a fixed reply; without one such paths answer 404.
    void setHandler(Handler handler);

    QList<Request> requests() const { return m_requests; }
    int hits(const QByteArray &path) const;
    // Requests received and not answered yet (a request counts until its answer is sent or its connection
    // is gone).
    int inFlight() const { return m_inFlight; }
    int maxInFlight() const { return m_maxInFlight; }
    void resetCounts();
    // The same over every server of the test program, for bounds that span several hosts.
    static int inFlightEverywhere() { return s_inFlight; }
    static int maxInFlightEverywhere() { return s_maxInFlight; }
    static void resetCountsEverywhere() { s_maxInFlight = s_inFlight; }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Reply &reply, bool headOnly);
    void settle(QTcpSocket *socket);

    QTcpServer *m_server;
    QMap<QByteArray, Reply> m_replies;
    Handler m_handler;
    QList<Request> m_requests;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QMap<QTcpSocket *, int> m_pending; // requests of each connection not answered yet
    int m_inFlight = 0;
    int m_maxInFlight = 0;
    static inline int s_inFlight = 0;
    static inline int s_maxInFlight = 0;
};
