#include "HostileServer.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <zlib.h>

namespace {

// What is kept waiting in a socket before more is made: the body is made as the client reads it.
constexpr qint64 kEnAttente = 64 * 1024;

} // namespace

// Once moved, it works in the server's thread. m_connections needs no lock because only that
// thread uses it after construction; the two atomics can be read from the test's thread without
// the mutex.
class HostileServer::Worker : public QObject {
public:
    // Port 0 lets the system pick a free port, so several servers can run side by side.
    Worker() : m_server(new QTcpServer(this)) {
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            qFatal("HostileServer: cannot listen on 127.0.0.1: %s", qPrintable(m_server->errorString()));
        connect(m_server, &QTcpServer::newConnection, this, &Worker::onNewConnection);
    }
    // The sockets are children of m_server and go with it afterwards; the Connection records have
    // no other owner than this table.
    ~Worker() override { qDeleteAll(m_connections); }

    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void pump(QTcpSocket *socket);
    void send(QTcpSocket *socket, const QByteArray &bytes) { socket->write(bytes); }

    QTcpServer *m_server;
    mutable QMutex m_mutex; // guards the behaviours and the hits, set and read from the test's thread
    QHash<QByteArray, Behaviour> m_behaviours;
    QHash<QByteArray, int> m_hits;
    QHash<QTcpSocket *, Connection *> m_connections;
    std::atomic<qint64> m_bytesSent = 0;
    std::atomic<int> m_open = 0;
};

struct HostileServer::Worker::Connection {
    QByteArray request;
    bool answered = false;
    Behaviour behaviour;
    bool compress = false;
    z_stream zs{};
    quint64 item = 0;
    // Offset in behaviour.body of the next byte to send, for Body as well as Trickle. Body
    // advances it by whole steps, so it may end beyond the size.
    qsizetype trickled = 0;
    QByteArray piece;
    QTimer *timer = nullptr;

    ~Connection() {
        if (compress)
            deflateEnd(&zs);
    }
    // The bytes as they go on the wire: compressed when the body is.
    QByteArray encode(const QByteArray &plain) {
        if (!compress)
            return plain;
        QByteArray out;
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
        zs.avail_in = uInt(plain.size());
        // A chunk filled completely may mean zlib still holds output, so the loop runs until some
        // room is left. zs keeps its state between calls: successive results form one stream and
        // must be sent in order.
        do {
            char chunk[64 * 1024];
            zs.next_out = reinterpret_cast<Bytef *>(chunk);
            zs.avail_out = sizeof chunk;
            deflate(&zs, Z_FULL_FLUSH);
            out.append(chunk, qsizetype(sizeof chunk - zs.avail_out));
        } while (zs.avail_out == 0);
        return out;
    }
};

HostileServer::HostileServer() : m_thread(new QThread), m_worker(new Worker) {
    m_port = m_worker->m_server->serverPort();
    // m_server follows as a child of the worker. The port was read before this, while the server
    // still belonged to the calling thread.
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

HostileServer::~HostileServer() {
    // Sockets and timers must be destroyed in the thread they live in. The blocking call waits for
    // that before the event loop is told to quit; made from the worker's own thread, it would
    // deadlock.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QUrl HostileServer::url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

// Takes effect for requests looked up from now on; an answer already under way keeps its copy.
void HostileServer::setBehaviour(const QByteArray &path, const Behaviour &behaviour) {
    QMutexLocker lock(&m_worker->m_mutex);
    m_worker->m_behaviours.insert(path, behaviour);
}

void HostileServer::setBody(const QByteArray &path, const QByteArray &body, const QByteArray &contentType) {
    Behaviour behaviour;
    behaviour.body = body;
    behaviour.contentType = contentType;
    setBehaviour(path, behaviour);
}

qint64 HostileServer::bytesSent() const {
    return m_worker->m_bytesSent;
}

int HostileServer::hits(const QByteArray &path) const {
    QMutexLocker lock(&m_worker->m_mutex);
    return m_worker->m_hits.value(path);
}

int HostileServer::openConnections() const {
    return m_worker->m_open;
}

QByteArray HostileServer::endlessItem(quint64 number) {
    // The multiplier is odd, so the truncated product repeats only after 2^32 numbers: 0 gives
    // 00000000 and 1 gives 9e3779b1.
    const quint32 hash = quint32(number * 2654435761u);
    return QByteArray("<item><title>Article ") + QByteArray::number(number) + "</title><guid>" +
           QByteArray::number(hash, 16).rightJustified(8, '0') + "</guid><description>" +
           QByteArray("Un texte qui se repete a chaque article du flux, pour gonfler. ").repeated(3) +
           "</description></item>\n";
}

void HostileServer::Worker::onNewConnection() {
    // One signal may stand for several waiting connections, hence the loop.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // A small send buffer: what the server counts as sent is close to what the client read.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
        m_connections.insert(socket, new Connection);
        ++m_open;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Counted once the system took them: what a client that stops reading never got is not counted.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 written) {
            m_bytesSent += written;
            pump(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The record goes at once but the socket later, since it is still emitting this
            // signal. Lookups in between give null, which onReadyRead and pump check.
            delete m_connections.take(socket);
            --m_open;
            socket->deleteLater();
        });
    }
}

void HostileServer::Worker::onReadyRead(QTcpSocket *socket) {
    Connection *connection = m_connections.value(socket);
    // Whatever comes after the first request is read and dropped.
    if (!connection || connection->answered) {
        socket->readAll();
        return;
    }
    connection->request += socket->readAll();
    const qsizetype end = connection->request.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    connection->answered = true;
    // The second word of the request line: "GET /feed HTTP/1.1" gives "/feed". A query string
    // stays part of the path.
    const QByteArray path = connection->request.left(connection->request.indexOf('\n')).split(' ').value(1);
    QMutexLocker lock(&m_mutex);
    ++m_hits[path];
    const bool known = m_behaviours.contains(path);
    const Behaviour behaviour = m_behaviours.value(path);
    // The copy is complete, so the lock is not held while writing. The hit is counted even when
    // the path is unknown.
    lock.unlock();
    if (!known) {
        send(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    connection->behaviour = behaviour;
    if (behaviour.kind == Behaviour::EndlessHeaders) {
        send(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n");
        // The timer is a child of the socket and dies with it. Each tick adds 64 lines of 76
        // bytes, 4864 in all, unless 64 KiB are already waiting; a client that stops reading
        // therefore does not make memory grow.
        connection->timer = new QTimer(socket);
        QPointer<QTcpSocket> guarded(socket);
        connect(connection->timer, &QTimer::timeout, this, [this, guarded] {
            if (guarded && guarded->bytesToWrite() < kEnAttente)
                send(guarded, QByteArray("X-Encore: " + QByteArray(64, 'a') + "\r\n").repeated(64));
        });
        connection->timer->start(behaviour.intervalMs);
        return;
    }
    if (!behaviour.contentEncoding.isEmpty()) {
        connection->compress = true;
        // Window bits 31 ask zlib for a gzip wrapper, 15 for a zlib one.
        deflateInit2(&connection->zs, 1, Z_DEFLATED, behaviour.contentEncoding == "gzip" ? 31 : 15, 8,
                     Z_DEFAULT_STRATEGY);
    }
    QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Type: " + behaviour.contentType + "\r\nConnection: close\r\n";
    if (connection->compress)
        head += "Content-Encoding: " + behaviour.contentEncoding + "\r\n";
    // 500 encoded bytes are announced as 1000. Nothing here closes the connection, so the client
    // waits for the other half.
    if (behaviour.kind == Behaviour::Stalled) {
        const QByteArray whole = connection->encode(behaviour.head + behaviour.body);
        send(socket, head + "Content-Length: " + QByteArray::number(2 * whole.size()) + "\r\n\r\n" + whole);
        return;
    }
    if (behaviour.kind == Behaviour::Body || behaviour.kind == Behaviour::Trickle) {
        const QByteArray whole = connection->encode(behaviour.head + behaviour.body);
        if (behaviour.announce)
            head += "Content-Length: " + QByteArray::number(whole.size()) + "\r\n";
        send(socket, head + "\r\n");
        // From here on the body is what goes on the wire, head included and already encoded; pump
        // and the timer below just cut it up.
        connection->behaviour.body = whole;
        if (behaviour.kind == Behaviour::Body) {
            pump(socket);
            return;
        }
        connection->timer = new QTimer(socket);
        QPointer<QTcpSocket> guarded(socket);
        connect(connection->timer, &QTimer::timeout, this, [this, guarded] {
            // The guard alone is not enough: the record is deleted on disconnection, before the
            // socket itself. One byte goes per tick, and the tick after the last byte closes the
            // connection.
            Connection *c = guarded ? m_connections.value(guarded) : nullptr;
            if (!c)
                return;
            if (c->trickled < c->behaviour.body.size())
                send(guarded, c->behaviour.body.mid(c->trickled++, 1));
            else
                guarded->disconnectFromHost();
        });
        connection->timer->start(behaviour.intervalMs);
        return;
    }
    // EndlessBody is what remains. Encoding the head first puts the gzip or zlib header here,
    // once, and keeps it out of the piece that pump repeats.
    send(socket, head + "\r\n" + connection->encode(behaviour.head));
    pump(socket);
}

// The endless body: made as the client takes it, so the server never holds much of it.
void HostileServer::Worker::pump(QTcpSocket *socket) {
    Connection *connection = m_connections.value(socket);
    if (!connection || !connection->answered || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const Behaviour &behaviour = connection->behaviour;
    // A body goes as the client takes it, so that what is sent is what was read (and the buffers).
    if (behaviour.kind == Behaviour::Body) {
        // With 150000 bytes, three steps send 65536, 65536 and 18928, each waiting until less than
        // 64 KiB is queued. bytesWritten calls pump again for the next one.
        while (socket->bytesToWrite() < kEnAttente && connection->trickled < behaviour.body.size()) {
            send(socket, behaviour.body.mid(connection->trickled, kEnAttente));
            connection->trickled += kEnAttente;
        }
        // Closes only once the queue is empty; without a Content-Length, this close is what ends
        // the body.
        if (connection->trickled >= behaviour.body.size() && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
        return;
    }
    if (behaviour.kind != Behaviour::EndlessBody)
        return;
    // One piece made once and sent again and again: after a full flush a compressed piece does not depend on
    // what came before, so the body stays valid and costs the server nothing to make.
    if (connection->piece.isEmpty()) {
        QByteArray plain;
        while (plain.size() < 256 * 1024)
            plain += endlessItem(connection->item++);
        connection->piece = connection->encode(plain);
    }
    // A plain piece is at least 256 KiB, so one fills the queue; compressed ones are smaller and
    // several may go. When the client stops reading, the queue stays full and sending pauses.
    while (socket->bytesToWrite() < kEnAttente)
        send(socket, connection->piece);
}
