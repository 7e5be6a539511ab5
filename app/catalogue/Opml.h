#pragma once

#include "catalogue/CatalogueStore.h"

#include <QDateTime>
#include <QList>
#include <QString>

class QIODevice;

// An outline of an OPML file that stands for a feed; an outline that only holds other outlines is a folder
// and gives none.
struct OpmlOutline {
    // Its title, else its text, as written; empty when both are empty or blank.
    QString nom;
    // Its xmlUrl as written, not trimmed; empty when it has none.
    QString adresse;
    // The days its past items are kept (the attribute joursPasses of the program's own namespace,
    // kEspaceOpml): 0 when absent or not a whole number from 1 to 3650.
    int jours = 0;
};

// The namespace of the program's own attributes in OPML files.
extern const QString kEspaceOpml;

// What reading an OPML file gave: its feed outlines in document order, or why it could not be read.
struct OpmlReading {
    // The file as the messages name it.
    QString fichier;
    QList<OpmlOutline> outlines;
    // In French, naming the file (and the line, for an XML error); empty when the file was read.
    QString erreur;
};

// Reads the OPML file (1.0 or 2.0, in any encoding its XML declaration or byte-order mark gives) at chemin,
// "-" for the standard input, with the parser limits of feeds: no network, no entity, no DTD loaded, at
// most XmlDocument::MaxDocumentSize bytes. A file that declares a document type is refused, since that is
// where entities are declared and OPML has none. Outlines are taken at any depth, folders flattened.
// fichier names the file in the messages.
OpmlReading lireOpml(const QString &chemin, const QString &fichier);
// The same from an open device.
OpmlReading lireOpml(QIODevice &source, const QString &fichier);

// Writes the feeds as an OPML 2.0 document in UTF-8: a head with a title and dateCreated (RFC 822, in UTC),
// one outline per feed in the given order with type "rss", text and title (its name) and xmlUrl (its
// address), and for a feed that keeps its past items, joursPasses in the program's own namespace. Characters
// that XML cannot carry are left out. False when the device refused the text.
bool ecrireOpml(QIODevice &cible, const QList<FeedEntry> &flux, const QDateTime &dateCreated);

// A date as RFC 822 writes it, in UTC: "Sat, 03 Feb 2024 10:00:00 GMT".
QString dateRfc822(const QDateTime &date);
