#include "Downloader.h"

#include "platform/io/NetworkRequest.h"
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

Downloader::Downloader(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_network(network ? network : new QNetworkAccessManager(this)) {
    m_inactivity.setSingleShot(true);
    m_inactivity.setInterval(kInactivityTimeoutMs);
    connect(&m_inactivity, &QTimer::timeout, this, [this] { finish(false); });
}

Downloader::~Downloader() {
    if (!m_finished) {
        // Dropping the unfinished transfer quietly: no signal from a dying object.
        blockSignals(true);
        finish(false);
    }
}

void Downloader::start(const QString &address, const QString &localPath, qint64 maxBytes) {
    if (!m_finished)
        abort();
    m_finished = false;
    m_succeeded = false;
    m_received = 0;
    m_maxBytes = maxBytes;

    m_file = std::make_unique<QSaveFile>(localPath);
    if (!m_file->open(QIODevice::WriteOnly)) {
        // Reported from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(
            this, [this] { finish(false); }, Qt::QueuedConnection);
        return;
    }

    m_reply = m_network->get(requeteVers(address));
    // The body goes to disk as it arrives, never held whole in memory.
    m_reply->setReadBufferSize(256 * 1024);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        m_inactivity.start();
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (m_maxBytes >= 0 && length.isValid() && length.toLongLong() > m_maxBytes)
            finish(false);
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &Downloader::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_inactivity.start();
        emit progress(received, total);
    });
    connect(m_reply, &QNetworkReply::finished, this, &Downloader::onReplyFinished);
    m_inactivity.start();
}

void Downloader::abort() {
    if (!m_finished)
        finish(false);
}

void Downloader::onReadyRead() {
    if (!m_reply || m_finished)
        return;
    m_inactivity.start();
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    if (m_maxBytes >= 0 && m_received > m_maxBytes) {
        finish(false);
        return;
    }
    if (m_file->write(chunk) != chunk.size())
        finish(false);
}

void Downloader::onReplyFinished() {
    if (!m_reply || m_finished)
        return;
    onReadyRead();
    if (m_finished)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool httpOk = !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
    finish(m_reply->error() == QNetworkReply::NoError && httpOk);
}

void Downloader::finish(bool ok) {
    if (m_finished)
        return;
    m_finished = true;
    m_inactivity.stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_file) {
        // commit() renames the temporary file over the local path; cancelWriting() makes it remove it.
        if (ok)
            ok = m_file->commit();
        else
            m_file->cancelWriting();
        m_file.reset();
    }
    m_succeeded = ok;
    emit finished(ok);
}

bool URLDownloadToFile(const QString &address, const QString &localPath, QNetworkAccessManager *network,
                       qint64 maxBytes) {
    Downloader downloader(network);
    QEventLoop loop;
    QObject::connect(&downloader, &Downloader::finished, &loop, &QEventLoop::quit);
    downloader.start(address, localPath, maxBytes);
    if (!downloader.isFinished())
        loop.exec();
    // The loop also ends when the application quits: the transfer is then abandoned.
    downloader.abort();
    return downloader.succeeded();
}
