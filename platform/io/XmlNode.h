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

private:
    _xmlNode *m_node = nullptr;
};
