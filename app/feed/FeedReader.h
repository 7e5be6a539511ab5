#pragma once

#include "feed/FeedItem.h"
#include "platform/io/XmlNode.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QUrl>

class XmlDocument;

// The items and the name of a feed document, whatever its format: RSS 0.9x, 1.0 and 2.0, Atom 1.0 and 0.3
// (a feed element as root), JSON Feed 1.0 and 1.1 (recognised by its version, from the bytes the document
// kept when they were no XML). Items are read one at a time, when asked for; the document must outlive
// the reader and keep its nodes while items are read.
class FeedReader {
public:
    enum class Format { Aucun, Rss, Atom, Json };

    // adresse: the feed's own address, against which Atom's links are resolved.
    FeedReader(const XmlDocument &document, const QUrl &adresse);

    // Aucun when the document holds no feed: nothing loaded, a document read leniently that is no feed or
    // has no complete item, JSON that does not read or is not a JSON Feed (raison says why).
    Format format() const { return m_format; }
    QString raison() const { return m_raison; }
    // The text that stands for the document in the catalogue and in change detection: the XML document's
    // text (its bytes as served when it was read leniently), a JSON Feed's bytes as served; empty without
    // a feed.
    QByteArray contenu() const;
    // The feed's name: RSS's channel title (the last one when there are several), Atom's feed title as
    // text, JSON Feed's title; empty when it gives none.
    QString titre() const;

    qsizetype nombreItems() const;
    FeedItem item(qsizetype rang) const;
    QList<FeedItem> items() const;

private:
    FeedItem itemAtom(const XmlNode &entree) const;
    FeedItem itemJson(qsizetype rang) const;

    const XmlDocument &m_document;
    QUrl m_adresse;
    Format m_format = Format::Aucun;
    QString m_raison;
    QList<XmlNode> m_noeuds;
    QJsonArray m_itemsJson;
    QString m_titreJson;
};
