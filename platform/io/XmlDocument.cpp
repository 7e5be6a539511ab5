#include "XmlDocument.h"

#include "platform/io/NetworkRequest.h"
#include "platform/io/PerHostNetworkManager.h"
#include "platform/io/TextDigest.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <memory>

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

namespace {

// Namespace declarations whose address holds '<', on the element and below (an '&' is kept by the parser as
// the reference "&#38;", which serialises as it stands).
void adressesAEchapper(xmlNodePtr node, QList<xmlNsPtr> &found) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next)
            if (ns->href && xmlStrchr(ns->href, '<'))
                found.append(ns);
        adressesAEchapper(node->children, found);
    }
}

// The bytes handed to libxml2 a piece at a time: reading from memory, it would first copy them all.
struct Lecture {
    const QByteArray &bytes;
    qsizetype position = 0;
};

int lireMorceau(void *context, char *buffer, int len) {
    Lecture &lecture = *static_cast<Lecture *>(context);
    const qsizetype n = qMin<qsizetype>(len, lecture.bytes.size() - lecture.position);
    std::memcpy(buffer, lecture.bytes.constData() + lecture.position, size_t(n));
    lecture.position += n;
    return int(n);
}

int ajouterAuTexte(void *context, const char *buffer, int len) {
    static_cast<QByteArray *>(context)->append(buffer, len);
    return len;
}

// The document as UTF-8 text, written straight into the array that keeps it. libxml2 writes namespace
// addresses without escaping them, which would give text that does not parse again; such addresses are
// escaped for the time of the dump.
QByteArray serialiser(xmlDocPtr doc, qsizetype tailleAttendue) {
    QList<xmlNsPtr> namespaces;
    adressesAEchapper(doc->children, namespaces);
    QList<const xmlChar *> originals;
    for (xmlNsPtr ns : std::as_const(namespaces)) {
        originals.append(ns->href);
        const QByteArray escaped = QByteArray(reinterpret_cast<const char *>(ns->href)).replace('<', "&lt;");
        ns->href = xmlStrdup(reinterpret_cast<const xmlChar *>(escaped.constData()));
    }
    QByteArray xml;
    // Room for the size of the source, which the text is close to: it is written without being moved as it
    // grows (a large one that grows past it is remapped by the allocator, not copied).
    xml.reserve(tailleAttendue);
    // The same output as xmlDocDumpMemoryEnc(doc, …, "UTF-8"), without a second copy of the whole text.
    if (xmlSaveCtxtPtr save = xmlSaveToIO(ajouterAuTexte, nullptr, &xml, "UTF-8", XML_SAVE_AS_XML)) {
        if (xmlSaveDoc(save, doc) < 0)
            xml.clear();
        if (xmlSaveClose(save) < 0)
            xml.clear();
    }
    for (qsizetype i = 0; i < namespaces.size(); ++i) {
        xmlFree(const_cast<xmlChar *>(namespaces[i]->href));
        namespaces[i]->href = originals[i];
    }
    return xml;
}

// What the network may hold of a body not yet read, decoded.
constexpr qint64 kTamponReponse = 1024 * 1024;

// Past this size of text, the freed nodes of a document are handed back to the system at once.
constexpr qsizetype kTailleRendue = 1024 * 1024;

// No network, no entity substitution, no external DTD: a document can reach neither a file nor an address.
// libxml2's default bounds on entity expansion and nesting depth stay in force (no XML_PARSE_HUGE).
// Errors are collected in the context rather than printed.
// Short texts (the blanks between elements) are kept inside their node rather than in a block of their own.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES | XML_PARSE_COMPACT;

// blank: the text held nothing but white space. libxml2 gives the same code when the text is blank and when
// it does not begin with an element.
QString parseReason(const xmlError *error, bool blank) {
    struct Reason {
        int code;
        const char *what;
    };
    static constexpr Reason kReasons[] = {
        {XML_ERR_DOCUMENT_EMPTY, "le document ne commence pas par un élément XML"},
        {XML_ERR_INVALID_CHAR, "caractère invalide ou codage non pris en charge"},
        {XML_ERR_INVALID_ENCODING, "caractère invalide ou codage non pris en charge"},
        {XML_ERR_UNSUPPORTED_ENCODING, "caractère invalide ou codage non pris en charge"},
        {XML_ERR_UNDECLARED_ENTITY, "entité non déclarée"},
        {XML_ERR_ENTITY_LOOP, "entités en boucle ou développées démesurément"},
        {XML_ERR_TAG_NAME_MISMATCH, "balise fermante qui ne correspond pas à la balise ouvrante"},
        {XML_ERR_TAG_NOT_FINISHED, "document incomplet"},
        {XML_ERR_RESERVED_XML_NAME, "déclaration XML ailleurs qu'au tout début du document"},
        {XML_ERR_DOCUMENT_END, "contenu après la fin de l'élément racine"},
    };
    const int code = error ? error->code : XML_ERR_INTERNAL_ERROR;
    if (code == XML_ERR_DOCUMENT_EMPTY && blank)
        return QStringLiteral("Le document est vide.");
    QString what = QStringLiteral("document XML mal formé");
    for (const Reason &reason : kReasons)
        if (reason.code == code)
            what = QString::fromUtf8(reason.what);
    if (!error)
        return QStringLiteral("Erreur d'analyse : %1.").arg(what);
    return QStringLiteral("Erreur d'analyse à la ligne %1, colonne %2 : %3.")
        .arg(error->line)
        .arg(error->int2)
        .arg(what);
}

// An element whose name as written is exactly `channel`: no prefix, whatever its default namespace.
bool isChannel(const xmlNode *node) {
    return node && node->type == XML_ELEMENT_NODE && !(node->ns && node->ns->prefix) &&
           xmlStrEqual(node->name, BAD_CAST "channel");
}

// The node after node in document order, entering only the document and elements: an entity reference's
// content belongs to its declaration, and walking it could multiply the work.
xmlNode *nextNode(xmlNode *node, const xmlNode *root) {
    if ((node == root || node->type == XML_ELEMENT_NODE) && node->children)
        return node->children;
    for (; node != root; node = node->parent)
        if (node->next)
            return node->next;
    return nullptr;
}

xmlNode *nextElement(xmlNode *node, const xmlNode *root) {
    do
        node = nextNode(node, root);
    while (node && node->type != XML_ELEMENT_NODE);
    return node;
}

// The lenient reading.

// Windows-1252's characters for the bytes 0x80 to 0x9F; 0 where it has none.
constexpr char16_t kWindows1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The length of the well-formed UTF-8 sequence at i (no overlong form, no surrogate, nothing past
// U+10FFFF), 0 when there is none there; its code point in *code.
int sequenceUtf8(const uchar *p, qsizetype i, qsizetype n, char32_t *code) {
    const uchar c = p[i];
    int length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (c < 0x80) {
        *code = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2, value = c & 0x1F, minimum = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, value = c & 0x0F, minimum = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, value = c & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > n)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((p[i + k] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (p[i + k] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}

// One byte read as Windows-1252: the five bytes it leaves undefined are dropped.
void ajouterWindows1252(QString &text, uchar octet) {
    if (octet < 0x80 || octet > 0x9F)
        text.append(QChar(char16_t(octet)));
    else if (const char16_t mapped = kWindows1252[octet - 0x80])
        text.append(QChar(mapped));
}

// UTF-8 where the bytes are UTF-8, Windows-1252 for every byte that is not (what browsers and feed readers
// make of a document whose bytes do not match its encoding, or that declares none).
QString decoderMixte(QByteArrayView bytes) {
    const uchar *p = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    QString text;
    text.reserve(n);
    for (qsizetype i = 0; i < n;) {
        char32_t code = 0;
        if (const int length = sequenceUtf8(p, i, n, &code)) {
            if (code < 0x10000) {
                text.append(QChar(char16_t(code)));
            } else {
                const char32_t units[1] = {code};
                text.append(QString::fromUcs4(units, 1));
            }
            i += length;
            continue;
        }
        ajouterWindows1252(text, p[i++]);
    }
    return text;
}

// The encoding named by the XML declaration at the start of text, in lower case; empty when none.
QByteArray encodageDeclare(QByteArrayView text) {
    if (!text.startsWith("<?xml"))
        return QByteArray();
    const qsizetype fin = text.first(qMin<qsizetype>(text.size(), 512)).indexOf("?>");
    if (fin < 0)
        return QByteArray();
    // Not shared between calls: documents are read on several threads at once.
    const QRegularExpression declaration(QStringLiteral("encoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
    const QRegularExpressionMatch match = declaration.match(QString::fromLatin1(text.first(fin)));
    return match.hasMatch() ? match.captured(1).toLatin1().toLower() : QByteArray();
}

// The text of a document read leniently: an encoding it does not follow read as UTF-8 mixed with
// Windows-1252, no byte-order mark or blank before its first markup.
QString texteTolere(QByteArrayView bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                            : QStringConverter::Utf16BE);
        return QString(decoder.decode(bytes.sliced(2)));
    }
    qsizetype debut = 0;
    while (true) {
        if (bytes.sliced(debut).startsWith("\xEF\xBB\xBF"))
            debut += 3;
        else if (debut < bytes.size() && QByteArrayView(" \t\r\n\f\v").contains(bytes[debut]))
            ++debut;
        else
            break;
    }
    bytes = bytes.sliced(debut);
    const QByteArray encodage = encodageDeclare(bytes);
    // Latin-1 and ASCII are read as Windows-1252, as browsers read them: what else would be control
    // characters.
    if (encodage == "iso-8859-1" || encodage == "latin1" || encodage == "us-ascii" ||
        encodage == "windows-1252") {
        QString text;
        text.reserve(bytes.size());
        for (const char c : bytes)
            ajouterWindows1252(text, uchar(c));
        return text;
    }
    if (!encodage.isEmpty() && encodage != "utf-8" && encodage != "utf8") {
        QStringDecoder decoder(encodage.constData());
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    return decoderMixte(bytes);
}

// A character XML 1.0 allows.
bool caractereXml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool caractereDeNom(QChar c) {
    return c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' || c == u':';
}

// The document's text made well-formed at the level of characters: characters XML forbids dropped, and so
// are references to them; HTML's named entities as their characters (those the document declares itself and
// XML's own stay references); a lone '&' escaped. CDATA sections and comments are left as written.
QByteArray caracteresTolere(const QString &text) {
    QSet<QString> declarees;
    if (text.contains(QLatin1String("<!ENTITY"))) {
        const QRegularExpression entite(QStringLiteral("<!ENTITY\\s+([^\\s%]+)"));
        for (QRegularExpressionMatchIterator it = entite.globalMatch(text); it.hasNext();)
            declarees.insert(it.next().captured(1));
    }
    QString out;
    out.reserve(text.size() + text.size() / 16);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text.at(i);
        // Sections read as they stand, up to their end.
        const auto section = [&](QLatin1String ouverture, QLatin1String fermeture) {
            if (!QStringView(text).mid(i).startsWith(ouverture))
                return false;
            const qsizetype fin = text.indexOf(fermeture, i + ouverture.size());
            const qsizetype jusqua = fin < 0 ? n : fin + fermeture.size();
            for (qsizetype k = i; k < jusqua; ++k) {
                const char16_t u = text.at(k).unicode();
                if (u >= 0x20 || u == 0x9 || u == 0xA || u == 0xD)
                    if (u != 0xFFFE && u != 0xFFFF)
                        out.append(text.at(k));
            }
            i = jusqua;
            return true;
        };
        if (c == u'<' && (section(QLatin1String("<![CDATA["), QLatin1String("]]>")) ||
                          section(QLatin1String("<!--"), QLatin1String("-->"))))
            continue;
        if (c.isSurrogate()) {
            if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                out.append(c);
                out.append(text.at(i + 1));
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        if (!caractereXml(c.unicode())) {
            ++i;
            continue;
        }
        if (c != u'&') {
            out.append(c);
            ++i;
            continue;
        }
        qsizetype fin = i + 1;
        if (fin < n && text.at(fin) == u'#') {
            const bool hexa = fin + 1 < n && (text.at(fin + 1) == u'x' || text.at(fin + 1) == u'X');
            qsizetype chiffres = fin + (hexa ? 2 : 1);
            qsizetype k = chiffres;
            while (k < n && k - chiffres < 10 &&
                   (hexa ? isxdigit(text.at(k).unicode() < 0x80 ? text.at(k).toLatin1() : 'g')
                         : text.at(k).isDigit() && text.at(k).unicode() < 0x80))
                ++k;
            if (k > chiffres && k < n && text.at(k) == u';') {
                bool ok = false;
                const qulonglong code = text.mid(chiffres, k - chiffres).toULongLong(&ok, hexa ? 16 : 10);
                if (ok && code <= 0x10FFFF && caractereXml(char32_t(code)))
                    out.append(QStringView(text).mid(i, k + 1 - i));
                i = k + 1;
                continue;
            }
        } else {
            while (fin < n && fin - i <= 32 && caractereDeNom(text.at(fin)))
                ++fin;
            if (fin > i + 1 && fin < n && text.at(fin) == u';') {
                const QString nom = text.mid(i + 1, fin - i - 1);
                static const QSet<QString> predefinies{QStringLiteral("amp"), QStringLiteral("lt"),
                                                       QStringLiteral("gt"), QStringLiteral("quot"),
                                                       QStringLiteral("apos")};
                if (predefinies.contains(nom) || declarees.contains(nom)) {
                    out.append(QStringView(text).mid(i, fin + 1 - i));
                    i = fin + 1;
                    continue;
                }
                const QByteArray latin = nom.toUtf8();
                if (const htmlEntityDesc *html =
                        htmlEntityLookup(reinterpret_cast<const xmlChar *>(latin.constData()))) {
                    const char32_t units[1] = {char32_t(html->value)};
                    out.append(QString::fromUcs4(units, 1));
                    i = fin + 1;
                    continue;
                }
            }
        }
        out.append(QLatin1String("&amp;"));
        ++i;
    }
    return out.toUtf8();
}

// Each element of a lenient reading is marked when it starts (the parser's _private is the mark) and
// unmarked when its end tag comes: those still marked at the end were cut off.
void debutElementTolere(void *context, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri,
                        int nbNamespaces, const xmlChar **namespaces, int nbAttributes, int nbDefaulted,
                        const xmlChar **attributes) {
    xmlSAX2StartElementNs(context, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                          nbDefaulted, attributes);
    const auto parser = static_cast<xmlParserCtxtPtr>(context);
    if (parser->node)
        parser->node->_private = parser->_private;
}

void finElementTolere(void *context, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri) {
    const auto parser = static_cast<xmlParserCtxtPtr>(context);
    if (parser->node)
        parser->node->_private = nullptr;
    xmlSAX2EndElementNs(context, localname, prefix, uri);
}

// What may be a JSON document: its first character other than a blank or a byte-order mark is '{'.
bool ouvreCommeJson(const QByteArray &bytes) {
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return i < bytes.size() && bytes[i] == '{';
}

} // namespace

XmlDocument::XmlDocument(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_network(network) {
    // libxml2 sets up its shared tables once, on this thread, before any parse on the thread pool.
    static const bool pret = (xmlInitParser(), true);
    Q_UNUSED(pret)
}

XmlDocument::~XmlDocument() {
    reset();
}

void XmlDocument::reset() {
    if (m_reply) {
        // Aborting emits finished: disconnect first so that nothing is parsed or signalled.
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // A parse under way goes on alone; what it gives is dropped.
    delete std::exchange(m_parsing, nullptr);
    if (m_doc) {
        xmlFreeDoc(m_doc);
        m_doc = nullptr;
    }
    m_channelChildren.clear();
    m_body.clear();
    m_bodyTooLarge = false;
    m_xml.clear();
    m_digest.clear();
    m_parseError = XmlParseError();
    m_leniencyReason.clear();
    m_served.clear();
    m_readyState = 0;
    ++m_loadNumber;
    m_conditional = false;
    m_ifNoneMatch.clear();
    m_ifModifiedSince.clear();
    m_etag.clear();
    m_lastModified.clear();
    m_notModified = false;
    m_loadFailure.clear();
    m_noNetwork = false;
}

void XmlDocument::load(const QString &address) {
    reset();
    startLoad(address);
}

void XmlDocument::loadConditional(const QString &address, const QByteArray &etag,
                                  const QByteArray &lastModified) {
    reset();
    m_conditional = !etag.isEmpty() || !lastModified.isEmpty();
    m_ifNoneMatch = etag;
    m_ifModifiedSince = lastModified;
    startLoad(address);
}

void XmlDocument::startLoad(const QString &address) {
    m_readyState = 1;
    if (address.isEmpty())
        return fail(EmptyAddress, QStringLiteral("L'adresse est vide."));
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        if (!url.isValid() || url.host().isEmpty())
            return fail(InvalidAddress, QStringLiteral("L'adresse n'est pas valide."));
        return startRequest(url);
    }
    if (scheme == u"file") {
        if (!url.isValid() || url.toLocalFile().isEmpty())
            return fail(InvalidAddress, QStringLiteral("L'adresse n'est pas valide."));
        return loadFile(url.toLocalFile());
    }
    if (!scheme.isEmpty())
        return fail(UnknownScheme,
                    QStringLiteral("Le protocole « %1 » n'est pas pris en charge.").arg(url.scheme()));
    loadFile(address);
}

bool XmlDocument::loadXml(const QByteArray &bytes) {
    reset();
    QByteArray copy = bytes;
    const bool parsed = parse(copy, &m_parseError);
    keepServed();
    finishLater();
    return parsed;
}

void XmlDocument::loadFile(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists())
        return fail(FileNotFound, QStringLiteral("Le fichier est introuvable."));
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return fail(FileUnreadable, QStringLiteral("Le fichier ne peut pas être lu."));
    if (file.size() > MaxDocumentSize)
        return fail(DocumentTooLarge, QStringLiteral("Le document dépasse la taille maximale de 64 Mo."));
    QByteArray bytes = file.read(MaxDocumentSize + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(FileUnreadable, QStringLiteral("Le fichier ne peut pas être lu."));
    parse(bytes, &m_parseError);
    keepServed();
    finishLater();
}

void XmlDocument::startRequest(const QUrl &url) {
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request = requeteVers(url);
    // Through a manager of its own when the run's manager offers one: documents are asked for many at a time,
    // and a server whose headers never end holds the thread of the manager it is reached through.
    request.setAttribute(PerHostNetworkManager::kOwnManager, true);
    if (m_conditional) {
        if (!m_ifNoneMatch.isEmpty())
            request.setRawHeader("If-None-Match", m_ifNoneMatch);
        if (!m_ifModifiedSince.isEmpty())
            request.setRawHeader("If-Modified-Since", m_ifModifiedSince);
    }
    m_reply = m_network->get(request);
    // A bounded buffer holds the network back while the body is read: a compressed body is then inflated
    // only as far as it is read, and reading stops at the bound.
    m_reply->setReadBufferSize(kTamponReponse);
    connect(m_reply, &QNetworkReply::readyRead, this, &XmlDocument::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &XmlDocument::onFinished);
}

void XmlDocument::onReadyRead() {
    const qint64 available = m_reply->bytesAvailable();
    // A body whose announced length is past the bound is refused before it is read (unless it is encoded:
    // the length is then the encoded one).
    const bool annonceTropGrand =
        m_body.isEmpty() && m_reply->rawHeader("Content-Encoding").isEmpty() &&
        m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > MaxDocumentSize;
    if (annonceTropGrand || m_body.size() + available > MaxDocumentSize) {
        m_bodyTooLarge = true;
        m_body.clear();
        m_reply->abort();
        return;
    }
    // Room for the whole announced body at once, so that a large body is read in place without being moved
    // as it grows (only a hint: a compressed body is larger once inflated).
    if (m_body.isEmpty()) {
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > 0 && announced <= MaxDocumentSize)
            m_body.reserve(announced);
    }
    const qsizetype before = m_body.size();
    m_body.resize(before + available);
    m_body.resize(before + qMax<qint64>(0, m_reply->read(m_body.data() + before, available)));
}

void XmlDocument::onFinished() {
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 304 && m_conditional && !m_bodyTooLarge && reply->error() == QNetworkReply::NoError) {
        m_etag = reply->rawHeader("ETag");
        m_lastModified = reply->rawHeader("Last-Modified");
        m_notModified = true;
        m_body.clear();
        return finishNow();
    }
    // A document that cannot be had this time is not an immediate failure: errorCode stays 0.
    m_loadFailure = raisonEchec(*reply);
    m_noNetwork = sansReseau(*reply);
    if (m_bodyTooLarge || m_body.size() + reply->bytesAvailable() > MaxDocumentSize)
        m_loadFailure = QStringLiteral("le document dépasse la taille maximale de 64 Mo");
    else if (m_loadFailure.isEmpty() && (status < 200 || status >= 300))
        m_loadFailure = QStringLiteral("réponse HTTP %1 sans document").arg(status);
    if (m_loadFailure.isEmpty()) {
        m_body.append(reply->readAll());
        if (parseInBackground())
            return parseLater(m_body, reply->rawHeader("ETag"), reply->rawHeader("Last-Modified"));
        XmlParseError parseFailure;
        if (parse(m_body, &parseFailure)) {
            m_etag = reply->rawHeader("ETag");
            m_lastModified = reply->rawHeader("Last-Modified");
        } else {
            m_loadFailure = parseFailure.reason;
        }
    }
    m_body.clear();
    finishNow();
}

namespace {

// Reads again bytes that did not parse, as feed readers do, with the same safeties (no network, no entity
// substitution, no DTD, libxml2's bounds on depth); they are kept as served. Bytes that open like a JSON
// document are kept as they are for a reader of that format.
bool lireTolere(QByteArray &bytes, void *marqueIncomplet, XmlReading &lu) {
    if (ouvreCommeJson(bytes)) {
        lu.served = std::move(bytes);
        bytes = QByteArray();
        return false;
    }
    const QByteArray texte = caracteresTolere(texteTolere(bytes));
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) {
        bytes.clear();
        return false;
    }
    context->sax->startElementNs = debutElementTolere;
    context->sax->endElementNs = finElementTolere;
    context->_private = marqueIncomplet;
    xmlDocPtr doc = xmlCtxtReadMemory(context, texte.constData(), int(texte.size()), nullptr, "UTF-8",
                                      kParseOptions | XML_PARSE_RECOVER);
    xmlFreeParserCtxt(context);
    if (!doc || !xmlDocGetRootElement(doc)) {
        if (doc)
            xmlFreeDoc(doc);
        bytes.clear();
        return false;
    }
    lu.doc = doc;
    lu.xml = std::move(bytes);
    bytes = QByteArray();
    lu.leniencyReason = lu.error.reason;
    lu.error = XmlParseError();
    return true;
}

// Parses the bytes, then lets them go before the tree is written out as text, so that a large document is
// never held three times over. Touches nothing but its arguments: it runs on any thread. marqueIncomplet:
// what marks the elements of a lenient reading whose end never came.
bool lireDocument(QByteArray &bytes, bool lenient, void *marqueIncomplet, XmlReading &lu) {
    const bool parsed = [&] {
        if (bytes.size() > XmlDocument::MaxDocumentSize) {
            bytes.clear();
            lu.error = {XmlDocument::DocumentTooLarge,
                        QStringLiteral("Le document dépasse la taille maximale de 64 Mo.")};
            return false;
        }
        xmlParserCtxtPtr context = xmlNewParserCtxt();
        if (!context) {
            bytes.clear();
            lu.error = {XML_ERR_NO_MEMORY, QStringLiteral("Mémoire insuffisante pour lire le document.")};
            return false;
        }
        const bool blank = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r';
        });
        Lecture lecture{bytes};
        xmlDocPtr doc =
            xmlCtxtReadIO(context, lireMorceau, nullptr, &lecture, nullptr, nullptr, kParseOptions);
        const qsizetype taille = bytes.size();
        if (!doc) {
            const xmlError *last = xmlCtxtGetLastError(context);
            lu.error = {last && last->code ? last->code : XML_ERR_INTERNAL_ERROR, parseReason(last, blank)};
            xmlFreeParserCtxt(context);
            if (blank || !lenient) {
                bytes.clear();
                return false;
            }
            return lireTolere(bytes, marqueIncomplet, lu);
        }
        bytes.clear();
        xmlFreeParserCtxt(context);
        lu.xml = serialiser(doc, taille + 4096);
        lu.doc = doc;
        return true;
    }();
    // The children of the channels, which a feed's reader asks for first, are found here too: walking a large
    // tree takes a while.
    if (lu.doc) {
        xmlNode *root = reinterpret_cast<xmlNode *>(lu.doc);
        for (xmlNode *node = nextElement(root, root); node; node = nextElement(node, root))
            if (isChannel(node->parent))
                lu.channelChildren.append(node);
    }
    // The text's digest is made here too: a large one takes as long as a good part of the parse.
    const QByteArray &texte = lu.xml.isEmpty() ? lu.served : lu.xml;
    if (!texte.isEmpty())
        lu.digest = TextDigest::hex(texte);
    return parsed;
}

// Whether network documents are parsed on the thread pool; QUILLET_WORKERS=0 turns it off.
bool &enArrierePlan() {
    static bool actif = qEnvironmentVariable("QUILLET_WORKERS") != QLatin1String("0");
    return actif;
}

} // namespace

XmlReading::~XmlReading() {
    if (doc)
        xmlFreeDoc(doc);
}

bool XmlDocument::parseInBackground() {
    return enArrierePlan();
}

void XmlDocument::setParseInBackground(bool background) {
    enArrierePlan() = background;
}

// Parses now, on the calling thread.
bool XmlDocument::parse(QByteArray &bytes, XmlParseError *error) {
    XmlReading lu;
    const bool parsed = lireDocument(bytes, m_lenient, &XmlNode::s_incomplete, lu);
    *error = lu.error;
    adopt(lu);
    return parsed;
}

void XmlDocument::adopt(XmlReading &lu) {
    m_doc = std::exchange(lu.doc, nullptr);
    m_xml = std::move(lu.xml);
    m_leniencyReason = std::move(lu.leniencyReason);
    m_served = std::move(lu.served);
    m_digest = std::move(lu.digest);
    m_channelChildren = std::move(lu.channelChildren);
}

// The body is parsed on the thread pool; the document stays loading (readyState 3) until the result is
// taken back here, on the document's own thread, where completed is emitted as for any other load.
void XmlDocument::parseLater(QByteArray &bytes, const QByteArray &etag, const QByteArray &lastModified) {
    m_readyState = 3;
    auto lu = std::make_shared<XmlReading>();
    lu->bytes = std::move(bytes);
    bytes = QByteArray();
    auto promesse = std::make_shared<QPromise<void>>();
    m_parsing = new QFutureWatcher<void>(this);
    connect(m_parsing, &QFutureWatcherBase::finished, this, [this, lu, etag, lastModified] {
        m_parsing->deleteLater();
        m_parsing = nullptr;
        if (lu->parsed) {
            m_etag = etag;
            m_lastModified = lastModified;
        } else {
            m_loadFailure = lu->error.reason;
        }
        adopt(*lu);
        finishNow();
    });
    m_parsing->setFuture(promesse->future());
    const bool lenient = m_lenient;
    QThreadPool::globalInstance()->start([lu, promesse, lenient] {
        promesse->start();
        lu->parsed = lireDocument(lu->bytes, lenient, &XmlNode::s_incomplete, *lu);
        promesse->finish();
    });
}

// Bytes kept for another format's reader are no failure of the load: why XML could not read them is told
// as a background load tells it.
void XmlDocument::keepServed() {
    if (m_served.isEmpty())
        return;
    m_loadFailure = m_parseError.reason;
    m_parseError = XmlParseError();
}

void XmlDocument::fail(int code, const QString &reason) {
    m_parseError = {code, reason};
    finishLater();
}

void XmlDocument::finishNow() {
    m_readyState = 4;
    emit completed();
}

// The caller has not had the chance to connect to completed yet when the load ends inside load(); a later
// load cancels the signal.
void XmlDocument::finishLater() {
    m_readyState = 4;
    const quint64 load = m_loadNumber;
    QMetaObject::invokeMethod(
        this,
        [this, load] {
            if (load == m_loadNumber)
                emit completed();
        },
        Qt::QueuedConnection);
}

void XmlDocument::freeNodes() {
    if (!m_doc)
        return;
    xmlDocPtr doc = std::exchange(m_doc, nullptr);
    m_channelChildren.clear();
    // The nodes of a large document were many small blocks: their pages go back to the system instead of
    // staying with the process, free but counted, while the text is stored. Those of a small one are reused
    // by the next document, and trimming walks the whole heap: not worth it each time. Freeing and trimming
    // a large tree take a while: that is done on the thread pool, where nothing else reaches the tree.
    if (m_xml.size() < kTailleRendue || !parseInBackground()) {
        xmlFreeDoc(doc);
        if (m_xml.size() >= kTailleRendue)
            malloc_trim(0);
        return;
    }
    auto promesse = std::make_shared<QPromise<void>>();
    promesse->start();
    if (!m_freeing)
        m_freeing = new QFutureWatcher<void>(this);
    m_freeing->setFuture(promesse->future());
    QThreadPool::globalInstance()->start([doc, promesse] {
        xmlFreeDoc(doc);
        malloc_trim(0);
        promesse->finish();
    });
}

bool XmlDocument::freeingNodes() const {
    return m_freeing && !m_freeing->isFinished();
}

XmlNode XmlDocument::documentElement() const {
    return XmlNode(m_doc ? xmlDocGetRootElement(m_doc) : nullptr);
}

XmlNode XmlDocument::doctype() const {
    return XmlNode(m_doc ? reinterpret_cast<xmlNode *>(xmlGetIntSubset(m_doc)) : nullptr);
}

QList<XmlNode> XmlDocument::selectNodes(const QString &path) const {
    QList<XmlNode> nodes;
    const bool everyElement = path == u"//*";
    if (!m_doc || (!everyElement && path != u"//channel/*"))
        return nodes;
    if (!everyElement) {
        nodes.reserve(m_channelChildren.size());
        for (_xmlNode *node : m_channelChildren)
            nodes.append(XmlNode(node));
        return nodes;
    }
    xmlNode *root = reinterpret_cast<xmlNode *>(m_doc);
    for (xmlNode *node = nextElement(root, root); node; node = nextElement(node, root))
        if (everyElement || isChannel(node->parent))
            nodes.append(XmlNode(node));
    return nodes;
}
