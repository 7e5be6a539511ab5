/*
 * Reads a libxml2 tree and hands its contents out as Qt values. An XmlNode holds a borrowed
 * pointer into the tree, and childNodes and parentNode make further handles on the same tree.
 * Methods that return text or lists test for a null handle or an unsuitable node first and then
 * answer with an empty value. Strings that libxml2 allocates are copied into a QString before
 * xmlFree takes them back.
 */
#include "XmlNode.h"

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

namespace {

// libxml2 keeps its strings in UTF-8. A null pointer gives a null QString, so callers can pass on
// a missing value untested.
QString fromXml(const xmlChar *text) {
    return QString::fromUtf8(reinterpret_cast<const char *>(text));
}

// White space as XML defines it; a no-break space is content and stays.
bool isXmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// QString::trimmed would strip no-break spaces too. For a space, "ab" and a newline, start stops
// at 1 and end at 3, which leaves "ab"; blank text brings start up to end and gives an empty
// string.
QString trimmedXml(const QString &text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isXmlSpace(text.at(start)))
        ++start;
    while (end > start && isXmlSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString qualifiedName(const xmlChar *name, const xmlNs *ns) {
    // A default namespace has no prefix, so its elements keep the bare name.
    if (ns && ns->prefix)
        return fromXml(ns->prefix) + u':' + fromXml(name);
    return fromXml(name);
}

} // namespace

char XmlNode::s_incomplete = 0;

bool XmlNode::isElement() const {
    return m_node && m_node->type == XML_ELEMENT_NODE;
}

QString XmlNode::nodeName() const {
    if (!m_node)
        return QString();
    switch (m_node->type) {
    case XML_ELEMENT_NODE:
        return qualifiedName(m_node->name, m_node->ns);
    case XML_TEXT_NODE:
        return QStringLiteral("#text");
    case XML_CDATA_SECTION_NODE:
        return QStringLiteral("#cdata-section");
    case XML_COMMENT_NODE:
        return QStringLiteral("#comment");
    case XML_DOCUMENT_NODE:
        return QStringLiteral("#document");
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_DTD_NODE:
        return fromXml(m_node->name);
    default:
        return QString();
    }
}

QString XmlNode::tagName() const {
    return isElement() ? nodeName() : QString();
}

QString XmlNode::text() const {
    if (!m_node)
        return QString();
    // libxml2 gathers the text and CDATA of the whole subtree, without comments or processing instructions.
    xmlChar *content = xmlNodeGetContent(m_node);
    const QString text = trimmedXml(fromXml(content));
    xmlFree(content);
    return text;
}

QList<XmlNode> XmlNode::childNodes() const {
    QList<XmlNode> children;
    // An entity reference's children belong to the entity's declaration, not to the reference.
    if (!m_node || m_node->type == XML_ENTITY_REF_NODE)
        return children;
    for (xmlNode *child = m_node->children; child; child = child->next)
        children.append(XmlNode(child));
    return children;
}

QList<XmlAttribute> XmlNode::attributes() const {
    QList<XmlAttribute> result;
    if (!isElement())
        return result;
    // libxml2 keeps namespace declarations in nsDef, apart from properties, so they take a loop of
    // their own and come first in the list wherever they stood in the tag.
    for (const xmlNs *ns = m_node->nsDef; ns; ns = ns->next) {
        const QString name =
            ns->prefix ? QStringLiteral("xmlns:") + fromXml(ns->prefix) : QStringLiteral("xmlns");
        result.append(XmlAttribute(name, fromXml(ns->href)));
    }
    for (xmlAttr *attribute = m_node->properties; attribute; attribute = attribute->next) {
        // An attribute's value is held as child nodes, which this call joins into one newly
        // allocated string.
        xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNode *>(attribute));
        result.append(XmlAttribute(qualifiedName(attribute->name, attribute->ns), fromXml(value)));
        xmlFree(value);
    }
    return result;
}

QString XmlNode::localName() const {
    return isElement() ? fromXml(m_node->name) : QString();
}

QString XmlNode::namespaceURI() const {
    return isElement() && m_node->ns && m_node->ns->href ? fromXml(m_node->ns->href) : QString();
}

QString XmlNode::attribute(const QString &localName) const {
    if (!isElement())
        return QString();
    const QByteArray name = localName.toUtf8();
    // Asking for "href" does not match "xlink:href". A missing attribute comes back as null.
    xmlChar *value = xmlGetNoNsProp(m_node, reinterpret_cast<const xmlChar *>(name.constData()));
    const QString text = fromXml(value);
    xmlFree(value);
    return text;
}

QString XmlNode::baseURI() const {
    if (!m_node || !m_node->doc)
        return QString();
    xmlChar *base = xmlNodeGetBase(m_node->doc, m_node);
    const QString text = fromXml(base);
    xmlFree(base);
    return text;
}

QString XmlNode::innerXml() const {
    if (!isElement())
        return QString();
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer)
        return QString();
    // Each dump appends to the same buffer. Level 0 and format 0 add no indentation, so mixed
    // content keeps its own spacing.
    for (xmlNode *child = m_node->children; child; child = child->next)
        xmlNodeDump(buffer, m_node->doc, child, 0, 0);
    const QString text = fromXml(xmlBufferContent(buffer));
    xmlBufferFree(buffer);
    return text;
}

XmlNode XmlNode::parentNode() const {
    // The parent of the root element is the document node, which the type test turns into a null
    // handle.
    return XmlNode(m_node && m_node->parent && m_node->parent->type == XML_ELEMENT_NODE ? m_node->parent
                                                                                        : nullptr);
}

bool XmlNode::isComplete() const {
    // A null handle and nodes other than elements count as complete.
    return !isElement() || m_node->_private != &s_incomplete;
}
