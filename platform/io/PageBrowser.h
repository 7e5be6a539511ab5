#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
struct _xmlDoc;

// A web page loaded by address, as the item page capture uses it: never shown, no script run. The page is
// fetched with redirects followed and decoded with its charset (HTTP header, else <meta>, else UTF-8 when
// valid, else windows-1252); an HTTP or network error leaves the page empty. Addresses may also be file://
// URLs or local paths.
class PageBrowser : public QObject {
    Q_OBJECT
public:
    explicit PageBrowser(QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~PageBrowser() override;

    // Starts loading the page (a load in progress is abandoned) and returns at once.
    void Navigate(const QString &address);
    // 0 before the first page, 1 while loading, 4 once complete, well or badly.
    int ReadyState() const { return m_readyState; }
    // The page's own source text inside its root element; empty when nothing was loaded.
    QString innerHTML() const;
    // Why the last Navigate gave no page, in French (HTTP status, network error); empty otherwise.
    QString loadFailure() const { return m_loadFailure; }
    // Every element of the page in document order, root first: its text as displayed.
    QStringList allInnerText() const;
    // Takes these bytes as the page (ReadyState 4 after). contentTypeCharset is the charset named by the
    // HTTP header, if any.
    void setHtml(const QByteArray &bytes, const QByteArray &contentTypeCharset = {});
    // The bytes of the page's body received so far (loading) or kept (complete). The page is decoded and
    // parsed only when its text is first asked for, so that a page waiting to be read weighs no more.
    qint64 bytesHeld() const;

signals:
    // A Navigate has ended, well or badly.
    void completed();
    // Bytes of the body have arrived: received in all so far.
    void progress(qint64 received);

private:
    struct DocDeleter {
        void operator()(_xmlDoc *doc) const;
    };

    void clearPage();
    void abandonLoad();
    void onReadyRead();
    void onReplyFinished();
    const QString &text() const;
    _xmlDoc *document() const;

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    qint64 m_received = 0;
    QByteArray m_body; // the body received so far, while loading
    bool m_tooLarge = false;
    int m_readyState = 0;
    QString m_loadFailure;
    QByteArray m_bytes;
    QByteArray m_charset;
    mutable std::optional<QString> m_text;
    mutable std::optional<QString> m_innerHtml;
    mutable std::unique_ptr<_xmlDoc, DocDeleter> m_doc;
    mutable bool m_parsed = false;
    mutable std::optional<QStringList> m_allInnerText;
};
