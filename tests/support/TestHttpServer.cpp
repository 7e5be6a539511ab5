#include "TestHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

TestHttpServer::TestHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this)) {
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("TestHttpServer: cannot listen on 127.0.0.1: %s", qPrintable(m_server->errorString()));
    connect(m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
}

// The sockets are destroyed later, by the base destructor, when their destroyed handlers are
// already disconnected, so those cannot do this subtraction.
TestHttpServer::~TestHttpServer() {
    // The connections still open go with the server: they leave the count of every server.
    s_inFlight -= m_inFlight;
}

QUrl TestHttpServer::url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

quint16 TestHttpServer::port() const {
    return m_server->serverPort();
}

void TestHttpServer::setReply(const QByteArray &path, const Reply &reply) {
    m_replies.insert(path, reply);
}

void TestHttpServer::setBody(const QByteArray &path, const QByteArray &body, const QByteArray &contentType) {
    Reply reply;
    reply.body = body;
    reply.headers.append({"Content-Type", contentType});
    setReply(path, reply);
}

void TestHttpServer::setHandler(Handler handler) {
    m_handler = std::move(handler);
}

int TestHttpServer::hits(const QByteArray &path) const {
    int count = 0;
    for (const Request &request : m_requests)
        count += request.path == path ? 1 : 0;
    return count;
}

// The maximum restarts from the requests still waiting, not from zero.
void TestHttpServer::resetCounts() {
    m_requests.clear();
    m_maxInFlight = m_inFlight;
}

void TestHttpServer::onNewConnection() {
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Takes off requests never answered, hung ones or those whose client left early. The
        // socket is already half destroyed here, so its pointer serves only as a key.
        connect(socket, &QObject::destroyed, this, [this, socket] {
            m_buffers.remove(socket);
            const int pending = m_pending.take(socket);
            m_inFlight -= pending;
            s_inFlight -= pending;
        });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket *socket) {
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A request may arrive in several reads; the buffer keeps the start until the blank line
    // comes.
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.remove(0, end + 4);

    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    m_requests.append(request);

    Reply reply;
    // A fixed reply wins over the handler; with neither, the answer is 404.
    if (m_replies.contains(request.path))
        reply = m_replies.value(request.path);
    else if (m_handler)
        reply = m_handler(request);
    else
        reply.status = 404;

    ++m_pending[socket];
    ++m_inFlight;
    m_maxInFlight = qMax(m_maxInFlight, m_inFlight);
    ++s_inFlight;
    s_maxInFlight = qMax(s_maxInFlight, s_inFlight);
    QPointer<QTcpSocket> guarded(socket);
    // Already counted, a hung request stays in flight until its socket goes.
    if (reply.hang)
        return;
    const bool headOnly = request.method == "HEAD";
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, [this, guarded, reply, headOnly] {
            if (guarded)
                answer(guarded, reply, headOnly);
        });
    else
        answer(socket, reply, headOnly);
}

void TestHttpServer::answer(QTcpSocket *socket, const Reply &reply, bool headOnly) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    for (const auto &header : reply.headers)
        out += header.first + ": " + header.second + "\r\n";
    // A HEAD answer still announces the length of the body it leaves out.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!headOnly)
        out += reply.body;
    // Settled before writing, so a client holding its answer is no longer counted.
    settle(socket);
    socket->write(out);
    socket->disconnectFromHost();
}

void TestHttpServer::settle(QTcpSocket *socket) {
    auto pending = m_pending.find(socket);
    // Keeps the counts from going below zero.
    if (pending == m_pending.end() || pending.value() == 0)
        return;
    --pending.value();
    --m_inFlight;
    --s_inFlight;
}
