#include "HtmlReading.h"

#include "platform/io/HtmlWalker.h"

#include <QStringList>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

namespace htmlreading {

namespace {

constexpr int kOptions = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;

// The first <base href> and the first feed named by a <link> of the page's head, in the page's tree: the
// reading stops at its body. An element met after the root element has ended joins the root in the tree,
// unless the document's first node is a comment, a processing instruction or a document type (wherever it
// stands): then it stands beside the root and the reading stops there too.
class HeadReader : public HtmlWalker {
public:
    explicit HeadReader(const QByteArray &page) : HtmlWalker(page, page, {0, page.size()}, Reading::Page) {}

    void run() { walk(); }

    QString base;
    QString found;

private:
    static QString attribute(const xmlChar **atts, QByteArrayView name) {
        for (const xmlChar **att = atts; att && att[0]; att += 2) {
            if (name.compare(reinterpret_cast<const char *>(att[0]), Qt::CaseInsensitive) == 0)
                return QString::fromUtf8(reinterpret_cast<const char *>(att[1])).trimmed();
        }
        return QString();
    }

    void comment() override { m_rootFirst = m_rootFirst && m_rootSeen; }
    void processingInstruction() override { m_rootFirst = m_rootFirst && m_rootSeen; }
    void documentType() override { m_rootFirst = false; }

    void startElement(const QByteArray &name, const xmlChar **atts) override {
        static const QStringList types{QStringLiteral("application/rss+xml"),
                                       QStringLiteral("application/atom+xml"),
                                       QStringLiteral("application/feed+json")};
        if (parserDepth() == 1) {
            if (m_rootSeen && !m_rootFirst) {
                stop();
                return;
            }
            m_rootSeen = true;
        }
        if (name == "body") {
            stop();
        } else if (name == "base" && base.isEmpty()) {
            base = attribute(atts, "href");
        } else if (name == "link" && found.isEmpty()) {
            const QStringList rel = attribute(atts, "rel").toLower().split(u' ', Qt::SkipEmptyParts);
            const QString href = attribute(atts, "href");
            if (rel.contains(QStringLiteral("alternate")) &&
                types.contains(attribute(atts, "type").toLower()) && !href.isEmpty())
                found = href;
        }
    }

    bool m_rootSeen = false;
    bool m_rootFirst = true;
};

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
    // The page's base is its first <base href>, wherever it stands in the head.
    HeadReader head(page);
    head.run();
    if (head.found.isEmpty())
        return QString();
    return address.resolved(QUrl(head.base)).resolved(QUrl(head.found)).toString();
}

} // namespace htmlreading
