#include "Downloader.h"

#include "platform/io/FileSystem.h"
#include "platform/io/NetworkRequest.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

namespace {

QString tropGrand(qint64 maxBytes) {
    return QStringLiteral("plus de %1 octets : la limite de stockage serait dépassée").arg(maxBytes);
}

} // namespace

Downloader::Downloader(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_network(network ? network : new QNetworkAccessManager(this)) {
    m_inactivity.setSingleShot(true);
    m_inactivity.setInterval(kInactivityTimeoutMs);
    connect(&m_inactivity, &QTimer::timeout, this, [this] {
        finish(false, QStringLiteral("plus rien reçu depuis %1 s").arg(m_inactivity.interval() / 1000));
    });
}

Downloader::~Downloader() {
    if (!m_finished) {
        // Dropping the unfinished transfer quietly: no signal from a dying object.
        blockSignals(true);
        finish(false, QStringLiteral("transfert abandonné"));
    }
}

void Downloader::start(const QString &address, const QString &localPath, qint64 maxBytes) {
    if (!m_finished)
        abort();
    m_finished = false;
    m_succeeded = false;
    m_failure.clear();
    m_contentType.clear();
    m_received = 0;
    m_maxBytes = maxBytes;

    m_localPath = localPath;
    bool ouvert = false;
    if (m_durable) {
        m_file = std::make_unique<QSaveFile>(localPath);
        ouvert = m_file->open(QIODevice::WriteOnly);
    } else {
        m_part = std::make_unique<QFile>(localPath + QStringLiteral(".part"));
        ouvert = m_part->open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!ouvert) {
        // Reported from the event loop, as every other outcome is.
        const QString failure = QStringLiteral("le fichier %1 ne peut pas être écrit").arg(localPath);
        QMetaObject::invokeMethod(
            this, [this, failure] { finish(false, failure); }, Qt::QueuedConnection);
        return;
    }

    m_reply = m_network->get(requeteVers(address));
    // The body goes to disk as it arrives, never held whole in memory.
    m_reply->setReadBufferSize(256 * 1024);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        m_inactivity.start();
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (m_maxBytes >= 0 && length.isValid() && length.toLongLong() > m_maxBytes)
            finish(false, tropGrand(m_maxBytes));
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
        finish(false, QStringLiteral("transfert interrompu"));
}

void Downloader::onReadyRead() {
    if (!m_reply || m_finished)
        return;
    m_inactivity.start();
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    if (m_maxBytes >= 0 && m_received > m_maxBytes) {
        finish(false, tropGrand(m_maxBytes));
        return;
    }
    QFileDevice *file = m_file ? static_cast<QFileDevice *>(m_file.get()) : m_part.get();
    if (file->write(chunk) != chunk.size())
        finish(false, QStringLiteral("écriture refusée par le disque : %1").arg(file->errorString()));
}

void Downloader::onReplyFinished() {
    if (!m_reply || m_finished)
        return;
    onReadyRead();
    if (m_finished)
        return;
    const QString failure = raisonEchec(*m_reply);
    if (failure.isEmpty())
        m_contentType = QString::fromLatin1(m_reply->rawHeader("Content-Type"));
    finish(failure.isEmpty(), failure);
}

void Downloader::finish(bool ok, const QString &failure) {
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
        if (ok && !m_file->commit()) {
            ok = false;
            m_failure =
                QStringLiteral("le fichier n'a pas pu être mis en place : %1").arg(m_file->errorString());
        } else if (!ok) {
            m_file->cancelWriting();
        }
        m_file.reset();
    }
    if (m_part) {
        m_part->close();
        if (ok &&
            (m_part->error() != QFileDevice::NoError || !fso::MoveFile(m_part->fileName(), m_localPath))) {
            ok = false;
            m_failure =
                QStringLiteral("le fichier n'a pas pu être mis en place : %1").arg(m_part->errorString());
        }
        if (!ok)
            m_part->remove();
        m_part.reset();
    }
    if (!ok && m_failure.isEmpty())
        m_failure = failure;
    if (!ok)
        m_contentType.clear();
    m_succeeded = ok;
    emit finished(ok);
}

bool URLDownloadToFile(const QString &address, const QString &localPath, QNetworkAccessManager *network,
                       qint64 maxBytes, QString *failure, QString *contentType) {
    Downloader downloader(network);
    QEventLoop loop;
    QObject::connect(&downloader, &Downloader::finished, &loop, &QEventLoop::quit);
    downloader.start(address, localPath, maxBytes);
    if (!downloader.isFinished())
        loop.exec();
    // The loop also ends when the application quits: the transfer is then abandoned.
    downloader.abort();
    if (failure)
        *failure = downloader.failure();
    if (contentType)
        *contentType = downloader.contentType();
    return downloader.succeeded();
}
