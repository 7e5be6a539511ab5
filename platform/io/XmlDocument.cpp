#include "XmlDocument.h"

#include "platform/io/NetworkRequest.h"
#include "platform/io/PerHostNetworkManager.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <malloc.h>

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
    // Room for about the size of the source: the text is then written without being moved as it grows.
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
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;

// blank: the text held nothing but white space. libxml2 gives the same code when the text is blank and when
// it does not begin with an element.
QString parseReason(const xmlError *error, bool blank) {
    QString what;
    switch (error ? error->code : XML_ERR_INTERNAL_ERROR) {
    case XML_ERR_DOCUMENT_EMPTY:
        if (blank)
            return QStringLiteral("Le document est vide.");
        what = QStringLiteral("le document ne commence pas par un élément XML");
        break;
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
        what = QStringLiteral("caractère invalide ou codage non pris en charge");
        break;
    case XML_ERR_UNDECLARED_ENTITY:
        what = QStringLiteral("entité non déclarée");
        break;
    case XML_ERR_ENTITY_LOOP:
        what = QStringLiteral("entités en boucle ou développées démesurément");
        break;
    case XML_ERR_TAG_NAME_MISMATCH:
        what = QStringLiteral("balise fermante qui ne correspond pas à la balise ouvrante");
        break;
    case XML_ERR_TAG_NOT_FINISHED:
        what = QStringLiteral("document incomplet");
        break;
    case XML_ERR_RESERVED_XML_NAME:
        what = QStringLiteral("déclaration XML ailleurs qu'au tout début du document");
        break;
    case XML_ERR_DOCUMENT_END:
        what = QStringLiteral("contenu après la fin de l'élément racine");
        break;
    default:
        what = QStringLiteral("document XML mal formé");
        break;
    }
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

} // namespace

XmlDocument::XmlDocument(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_network(network) {}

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
    if (m_doc) {
        xmlFreeDoc(m_doc);
        m_doc = nullptr;
    }
    m_body.clear();
    m_bodyTooLarge = false;
    m_xml.clear();
    m_parseError = XmlParseError();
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
    if (m_body.size() + available > MaxDocumentSize) {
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

// Parses the bytes, then lets them go before the tree is written out as text, so that a large document is
// never held three times over.
bool XmlDocument::parse(QByteArray &bytes, XmlParseError *error) {
    if (bytes.size() > MaxDocumentSize) {
        bytes.clear();
        *error = {DocumentTooLarge, QStringLiteral("Le document dépasse la taille maximale de 64 Mo.")};
        return false;
    }
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) {
        bytes.clear();
        *error = {XML_ERR_NO_MEMORY, QStringLiteral("Mémoire insuffisante pour lire le document.")};
        return false;
    }
    const bool blank = std::all_of(bytes.cbegin(), bytes.cend(),
                                   [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    Lecture lecture{bytes};
    xmlDocPtr doc = xmlCtxtReadIO(context, lireMorceau, nullptr, &lecture, nullptr, nullptr, kParseOptions);
    const qsizetype taille = bytes.size();
    bytes.clear();
    if (!doc) {
        const xmlError *last = xmlCtxtGetLastError(context);
        *error = {last && last->code ? last->code : XML_ERR_INTERNAL_ERROR, parseReason(last, blank)};
        xmlFreeParserCtxt(context);
        return false;
    }
    xmlFreeParserCtxt(context);

    m_xml = serialiser(doc, taille + taille / 8 + 4096);
    m_doc = doc;
    return true;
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
    xmlFreeDoc(m_doc);
    m_doc = nullptr;
    // The nodes of a large document were many small blocks: their pages go back to the system instead of
    // staying with the process, free but counted, while the text is stored. Those of a small one are reused
    // by the next document, and trimming walks the whole heap: not worth it each time.
    if (m_xml.size() >= kTailleRendue)
        malloc_trim(0);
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
    xmlNode *root = reinterpret_cast<xmlNode *>(m_doc);
    for (xmlNode *node = nextElement(root, root); node; node = nextElement(node, root))
        if (everyElement || isChannel(node->parent))
            nodes.append(XmlNode(node));
    return nodes;
}
