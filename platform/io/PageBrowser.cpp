/*
 * Loads one page over the network, or takes its bytes directly, and answers with its text, its
 * tree, its inner HTML and the displayed text of its elements. Navigate() starts a reply,
 * onReadyRead() gathers the body within a size bound, and onReplyFinished() hands it to setHtml()
 * and emits completed(). The accessors derive their results on first use, the tree from the
 * decoded text, and keep them until clearPage() drops them together with the bytes. A non-null
 * m_reply means a load is under way, and most of the ordering in the load methods protects that
 * pointer.
 */
#include "PageBrowser.h"

#include "platform/io/NetworkRequest.h"
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <cstring>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <utility>

namespace {

// A page larger than this is not read: it is taken as a page that cannot be had.
constexpr qint64 kMaxPageBytes = 64 * 1024 * 1024;
// What the network may hold of a page not yet read, decoded.
constexpr qint64 kReadBufferBytes = 1024 * 1024;
// How far into the page a <meta> naming the charset is looked for.
constexpr qsizetype kMetaScanBytes = 64 * 1024;

// ---- Charset
// -------------------------------------------------------------------------------------------------

// The label as a decoder name; browsers read the Latin-1 labels as windows-1252.
QByteArray decoderLabel(QByteArray label) {
    label = label.trimmed().toLower();
    if (label == "iso-8859-1" || label == "iso8859-1" || label == "latin1" || label == "l1" ||
        label == "us-ascii" || label == "ascii" || label == "iso_8859-1" || label == "cp819" ||
        label == "ibm819")
        return "windows-1252";
    return label;
}

// Takes UTF-8 out of text/html; charset="UTF-8", and is empty when the header names no charset.
// Latin-1 maps each byte to one character, so the conversion for the search cannot fail.
QByteArray charsetParameter(const QByteArray &contentType) {
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*[\"']?\\s*([^\\s\"';,]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charset.match(QString::fromLatin1(contentType));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// The pattern accepts charset anywhere inside the tag, so it finds both a charset attribute and
// the one within the content of an http-equiv declaration. The first match wins.
QByteArray metaCharset(const QByteArray &bytes) {
    static const QRegularExpression meta(
        QStringLiteral("<meta\\b[^>]*?charset\\s*=\\s*[\"']?\\s*([^\\s\"';>/]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = meta.match(QString::fromLatin1(bytes.left(kMetaScanBytes)));
    if (!match.hasMatch())
        return QByteArray();
    const QByteArray label = match.captured(1).toLatin1().toLower();
    // A page that declares UTF-16 in ASCII text is not UTF-16: browsers read it as UTF-8.
    return label.startsWith("utf-16") ? QByteArray("utf-8") : label;
}

// Empty when the label is missing or no decoder knows it, which lets decodePage() try its next
// source. Bytes that do not fit the charset do not make it fail.
std::optional<QString> decodeWith(const QByteArray &bytes, const QByteArray &label) {
    if (label.isEmpty())
        return std::nullopt;
    QStringDecoder decoder(decoderLabel(label).constData());
    if (!decoder.isValid())
        return std::nullopt;
    return QString(decoder(bytes));
}

// Tries the sources from the strongest to the weakest: a byte order mark, the charset of the HTTP
// header, the page's <meta>, then the bytes themselves.
QString decodePage(const QByteArray &bytes, const QByteArray &headerCharset) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return *decodeWith(bytes, "utf-8");
    if (bytes.startsWith("\xFF\xFE"))
        return *decodeWith(bytes, "utf-16le");
    if (bytes.startsWith("\xFE\xFF"))
        return *decodeWith(bytes, "utf-16be");
    if (auto text = decodeWith(bytes, headerCharset))
        return *text;
    if (auto text = decodeWith(bytes, metaCharset(bytes)))
        return *text;
    // Without a usable label, the text is taken as UTF-8 only if the bytes decode without an
    // error, which text in a single-byte charset with accents rarely does.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return *decodeWith(bytes, "windows-1252");
}

// ---- The page's own text inside its root element
// -------------------------------------------------------------

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isHtmlSpace(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r') || c == QLatin1Char('\f');
}

// The position of the ">" that ends the tag whose attributes start at from; quoted attribute values may hold
// ">".
qsizetype endOfTag(const QString &text, qsizetype from) {
    // A quote opens a value only when the last character other than a blank was '='. A stray
    // apostrophe, as in <p it's>, therefore does not hide the '>' after it.
    QChar quote;
    QChar previous;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if ((c == QLatin1Char('"') || c == QLatin1Char('\'')) && previous == QLatin1Char('=')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i;
        }
        if (!isHtmlSpace(c))
            previous = c;
    }
    return -1;
}

// The start of the last "</html" end tag at or after from, or -1.
qsizetype lastRootEndTag(const QString &text, qsizetype from) {
    // Searches backwards from the end, each time from just before the last hit.
    qsizetype at = text.size();
    while ((at = text.lastIndexOf(QLatin1String("</html"), at - 1, Qt::CaseInsensitive)) >= from) {
        const qsizetype after = at + 6;
        // The name must end right after its six characters "</html", so a longer name such as
        // "</htmlx" is passed over.
        if (after == text.size() || isHtmlSpace(text[after]) || text[after] == QLatin1Char('>'))
            return at;
        // Going on from 0 would pass -1, which lastIndexOf() takes as the last character, and the
        // search would start over.
        if (at == 0)
            break;
    }
    return -1;
}

// The source text between the root <html> start tag and its end tag, or nothing when the page has no such
// tag. Comments, declarations and the content of raw-text elements are skipped while the start tag is looked
// for.
std::optional<QString> innerHtmlFromSource(const QString &text) {
    // Any construct left open before the root tag is found gives nothing, and innerHTML() then
    // falls back on the parsed tree.
    static const QStringList rawText = {"script", "style",   "textarea", "title",    "xmp",
                                        "iframe", "noembed", "noframes", "noscript", "plaintext"};
    qsizetype i = 0;
    while ((i = text.indexOf(QLatin1Char('<'), i)) >= 0) {
        const QStringView rest = QStringView(text).mid(i);
        if (rest.startsWith(u"<!--")) {
            const qsizetype end = text.indexOf(QLatin1String("-->"), i + 4);
            if (end < 0)
                return std::nullopt;
            i = end + 3;
            continue;
        }
        if (rest.startsWith(u"<!") || rest.startsWith(u"<?") || rest.startsWith(u"</")) {
            const qsizetype end = text.indexOf(QLatin1Char('>'), i + 2);
            if (end < 0)
                return std::nullopt;
            i = end + 1;
            continue;
        }
        // A '<' not followed by a letter is plain text, as in "a < b".
        if (rest.size() < 2 || !isAsciiLetter(rest[1])) {
            ++i;
            continue;
        }
        qsizetype nameEnd = i + 1;
        while (nameEnd < text.size() && !isHtmlSpace(text[nameEnd]) && text[nameEnd] != QLatin1Char('/') &&
               text[nameEnd] != QLatin1Char('>'))
            ++nameEnd;
        const QString name = text.mid(i + 1, nameEnd - i - 1).toLower();
        const qsizetype tagEnd = endOfTag(text, nameEnd);
        if (tagEnd < 0)
            return std::nullopt;
        if (name == QLatin1String("html")) {
            // The last end tag counts, so an earlier "</html>" stays part of the content; without
            // one the content runs to the end of the text.
            const qsizetype start = tagEnd + 1;
            qsizetype end = lastRootEndTag(text, start);
            if (end < 0)
                end = text.size();
            return text.mid(start, end - start);
        }
        // Jumps to the element's own end tag, so that an <html> written inside a script's string
        // is not taken for the root. The end tag itself is skipped on the next turn.
        if (rawText.contains(name)) {
            const qsizetype close = text.indexOf(QLatin1String("</") + name, tagEnd + 1, Qt::CaseInsensitive);
            if (close < 0)
                return std::nullopt;
            i = close;
            continue;
        }
        i = tagEnd + 1;
    }
    return std::nullopt;
}

// The children of the parsed root element, serialised: used for a page that writes no root tag of its own.
QString serialisedRootChildren(xmlDocPtr doc) {
    // A page that is just <p>a</p> gives <body><p>a</p></body>, as the parser supplies the
    // elements left out.
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root)
        return QString();
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    if (!out)
        return QString();
    for (xmlNodePtr child = root->children; child; child = child->next)
        htmlNodeDumpFormatOutput(out, doc, child, "UTF-8", 0);
    // Copied before the buffer is closed, since closing frees its content.
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(xmlOutputBufferGetContent(out)),
                                           static_cast<qsizetype>(xmlOutputBufferGetSize(out)));
    xmlOutputBufferClose(out);
    return html;
}

// ---- Displayed text
// --------------------------------------------------------------------------------------------

bool nameIn(const xmlNode *node, std::initializer_list<const char *> names) {
    // An exact comparison is enough, because libxml2's HTML parser stores the names of HTML
    // elements in lower case.
    const char *name = reinterpret_cast<const char *>(node->name);
    for (const char *candidate : names) {
        if (std::strcmp(name, candidate) == 0)
            return true;
    }
    return false;
}

// Elements whose content a browser does not display.
bool isHidden(const xmlNode *element) {
    // The hidden attribute counts by its presence: hidden="false" hides the element too.
    return nameIn(element, {"head", "title", "meta", "link", "base", "script", "style", "noscript",
                            "template", "iframe", "noembed", "noframes", "textarea", "param"}) ||
           xmlHasProp(const_cast<xmlNode *>(element), BAD_CAST "hidden") != nullptr;
}

bool isBlock(const xmlNode *element) {
    // The cells td and th are left out on purpose of the list's use: DisplayedText parts them with
    // tabs, not line breaks.
    return nameIn(element,
                  {"html",       "body",    "address", "article", "aside", "blockquote", "center", "caption",
                   "dd",         "details", "dialog",  "dir",     "div",   "dl",         "dt",     "fieldset",
                   "figcaption", "figure",  "footer",  "form",    "h1",    "h2",         "h3",     "h4",
                   "h5",         "h6",      "header",  "hgroup",  "hr",    "legend",     "li",     "listing",
                   "main",       "menu",    "nav",     "ol",      "p",     "plaintext",  "pre",    "section",
                   "summary",    "table",   "tr",      "ul",      "xmp"});
}

bool keepsWhiteSpace(const xmlNode *element) {
    return nameIn(element, {"pre", "listing", "xmp", "plaintext"});
}

bool isCell(const xmlNode *node) {
    return node->type == XML_ELEMENT_NODE && nameIn(node, {"td", "th"});
}

// Gathers displayed text: runs of white space folded to one blank, none at the start or end of a line; blocks
// asking for line breaks around them, the largest request between two texts winning.
class DisplayedText {
public:
    // preDepth counts the white-space-keeping ancestors outside the element, which enter() will
    // not see.
    explicit DisplayedText(int preDepth) : m_preDepth(preDepth) {}

    // Must be paired with leave() for the same element, or m_preDepth stays wrong for the text
    // that follows.
    void enter(const xmlNode *node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            text(QString::fromUtf8(reinterpret_cast<const char *>(node->content)));
            return;
        }
        if (node->type != XML_ELEMENT_NODE)
            return;
        if (keepsWhiteSpace(node))
            ++m_preDepth;
        if (nameIn(node, {"br"}))
            literal(QLatin1Char('\n'));
        if (isCell(node)) {
            // A tab goes before a cell only when an earlier cell stands in the same row: a row of
            // a, b and c gives "a\tb\tc", with no tab at its start.
            for (const xmlNode *before = node->prev; before; before = before->prev) {
                if (isCell(before)) {
                    literal(QLatin1Char('\t'));
                    break;
                }
            }
        }
        // A paragraph asks for two breaks, which leaves an empty line; other blocks ask for one.
        // Paragraphs a and b give "a\n\nb", two div elements "a\nb".
        if (isBlock(node))
            breaks(nameIn(node, {"p"}) ? 2 : 1);
    }

    void leave(const xmlNode *node) {
        if (node->type != XML_ELEMENT_NODE)
            return;
        if (isBlock(node))
            breaks(nameIn(node, {"p"}) ? 2 : 1);
        if (keepsWhiteSpace(node))
            --m_preDepth;
    }

    // Breaks and a blank still pending are left out, so closing blocks add nothing at the end.
    QString result() const { return m_out; }

private:
    // A tab counts as a line start, so that a cell's text does not begin with a blank.
    bool atLineStart() const {
        return m_out.isEmpty() || m_out.endsWith(QLatin1Char('\n')) || m_out.endsWith(QLatin1Char('\t'));
    }

    // Before the first text the request is dropped, not written, so the result does not open with
    // empty lines.
    void flushBreaks() {
        if (m_pendingBreaks > 0 && !m_out.isEmpty())
            m_out += QString(m_pendingBreaks, QLatin1Char('\n'));
        m_pendingBreaks = 0;
    }

    void text(const QString &content) {
        for (qsizetype i = 0; i < content.size(); ++i) {
            const QChar c = content[i];
            // White space is kept here, except that "\r\n" and a lone '\r' each become one '\n'.
            // No folded blank can be waiting: the elements that keep white space are blocks too,
            // and breaks() cleared it on entry.
            if (m_preDepth > 0) {
                if (c == QLatin1Char('\r') && i + 1 < content.size() && content[i + 1] == QLatin1Char('\n'))
                    continue;
                flushBreaks();
                m_out += c == QLatin1Char('\r') ? QLatin1Char('\n') : c;
            } else if (isHtmlSpace(c)) {
                // Only remembered, and written once a visible character follows: "a  \n b" gives
                // "a b".
                if (m_pendingBreaks == 0 && !atLineStart())
                    m_pendingSpace = true;
            } else {
                flushBreaks();
                if (m_pendingSpace)
                    m_out += QLatin1Char(' ');
                m_pendingSpace = false;
                m_out += c;
            }
        }
    }

    // Drops a waiting blank, which would otherwise end the line or the cell, and writes the breaks
    // due before the character.
    void literal(QChar c) {
        m_pendingSpace = false;
        flushBreaks();
        m_out += c;
    }

    void breaks(int count) {
        m_pendingSpace = false;
        // The largest request wins instead of adding up: the end of one paragraph and the start of
        // the next make two breaks, not four.
        m_pendingBreaks = qMax(m_pendingBreaks, count);
    }

    QString m_out;
    int m_preDepth;
    // Line breaks asked for since the last character, written only when another one comes.
    int m_pendingBreaks = 0;
    bool m_pendingSpace = false;
};

// The displayed text of an element, its descendants' included; empty when the element or an ancestor is
// hidden.
QString innerText(const xmlNode *element) {
    int preDepth = 0;
    // Looks upwards first, since a hidden ancestor hides the element as well. The element itself
    // is not counted in preDepth because enter() adds it.
    for (const xmlNode *up = element; up && up->type == XML_ELEMENT_NODE; up = up->parent) {
        if (isHidden(up))
            return QString();
        if (up != element && keepsWhiteSpace(up))
            ++preDepth;
    }
    DisplayedText gathered(preDepth);
    const xmlNode *node = element;
    // Walks the subtree by its links instead of by recursion, so deep nesting takes no call stack.
    // A hidden descendant is neither entered nor left, and its children are passed over.
    while (node) {
        const bool isElement = node->type == XML_ELEMENT_NODE;
        const bool hidden = isElement && node != element && isHidden(node);
        if (!hidden)
            gathered.enter(node);
        if (isElement && !hidden && node->children) {
            node = node->children;
            continue;
        }
        // Climbs while there is no next sibling, leaving each element whose content is finished.
        // The test for element comes before the step to a sibling, so the walk does not run out of
        // the subtree.
        while (node) {
            if (node->type == XML_ELEMENT_NODE && (node == element || !isHidden(node)))
                gathered.leave(node);
            if (node == element)
                return gathered.result();
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
        }
    }
    return gathered.result();
}

} // namespace

void PageBrowser::DocDeleter::operator()(_xmlDoc *doc) const {
    xmlFreeDoc(doc);
}

// A manager made here is a child of the browser and goes with it; one passed in is used without
// taking ownership.
PageBrowser::PageBrowser(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_network(network ? network : new QNetworkAccessManager(this)) {}

PageBrowser::~PageBrowser() {
    // The reply belongs to the manager, which may outlive the browser.
    abandonLoad();
}

// Drops the load under way without emitting completed(). m_reply is cleared and the signals are
// cut before abort(), which emits finished() at once and would otherwise lead into
// onReplyFinished().
void PageBrowser::abandonLoad() {
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    m_body.clear();
}

// The cached results go with the bytes they came from. m_parsed has to fall with m_doc, or
// document() would return null for the next page.
void PageBrowser::clearPage() {
    m_bytes.clear();
    m_charset.clear();
    m_text.reset();
    m_innerHtml.reset();
    m_doc.reset();
    m_parsed = false;
    m_allInnerText.reset();
}

// The old page is gone as soon as the new load starts. m_readyState stays 1 until
// onReplyFinished() or setHtml() sets it to 4.
void PageBrowser::Navigate(const QString &address) {
    abandonLoad();
    clearPage();
    m_loadFailure.clear();
    m_received = 0;
    m_readyState = 1;

    m_body.clear();
    m_tooLarge = false;
    m_reply = m_network->get(requeteVers(address));
    // A bounded buffer holds the network back while the body is read as it comes: a compressed body is
    // inflated only as far as it is read, and reading stops at the page's bound.
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &PageBrowser::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &PageBrowser::onReplyFinished);
}

void PageBrowser::onReadyRead() {
    if (!m_reply || m_tooLarge)
        return;
    const QByteArray chunk = m_reply->readAll();
    // Tested before the chunk is added, so m_body never exceeds the bound; a page of exactly 64
    // MiB is still accepted.
    if (m_body.size() + chunk.size() > kMaxPageBytes) {
        // Set before abort(), which runs onReplyFinished() from within: the flag makes that report
        // the size instead of a cancelled request. m_reply may be null afterwards, hence the
        // return.
        m_tooLarge = true;
        m_body.clear();
        m_reply->abort();
        return;
    }
    m_body += chunk;
    if (!chunk.isEmpty()) {
        m_received = m_body.size();
        emit progress(m_received);
    }
}

void PageBrowser::onReplyFinished() {
    if (!m_reply)
        return;
    // Takes what is left in the reply's buffer, for which no further readyRead() may come.
    onReadyRead();
    QNetworkReply *reply = m_reply;
    // Cleared before setHtml(), whose abandonLoad() would otherwise abort the reply whose header
    // is still being read.
    m_reply = nullptr;
    // The last read may abort the reply or emit progress() to a slot that drops the load; with
    // m_reply null there is nothing left to report.
    if (!reply)
        return;
    reply->deleteLater();
    QString failure = raisonEchec(*reply);
    // Replaces the text of the aborted request; 67108864 >> 20 gives 64.
    if (m_tooLarge)
        failure = QStringLiteral("la page dépasse la taille maximale de %1 Mo").arg(kMaxPageBytes >> 20);
    QByteArray body = std::exchange(m_body, {});
    if (failure.isEmpty())
        setHtml(body, charsetParameter(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()));
    m_loadFailure = failure;
    m_received = 0;
    m_readyState = 4;
    // Emitted last, when the page, the failure and the state are all set, so a slot can read them
    // or start another load.
    emit completed();
}

// Replaces the page and ends any load, without a signal. Bytes over the bound leave an empty page
// in state 4. The charset given ranks where that of an HTTP header does, below a byte order mark.
void PageBrowser::setHtml(const QByteArray &bytes, const QByteArray &contentTypeCharset) {
    abandonLoad();
    clearPage();
    m_readyState = 4;
    if (bytes.size() > kMaxPageBytes)
        return;
    m_bytes = bytes;
    m_charset = contentTypeCharset;
}

qint64 PageBrowser::bytesHeld() const {
    return m_reply ? m_received : m_bytes.size();
}

// The reference refers to the cached text and holds until the page is cleared.
const QString &PageBrowser::text() const {
    if (!m_text)
        m_text = m_bytes.isEmpty() ? QString() : decodePage(m_bytes, m_charset);
    return *m_text;
}

_xmlDoc *PageBrowser::document() const {
    if (!m_parsed) {
        // Kept apart from m_doc, so that an empty page or a failed parse is not tried again at
        // each call. The tree stays owned by m_doc.
        m_parsed = true;
        if (!m_bytes.isEmpty()) {
            const QByteArray utf8 = text().toUtf8();
            // The text is UTF-8 by now, so the charset the page declares must be ignored or it
            // would be decoded twice. The size fits an int: 64 MiB with each byte grown to three
            // makes 192 MiB.
            m_doc.reset(htmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                       HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                           HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC));
        }
    }
    return m_doc.get();
}

QString PageBrowser::innerHTML() const {
    if (!m_innerHtml) {
        // The source is preferred because it keeps the page as written, where the tree shows it as
        // the parser repaired it.
        if (auto inner = innerHtmlFromSource(text()))
            m_innerHtml = *inner;
        else
            m_innerHtml = serialisedRootChildren(document());
    }
    return *m_innerHtml;
}

// One entry per element, hidden ones included as empty strings, so an index matches the element's
// place in the document. For <div>a<p>b</p></div> the html, body and div entries are each "a\n\nb"
// and that of p is "b".
QStringList PageBrowser::allInnerText() const {
    if (m_allInnerText)
        return *m_allInnerText;
    QStringList texts;
    // Every element in document order: children before the following siblings.
    const xmlDoc *doc = document();
    const xmlNode *node = doc ? doc->children : nullptr;
    while (node) {
        if (node->type == XML_ELEMENT_NODE)
            texts.append(innerText(node));
        if (node->children && node->type == XML_ELEMENT_NODE) {
            node = node->children;
            continue;
        }
        // Climbs to the nearest ancestor with a next sibling and stops below the document node,
        // which ends the walk.
        while (node && !node->next)
            node = node->parent && node->parent->type != XML_DOCUMENT_NODE &&
                           node->parent->type != XML_HTML_DOCUMENT_NODE
                       ? node->parent
                       : nullptr;
        if (node)
            node = node->next;
    }
    m_allInnerText = texts;
    return texts;
}
