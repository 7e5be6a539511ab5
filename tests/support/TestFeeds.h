#pragma once

#include <QByteArray>

// Small RSS documents for the tests of the run: a channel of items, and an item with an optional link and
// enclosure.
inline QByteArray rss(const QByteArray &title, const QByteArray &items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>" + title +
           "</title>" + items + "</channel></rss>";
}

inline QByteArray item(const QByteArray &title, const QByteArray &link = {},
                       const QByteArray &enclosure = {}) {
    QByteArray out = "<item><title>" + title + "</title><description>Au sujet de " + title + "</description>";
    if (!link.isEmpty())
        out += "<link>" + link + "</link>";
    if (!enclosure.isEmpty())
        out += "<enclosure url=\"" + enclosure + "\" type=\"audio/mpeg\"/>";
    return out + "</item>";
}
