/*
 * Finds the item elements of a feed document and copies the children of one item into a FeedItem.
 * noeudsItems settles which nodes are items, matching their name in any case; lireItem then reads
 * one of them, matching its children's names exactly.
 */
#include "FeedItem.h"

#include "platform/io/XmlDocument.h"

namespace {

bool estItem(const XmlNode &node) {
    return node.nodeName().compare(QLatin1String("item"), Qt::CaseInsensitive) == 0;
}

} // namespace

FeedItem lireItem(const XmlNode &node) {
    FeedItem item;
    bool avecDescription = false;
    QString contenu;
    for (const XmlNode &child : node.childNodes()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("title"))
            item.sTitre = child.text();
        else if (tag == QLatin1String("description")) {
            item.sDescription = child.text();
            // Noted apart from the text, so that a description that is present but empty still
            // keeps content:encoded out.
            avecDescription = true;
        } else if (tag == QLatin1String("guid"))
            item.identifiant = child.text();
        else if (child.localName() == QLatin1String("encoded") &&
                 child.namespaceURI() == QLatin1String("http://purl.org/rss/1.0/modules/content/"))
            contenu = child.text();
        else if (tag == QLatin1String("link"))
            item.lien = child.text();
        else if (tag == QLatin1String("guid"))
            item.identifiant = child.text();
        else if (tag == QLatin1String("enclosure"))
            for (const XmlAttribute &attribute : child.attributes())
                if (attribute.nodeName().compare(QLatin1String("url"), Qt::CaseInsensitive) == 0)
                    item.enclosure = attribute.nodeTypedValue();
    }
    if (!avecDescription)
        item.sDescription = contenu;
    return item;
}

QList<XmlNode> noeudsItems(const XmlDocument &document) {
    QList<XmlNode> selection = document.selectNodes(QStringLiteral("//channel/*"));
    // The first query returns every child of the channels, titles included, so the whole document
    // is searched only when none of them is an item.
    if (std::none_of(selection.cbegin(), selection.cend(), estItem))
        selection = document.selectNodes(QStringLiteral("//*"));
    selection.removeIf([](const XmlNode &node) { return !estItem(node); });
    return selection;
}
