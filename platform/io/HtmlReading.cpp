#include "HtmlReading.h"

#include <QStringList>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

namespace htmlreading {

namespace {

constexpr int kOptions = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;

QString attribute(xmlNode *node, const char *name) {
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(value)).trimmed();
    xmlFree(value);
    return text;
}

bool named(const xmlNode *node, const char *name) {
    return node->type == XML_ELEMENT_NODE &&
           xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar *>(name)) == 0;
}

// The element after node in document order, below root.
xmlNode *nextElement(xmlNode *node, const xmlNode *root) {
    do {
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
        } else {
            while (node != root && !node->next)
                node = node->parent;
            if (node == root)
                return nullptr;
            node = node->next;
        }
    } while (node->type != XML_ELEMENT_NODE);
    return node;
}

} // namespace

QString text(const QString &html) {
    if (!html.contains(u'<') && !html.contains(u'&'))
        return html;
    // A wrapper of its own, so that the text is read as the content of a body whatever it begins with.
    const QByteArray bytes =
        QByteArrayLiteral("<html><body>") + html.toUtf8() + QByteArrayLiteral("</body></html>");
    htmlDocPtr doc = htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8", kOptions);
    if (!doc)
        return html;
    QString result;
    if (xmlNode *root = xmlDocGetRootElement(doc)) {
        xmlChar *content = xmlNodeGetContent(root);
        result = QString::fromUtf8(reinterpret_cast<const char *>(content));
        xmlFree(content);
    }
    xmlFreeDoc(doc);
    return result;
}

QString feedLink(const QByteArray &page, const QUrl &address) {
    static const QStringList types{QStringLiteral("application/rss+xml"),
                                   QStringLiteral("application/atom+xml"),
                                   QStringLiteral("application/feed+json")};
    htmlDocPtr doc = htmlReadMemory(page.constData(), int(qMin<qsizetype>(page.size(), INT_MAX)), nullptr,
                                    nullptr, kOptions);
    if (!doc)
        return QString();
    // The page's base is its first <base href>, wherever it stands in the head.
    QString base;
    QString found;
    xmlNode *root = xmlDocGetRootElement(doc);
    for (xmlNode *node = root; node; node = nextElement(node, root)) {
        // Only the head names the page's feeds.
        if (named(node, "body"))
            break;
        if (named(node, "base") && base.isEmpty()) {
            base = attribute(node, "href");
        } else if (named(node, "link") && found.isEmpty()) {
            const QStringList rel = attribute(node, "rel").toLower().split(u' ', Qt::SkipEmptyParts);
            const QString href = attribute(node, "href");
            if (rel.contains(QStringLiteral("alternate")) &&
                types.contains(attribute(node, "type").toLower()) && !href.isEmpty())
                found = href;
        }
    }
    xmlFreeDoc(doc);
    if (found.isEmpty())
        return QString();
    return address.resolved(QUrl(base)).resolved(QUrl(found)).toString();
}

} // namespace htmlreading
