#pragma once

#include <QByteArray>
#include <QUrl>

class QThread;

// A server on 127.0.0.1 that misbehaves on purpose, on raw sockets, where TestHttpServer cannot: bodies that
// never end (plain or compressed about 25:1), bytes sent one at a time, headers that never end. It counts
// the bytes it sent and the requests it was asked.
class HostileServer {
public:
    struct Behaviour {
        enum Kind {
            Body,           // head then body, once; Content-Length when announce is set
            EndlessBody,    // head then items without end, no Content-Length
            Trickle,        // head, then body one byte every intervalMs
            EndlessHeaders, // the status line, then header lines every intervalMs, without end
            Stalled,        // head then body at once, under a Content-Length twice as long: the rest never
                            // comes and the connection stays open
        };
        Kind kind = Body;
        QByteArray contentEncoding; // "gzip" or "deflate": the body is sent compressed
        QByteArray contentType = "application/octet-stream";
        QByteArray head; // what the body starts with
        QByteArray body; // Body and Trickle: the rest of the body
        bool announce = true;
        int intervalMs = 50;
    };

    // The server answers from a thread of its own, as fast as a server elsewhere would, whatever the
    // test's thread is doing.
    HostileServer();
    ~HostileServer();
    HostileServer(const HostileServer &) = delete;
    HostileServer &operator=(const HostileServer &) = delete;

    QUrl url(const QString &path) const;
    // Paths without a behaviour answer 404.
    void setBehaviour(const QByteArray &path, const Behaviour &behaviour);
    // The same path answered normally with this body.
    void setBody(const QByteArray &path, const QByteArray &body, const QByteArray &contentType = "text/xml");

    qint64 bytesSent() const;
    int hits(const QByteArray &path) const;
    // Connections open now.
    int openConnections() const;

    // The endless body's item, with a counter: inflates about 25:1 under gzip.
    static QByteArray endlessItem(quint64 number);

private:
    class Worker;
    QThread *m_thread;
    Worker *m_worker;
    quint16 m_port = 0;
};
