#pragma once

#include <QList>
#include <QString>

struct _xmlNode;

// One attribute of an element: its name as written (prefix included) and its value as text.
class XmlAttribute {
public:
    XmlAttribute() = default;
    XmlAttribute(const QString &name, const QString &value) : m_name(name), m_value(value) {}

    QString nodeName() const { return m_name; }
    QString nodeTypedValue() const { return m_value; }

private:
    QString m_name;
    QString m_value;
};

// A light handle on a node of an XmlDocument; valid while that document lives and is not loaded again.
class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(_xmlNode *node) : m_node(node) {}

    // A handle on no node: what a document without such a node gives.
    bool isNull() const { return !m_node; }
    bool isElement() const;
    // The name as written, prefix included ("item", "dc:title"); "#text", "#cdata-section", "#comment"… for
    // other nodes, and the declared name of a document type.
    QString nodeName() const;
    // The same as nodeName for an element, empty for any other node.
    QString tagName() const;
    // The text content, CDATA included, without leading and trailing white space.
    QString text() const;
    // Every child node, in document order.
    QList<XmlNode> childNodes() const;
    // The element's attributes, namespace declarations included; empty for other nodes.
    QList<XmlAttribute> attributes() const;

    // The name without its prefix, and the address of its namespace (empty when it has none).
    QString localName() const;
    QString namespaceURI() const;
    // The value of the attribute of this local name in no namespace; empty when there is none.
    QString attribute(const QString &localName) const;
    // The xml:base in force on the node, those of its ancestors resolved in turn; empty when none.
    QString baseURI() const;
    // The content of the element as markup: its children serialised as XML, without the element's own tags.
    QString innerXml() const;
    // The node's parent; a null node for the root.
    XmlNode parentNode() const;
    // False only for an element of a document read leniently whose end tag never came (a document cut
    // short): what it holds may be incomplete.
    bool isComplete() const;

private:
    friend class XmlDocument;
    // What a lenient reading keeps in an element's _private until its end tag comes.
    static char s_incomplete;

    _xmlNode *m_node = nullptr;
};
