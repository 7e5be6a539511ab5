#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QFile;
class QSaveFile;

// Fetches an address into a file while the event loop runs. The body is streamed into a temporary file beside
// the local path and renamed over it only when the whole body has arrived with an HTTP 2xx answer. A failed,
// cut, stopped or aborted transfer removes the temporary file and leaves the local path as it was (an older
// file there stays untouched), so a partial file is never seen under the local path.
class Downloader : public QObject {
    Q_OBJECT
public:
    // A transfer fails once nothing has been received for this long.
    static constexpr int kInactivityTimeoutMs = 60'000;

    explicit Downloader(QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~Downloader() override;

    // Starts the transfer and returns at once; finished() follows, never from within start(). maxBytes >= 0
    // stops the transfer with failure as soon as more bytes than that are announced or have arrived. A
    // transfer still running is aborted first.
    void start(const QString &address, const QString &localPath, qint64 maxBytes = -1);
    // Stops the transfer in progress with failure (finished(false) is emitted at once).
    void abort();
    bool isFinished() const { return m_finished; }
    bool succeeded() const { return m_succeeded; }
    // Why the last transfer failed, in French; empty after a success.
    QString failure() const { return m_failure; }
    // The Content-Type the server gave the last transfer that succeeded, as sent; empty when it gave none.
    QString contentType() const { return m_contentType; }
    qint64 bytesReceived() const { return m_received; }
    // Shortens the no-data limit (tests).
    void setInactivityTimeout(int milliseconds) { m_inactivity.setInterval(milliseconds); }
    // Whether the file is forced to the disk before it is put in place (the default); without, many small
    // files that a crash may lose at no cost are not each waited for.
    void setDurable(bool durable) { m_durable = durable; }

signals:
    void progress(qint64 received, qint64 total);
    void finished(bool ok);

private:
    void onReadyRead();
    void onReplyFinished();
    void finish(bool ok, const QString &failure = QString());

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<QFile> m_part; // when not durable: the body, beside the local path until it is whole
    QString m_localPath;
    bool m_durable = true;
    QTimer m_inactivity;
    qint64 m_maxBytes = -1;
    qint64 m_received = 0;
    bool m_finished = true;
    bool m_succeeded = false;
    QString m_failure;
    QString m_contentType;
};

// The download of an enclosure: fetches the address into localPath, running the event loop until the transfer
// ends so that the window stays live. True when the whole body of a 2xx answer was written to localPath, and
// contentType (when given) holds the Content-Type the server gave it; otherwise failure (when given) says
// why.
bool URLDownloadToFile(const QString &address, const QString &localPath,
                       QNetworkAccessManager *network = nullptr, qint64 maxBytes = -1,
                       QString *failure = nullptr, QString *contentType = nullptr);
