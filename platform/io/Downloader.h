#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QFile;
class FileWriter;

// Fetches an address into a file while the event loop runs. The body is streamed into a temporary file beside
// the local path (its name plus ".part"), written in large blocks on a worker thread (FileWriter), and
// renamed over it, on the caller's thread, only when the whole body has arrived with an HTTP 2xx answer and
// the worker has written (and, durable, synced) all of it: finished() waits for that. A body that came whole
// in one block and is not to be synced is written by the caller's thread at its end, in one call. A failed,
// cut, stopped or aborted transfer removes the temporary file and leaves the local path as it was (an older
// file there stays untouched), so a partial file is never seen under the local path.
class Downloader : public QObject {
    Q_OBJECT
public:
    // A transfer fails once nothing has been received for this long.
    static constexpr int kInactivityTimeoutMs = 60'000;
    // A transfer fails once, past its first minute, its average falls under 16 Ko/s: its deadline grows with
    // what it received, so a large file has the time it needs and a server that sends a byte now and then
    // cannot hold the run.
    static constexpr int kGraceMs = 60'000;
    static constexpr qint64 kMinimumRate = 16 * 1024;

    explicit Downloader(QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~Downloader() override;

    // Starts the transfer and returns at once; finished() follows, never from within start(). maxBytes >= 0
    // stops the transfer with failure as soon as more bytes than that are announced or have arrived. A
    // transfer still running is aborted first.
    void start(const QString &address, const QString &localPath, qint64 maxBytes = -1);
    // Stops the transfer in progress with failure (finished(false) is emitted at once).
    void abort();
    // Changes the bound of the transfer in progress; a transfer already past it stops at once.
    void setMaxBytes(qint64 maxBytes);
    bool isFinished() const { return m_finished; }
    bool succeeded() const { return m_succeeded; }
    // Why the last transfer failed, in French; empty after a success.
    QString failure() const { return m_failure; }
    // The Content-Type the server gave the last transfer that succeeded, as sent; empty when it gave none.
    QString contentType() const { return m_contentType; }
    qint64 bytesReceived() const { return m_received; }
    // The headers of the last transfer have come.
    bool headersSeen() const { return m_headersSeen; }
    // The size the server announced for the body of the last transfer; -1 when it gave none.
    qint64 bytesExpected() const { return m_expected; }
    // The last transfer failed because the disk refused a write for lack of space (ENOSPC, EDQUOT).
    bool diskFull() const { return m_diskFull; }
    // The last transfer failed because it passed maxBytes.
    bool tooLarge() const { return m_tooLarge; }
    // Shortens the no-data limit (tests).
    void setInactivityTimeout(int milliseconds);
    // Changes the first moments and the average rate of kGraceMs and kMinimumRate (tests).
    void setMinimumRate(int graceMs, qint64 bytesPerSecond);
    // Whether the file is forced to the disk before it is put in place (the default); without, many small
    // files that a crash may lose at no cost are not each waited for.
    void setDurable(bool durable) { m_durable = durable; }
    // Writes into the local path itself, with no ".part" beside it nor rename: for a file of a folder of the
    // caller's own, which nothing reads before finished(true). A failure still removes it.
    void setInPlace(bool inPlace) { m_inPlace = inPlace; }
    // Keeps the body of a transfer that came whole in one block and is not synced, as it was written, for
    // takeBody: the caller then need not read the file again.
    void setKeepBody(bool keep) { m_keepBody = keep; }
    // That body, once (empty when none was kept).
    QByteArray takeBody() { return std::exchange(m_body, QByteArray()); }

signals:
    // The answer's headers have come: the size it announced, -1 when none (or compressed).
    void headersReceived(qint64 expected);
    void progress(qint64 received, qint64 total);
    void finished(bool ok);

private:
    void onReadyRead();
    void readBody(bool all);
    void handOver();
    FileWriter &writer();
    void onReplyFinished();
    void onWriterFinished();
    void checkRate();
    bool pastBound(qint64 bytes);
    QString tooLargeFailure();
    void finish(bool ok, const QString &failure = QString());

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QFile> m_part; // the body, beside the local path (plus ".part") until it is whole
    std::unique_ptr<FileWriter> m_writer;
    QByteArray m_block; // what has come since the last block handed to the writer
    int m_filled = 0;
    bool m_writing = false; // the whole body has come: the writer finishes the file
    QString m_localPath;
    bool m_durable = true;
    bool m_inPlace = false;
    bool m_keepBody = false;
    QByteArray m_body; // kept for takeBody
    QTimer m_inactivity;
    qint64 m_inactivityMs = kInactivityTimeoutMs;
    QElapsedTimer m_activity; // since the last sign of the server
    QTimer m_rate;
    int m_rateIntervalMs = 1000;
    QElapsedTimer m_started;
    int m_graceMs = kGraceMs;
    qint64 m_minimumRate = kMinimumRate;
    qint64 m_maxBytes = -1;
    bool m_diskFull = false;
    bool m_tooLarge = false;
    qint64 m_received = 0;
    qint64 m_expected = -1;
    bool m_headersSeen = false;
    bool m_finished = true;
    bool m_succeeded = false;
    QString m_failure;
    QString m_contentType;
};

// How a download ended, as the run needs it.
struct DownloadResult {
    bool ok = false;
    QString failure;       // why it failed, in French; empty after a success
    QString contentType;   // the Content-Type the server gave a success, as sent
    bool tooLarge = false; // it passed maxBytes
    qint64 diskFull = -1;  // the disk had no room left: the bytes the file needed (announced or received)
};

// Fetches the address into localPath, running the event loop until the transfer ends so that the window
// stays live. durable: as Downloader::setDurable.
DownloadResult downloadToFile(const QString &address, const QString &localPath,
                              QNetworkAccessManager *network, qint64 maxBytes, bool durable = true);

// The download of an enclosure: fetches the address into localPath as downloadToFile does. True when the
// whole body of a 2xx answer was written to localPath, and contentType (when given) holds the Content-Type
// the server gave it; otherwise failure (when given) says why.
bool URLDownloadToFile(const QString &address, const QString &localPath,
                       QNetworkAccessManager *network = nullptr, qint64 maxBytes = -1,
                       QString *failure = nullptr, QString *contentType = nullptr);
