#include "Downloader.h"

#include "platform/io/Error.h"
#include "platform/io/FileSystem.h"
#include "platform/io/FileWriter.h"
#include "platform/io/NetworkRequest.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <cerrno>
#include <utility>

namespace {

QString tropGrandTexte(qint64 maxBytes) {
    return QStringLiteral("plus de %1 octets : la limite de stockage serait dépassée").arg(maxBytes);
}

} // namespace

Downloader::Downloader(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_network(network ? network : new QNetworkAccessManager(this)) {
    // Each timer is started once per transfer, not again with every piece that comes: the silence is measured
    // when the timer expires, and the rate is checked only once the first moments are over.
    m_inactivity.setSingleShot(true);
    connect(&m_inactivity, &QTimer::timeout, this, [this] {
        const qint64 silence = m_activity.elapsed();
        if (silence < m_inactivityMs) {
            m_inactivity.start(int(m_inactivityMs - silence));
            return;
        }
        finish(false, QStringLiteral("plus rien reçu depuis %1 s").arg(m_inactivityMs / 1000));
    });
    connect(&m_rate, &QTimer::timeout, this, &Downloader::checkRate);
}

void Downloader::setInactivityTimeout(int milliseconds) {
    m_inactivityMs = milliseconds;
    if (m_inactivity.isActive())
        m_inactivity.start(int(qMax<qint64>(0, m_inactivityMs - m_activity.elapsed())));
}

void Downloader::setMinimumRate(int graceMs, qint64 bytesPerSecond) {
    m_graceMs = graceMs;
    m_minimumRate = bytesPerSecond;
    m_rateIntervalMs = qBound(10, graceMs / 4, 1000);
    if (m_rate.isActive())
        m_rate.start(int(qMax<qint64>(1, m_graceMs - m_started.elapsed())));
}

// The deadline grows with what has arrived: past the first moments, the average must hold the rate.
void Downloader::checkRate() {
    if (m_rate.interval() != m_rateIntervalMs)
        m_rate.start(m_rateIntervalMs);
    const qint64 elapsed = m_started.elapsed();
    if (m_finished || elapsed <= m_graceMs || m_received >= m_minimumRate * (elapsed - m_graceMs) / 1000)
        return;
    finish(false, QStringLiteral("transfert trop lent : %1 octets reçus en %2 s, moins de %3 Ko/s en moyenne "
                                 "après les %4 premières secondes")
                      .arg(m_received)
                      .arg(elapsed / 1000)
                      .arg(m_minimumRate / 1024)
                      .arg(m_graceMs / 1000));
}

QString Downloader::tooLargeFailure() {
    m_tooLarge = true;
    return tropGrandTexte(m_maxBytes);
}

void Downloader::setMaxBytes(qint64 maxBytes) {
    m_maxBytes = maxBytes;
    // Once the whole body has come, the bound no longer stops it: what is left is the disk's.
    if (!m_finished && !m_writing && pastBound(m_received))
        finish(false, tooLargeFailure());
}

bool Downloader::pastBound(qint64 bytes) {
    return m_maxBytes >= 0 && bytes > m_maxBytes;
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
    m_body.clear();
    m_received = 0;
    m_expected = -1;
    m_headersSeen = false;
    m_maxBytes = maxBytes;
    m_diskFull = false;
    m_tooLarge = false;
    m_block = QByteArray();
    m_filled = 0;
    m_writing = false;

    m_localPath = localPath;
    // Unbuffered: a write the disk refuses fails where it is made, with its reason.
    m_part = std::make_unique<QFile>(m_inPlace ? localPath : localPath + QStringLiteral(".part"));
    if (!m_part->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_part.reset();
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
        m_activity.start();
        m_headersSeen = true;
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // A compressed body announces its size on the wire, not what it inflates to.
        if (length.isValid() && m_reply->rawHeader("Content-Encoding").isEmpty())
            m_expected = length.toLongLong();
        if (length.isValid() && pastBound(length.toLongLong()))
            finish(false, tooLargeFailure());
        else
            emit headersReceived(m_expected);
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &Downloader::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_activity.start();
        emit progress(received, total);
    });
    connect(m_reply, &QNetworkReply::finished, this, &Downloader::onReplyFinished);
    m_activity.start();
    m_inactivity.start(int(m_inactivityMs));
    m_started.start();
    m_rate.start(qMax(m_graceMs, 1));
}

// The writer of the file, made with the first block handed over: a body that comes whole in one block and is
// not synced is written at its end by this thread, in one call.
FileWriter &Downloader::writer() {
    if (m_writer)
        return *m_writer;
    m_writer = std::make_unique<FileWriter>(m_part.get());
    connect(m_writer.get(), &FileWriter::failed, this, [this] {
        // Once the body is whole, the end of the writing says it.
        if (m_finished || m_writing)
            return;
        const FileWriter::Failure refus = m_writer->failure();
        m_diskFull = isDiskFull(refus.errorNumber);
        finish(false, QStringLiteral("écriture refusée par le disque : %1").arg(refus.errorString));
    });
    connect(m_writer.get(), &FileWriter::drained, this, [this] {
        if (!m_reply || m_finished || m_writing)
            return;
        // The network waited for the disk: that was no silence of the server's.
        m_activity.start();
        readBody(false);
    });
    connect(m_writer.get(), &FileWriter::finished, this, &Downloader::onWriterFinished);
    return *m_writer;
}

void Downloader::abort() {
    if (!m_finished)
        finish(false, QStringLiteral("transfert interrompu"));
}

void Downloader::onReadyRead() {
    if (!m_reply || m_finished || m_writing)
        return;
    m_activity.start();
    readBody(false);
}

// Reads what the reply holds into the block being filled, with no buffer made per chunk, and hands each full
// block to the writer. While the writer has much queued, the rest waits in the reply, whose bounded buffer
// then holds the network back (all: the body is whole, and the reply's buffer is emptied anyway).
void Downloader::readBody(bool all) {
    while (all || !m_writer || m_writer->pending() <= FileWriter::kBacklog) {
        const qint64 available = m_reply->bytesAvailable();
        if (available <= 0)
            return;
        if (m_block.isEmpty()) {
            m_block = FileWriter::block();
            m_filled = 0;
        }
        // The bytes as decoded: a compressed body counts what it inflates to.
        const qint64 read =
            m_reply->read(m_block.data() + m_filled, qMin<qint64>(available, m_block.size() - m_filled));
        if (read <= 0)
            return;
        m_filled += read;
        m_received += read;
        if (pastBound(m_received)) {
            finish(false, tooLargeFailure());
            return;
        }
        if (m_filled == m_block.size())
            handOver();
    }
}

void Downloader::handOver() {
    m_block.resize(m_filled);
    writer().write(std::exchange(m_block, QByteArray()));
    m_filled = 0;
}

void Downloader::onReplyFinished() {
    if (!m_reply || m_finished)
        return;
    readBody(true);
    if (m_finished)
        return;
    const QString failure = raisonEchec(*m_reply);
    if (!failure.isEmpty()) {
        finish(false, failure);
        return;
    }
    m_contentType = QString::fromLatin1(m_reply->rawHeader("Content-Type"));
    m_writing = true;
    m_inactivity.stop();
    m_rate.stop();
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    if (!m_writer && !m_durable) {
        // A small file not synced: one write into the page cache costs less than the round trip to a
        // writer's thread.
        errno = 0;
        if (m_filled > 0 && m_part->write(m_block.constData(), m_filled) != m_filled) {
            m_diskFull = isDiskFull(errno);
            finish(false, QStringLiteral("écriture refusée par le disque : %1").arg(m_part->errorString()));
            return;
        }
        if (m_keepBody)
            m_body = QByteArray(m_block.constData(), m_filled);
        finish(true);
        return;
    }
    // The network's part is done: the run waits for the disk's as it waited for the network, while the
    // writer writes what is left and syncs the file.
    if (m_filled > 0)
        handOver();
    writer().close(m_durable);
}

void Downloader::onWriterFinished() {
    if (m_finished || !m_writing)
        return;
    const FileWriter::Failure refus = m_writer->failure();
    if (!refus.failed) {
        finish(true);
        return;
    }
    m_diskFull = isDiskFull(refus.errorNumber);
    finish(false, (refus.atSync ? QStringLiteral("le fichier n'a pas pu être mis en place : %1")
                                : QStringLiteral("écriture refusée par le disque : %1"))
                      .arg(refus.errorString));
}

void Downloader::finish(bool ok, const QString &failure) {
    if (m_finished)
        return;
    m_finished = true;
    m_inactivity.stop();
    m_rate.stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // Whatever the writer still holds is dropped; the block it may be writing is waited for. It goes later:
    // this may run from its own signal.
    if (m_writer) {
        m_writer->disconnect(this);
        m_writer->abandon();
        m_writer.release()->deleteLater();
    }
    FileWriter::recycle(std::exchange(m_block, QByteArray()));
    m_filled = 0;
    m_writing = false;
    if (m_part) {
        // The body is whole (and, durable, synced by the writer): renamed over the local path, which a
        // failure leaves as it was. A file replaced keeps its permissions.
        m_part->close();
        if (ok && m_durable && !m_inPlace && QFileInfo::exists(m_localPath))
            m_part->setPermissions(QFile::permissions(m_localPath));
        if (ok && (m_part->error() != QFileDevice::NoError ||
                   (!m_inPlace && !fso::MoveFile(m_part->fileName(), m_localPath)))) {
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
    if (!ok) {
        m_contentType.clear();
        m_body.clear();
    }
    m_succeeded = ok;
    emit finished(ok);
}

DownloadResult downloadToFile(const QString &address, const QString &localPath,
                              QNetworkAccessManager *network, qint64 maxBytes, bool durable) {
    Downloader downloader(network);
    downloader.setDurable(durable);
    QEventLoop loop;
    QObject::connect(&downloader, &Downloader::finished, &loop, &QEventLoop::quit);
    downloader.start(address, localPath, maxBytes);
    if (!downloader.isFinished())
        loop.exec();
    // The loop also ends when the application quits: the transfer is then abandoned.
    downloader.abort();
    DownloadResult result;
    result.ok = downloader.succeeded();
    result.failure = downloader.failure();
    result.contentType = downloader.contentType();
    result.tooLarge = downloader.tooLarge();
    if (downloader.diskFull())
        result.diskFull = qMax(downloader.bytesExpected(), downloader.bytesReceived());
    return result;
}

bool URLDownloadToFile(const QString &address, const QString &localPath, QNetworkAccessManager *network,
                       qint64 maxBytes, QString *failure, QString *contentType) {
    const DownloadResult result = downloadToFile(address, localPath, network, maxBytes);
    if (failure)
        *failure = result.failure;
    if (contentType)
        *contentType = result.contentType;
    return result.ok;
}
