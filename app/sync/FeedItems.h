#pragma once

#include <QList>
#include <QString>

class XmlDocument;

// What the run reads of one item of a feed document.
struct ItemRSS {
    QString sTitre;
    QString sDescription;
    QString lien;      // the item's link, empty when none
    QString enclosure; // the url of its enclosure, empty when none
};

// The items of a feed document in document order: the item children of the channel elements, or, when there
// are none, every element named item wherever it stands (name in any case). Children are read by their exact
// name; when a name occurs more than once the last one counts.
QList<ItemRSS> lireItems(const XmlDocument &document);
