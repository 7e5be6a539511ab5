#pragma once

#include <QList>
#include <QString>

class XmlDocument;
class XmlNode;

// What the run reads of one item of a feed document.
struct FeedItem {
    QString sTitre;
    QString sDescription;
    QString lien;        // the item's link, empty when none
    QString enclosure;   // the url of its enclosure, empty when none
    QString identifiant; // the item's identity as the feed gives it (RSS guid, Atom id, JSON Feed id), empty
                         // when none
};

// The item elements of a feed document in document order: the item children of the channel elements, or, when
// there are none, every element named item wherever it stands (name in any case).
QList<XmlNode> noeudsItems(const XmlDocument &document);
// What the run reads of an RSS item element: its children are read by their exact name; when a name occurs
// more than once the last one counts. An item without a description takes its content:encoded as one.
FeedItem lireItem(const XmlNode &node);
