#pragma once

#include "platform/io/XmlNode.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

template <typename T> class QFutureWatcher;
class QNetworkAccessManager;
class QNetworkReply;
struct _xmlDoc;
struct _xmlNode;

// Why a load failed at once; errorCode 0 when it did not.
struct XmlParseError {
    int errorCode = 0;
    QString reason; // in French
};

// What parsing a document's bytes gives, made on whichever thread parsed them (XmlDocument.cpp).
struct XmlReading {
    QByteArray bytes; // the bytes to parse, let go as soon as the tree is built
    _xmlDoc *doc = nullptr;
    QByteArray xml;
    XmlParseError error;
    QString leniencyReason;
    QByteArray served;
    QByteArray digest;
    QList<_xmlNode *> channelChildren; // what selectNodes("//channel/*") gives
    bool parsed = false;
    XmlReading() = default;
    XmlReading(const XmlReading &) = delete;
    XmlReading &operator=(const XmlReading &) = delete;
    ~XmlReading();
};

// A feed document: loaded from a web address in the background or from a local file at once, parsed with
// libxml2 without network access, external entities or DTD loading, so a document cannot make the parser read
// a file or an address.
class XmlDocument : public QObject {
    Q_OBJECT
public:
    // Codes of the failures that are not parse errors; a parse error carries libxml2's own positive code.
    enum ErrorCode {
        EmptyAddress = -1,
        UnknownScheme = -2,
        InvalidAddress = -3,
        FileNotFound = -4,
        FileUnreadable = -5,
        DocumentTooLarge = -6,
    };
    // A larger document is one that cannot be had.
    static constexpr qint64 MaxDocumentSize = 64 * 1024 * 1024;

    // Without a network manager the document makes its own.
    explicit XmlDocument(QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~XmlDocument() override;

    // Returns at once. An http:// or https:// address loads in the background: a network error, an HTTP error
    // status or a body that does not parse then leaves xml empty, errorCode 0. A local path or file://
    // address is read now: missing, unreadable or not parsing sets errorCode. So do an empty address and an
    // unknown scheme.
    void load(const QString &address);
    // load() of an http(s) address with the validators of a copy held elsewhere (each sent when not empty):
    // a 304 answer completes the document with notModified set, without xml or nodes.
    void loadConditional(const QString &address, const QByteArray &etag, const QByteArray &lastModified);
    // Whether the body of a background load is parsed (and a large tree freed) on Qt's thread pool (the
    // default; QUILLET_WORKERS=0 turns it off) or on the document's thread. The document is the same either
    // way.
    static bool parseInBackground();
    static void setParseInBackground(bool background);

    // Parses the bytes now; readyState is 4 afterwards. False when they do not parse.
    bool loadXml(const QByteArray &bytes);

    const XmlParseError &parseError() const { return m_parseError; }
    // 0 before any load, 1 while loading, 3 while the bytes, all come, are parsed on the thread pool, 4 once
    // loading has ended, well or badly.
    int readyState() const { return m_readyState; }
    // The parsed document serialised as UTF-8 text, the same for the same bytes; for a document read
    // leniently, its bytes as served. Empty when nothing was loaded.
    QString xml() const { return QString::fromUtf8(m_xml); }
    // The same text in its UTF-8 bytes, without a conversion: what a large document is best compared and
    // stored as.
    const QByteArray &xmlUtf8() const { return m_xml; }
    // The TextDigest of the document's text (xmlUtf8, else servedBytes), made with the parse; empty when
    // there is no text.
    const QByteArray &textDigest() const { return m_digest; }
    // "//channel/*": the element children of every element written `channel`, whatever its namespace;
    // "//*": every element. In document order. Any other path gives an empty list.
    QList<XmlNode> selectNodes(const QString &path) const;
    // The root element; a null node when nothing was loaded.
    XmlNode documentElement() const;
    // The document type declaration (<!DOCTYPE …>, where entities are declared); a null node when the
    // document has none.
    XmlNode doctype() const;
    // The document did not parse as XML and was read again leniently (readLeniently: why, in French):
    // undeclared encoding or bytes foreign to it, HTML entities, forbidden characters, text around the root,
    // a document cut short.
    bool readLeniently() const { return !m_leniencyReason.isEmpty(); }
    // Whether bytes that do not parse are read again leniently (the default, for feeds); a document that must
    // be well-formed (an OPML file) turns it off. Kept across loads.
    void setLenient(bool lenient) { m_lenient = lenient; }
    QString leniencyReason() const { return m_leniencyReason; }
    // The bytes as served when they are no XML at all but open like a JSON document, kept for a reader of
    // that format; errorCode is then 0 and loadFailure says why XML could not read them. Empty otherwise.
    const QByteArray &servedBytes() const { return m_served; }
    // Frees the nodes of a loaded document, which may weigh several times its text: xml and the answer's
    // validators stay, selectNodes finds nothing afterwards.
    void freeNodes();
    // The nodes of a large document are still being freed on the thread pool (see freeNodes): what is
    // allocated meanwhile adds to them. An event comes when they are freed.
    bool freeingNodes() const;

    // The answer's ETag and Last-Modified headers as received; empty when it had none or no answer came.
    QByteArray etag() const { return m_etag; }
    QByteArray lastModified() const { return m_lastModified; }
    // The answer was 304 to a conditional load: the copy held elsewhere is still the document.
    bool notModified() const { return m_notModified; }
    // Why a background load ended without a document, in French (HTTP status, network error, size, parse
    // error with its line); empty while loading, after a document or a 304.
    QString loadFailure() const { return m_loadFailure; }
    // The background load failed as it does on a machine without network (see sansReseau).
    bool noNetwork() const { return m_noNetwork; }

signals:
    // Emitted once for each load, when readyState becomes 4; queued when the load ended inside load() or
    // loadXml().
    void completed();

private:
    void reset();
    void loadFile(const QString &path);
    void startRequest(const QUrl &url);
    void startLoad(const QString &address);
    void onReadyRead();
    void onFinished();
    bool parse(QByteArray &bytes, XmlParseError *error);
    void parseLater(QByteArray &bytes, const QByteArray &etag, const QByteArray &lastModified);
    void adopt(XmlReading &reading);
    void keepServed();
    void fail(int code, const QString &reason);
    void finishNow();
    void finishLater();

    QNetworkAccessManager *m_network;
    QNetworkReply *m_reply = nullptr;
    QByteArray m_body;
    bool m_bodyTooLarge = false;
    _xmlDoc *m_doc = nullptr;
    QFutureWatcher<void> *m_parsing = nullptr; // the parse under way on the thread pool
    QFutureWatcher<void> *m_freeing = nullptr; // the nodes being freed there
    QByteArray m_xml;
    QByteArray m_digest;
    QList<_xmlNode *> m_channelChildren;
    XmlParseError m_parseError;
    bool m_lenient = true;
    QString m_leniencyReason;
    QByteArray m_served;
    int m_readyState = 0;
    quint64 m_loadNumber = 0; // a queued completed of an earlier load is dropped
    // Conditional load: the validators sent.
    bool m_conditional = false;
    QByteArray m_ifNoneMatch;
    QByteArray m_ifModifiedSince;
    // The answer's validators.
    QByteArray m_etag;
    QByteArray m_lastModified;
    bool m_notModified = false;
    QString m_loadFailure;
    bool m_noNetwork = false;
};
