#pragma once

#include <QString>

// The texts of the local site's pages, line by line.
namespace sitepages {

QString premiereLigneSommaire();
QString ligneSommaire(const QString &sRepertoire, const QString &nom);
QString derniereLigneSommaire();

QString premiereLigneIndex(const QString &nom);
// An item's line of its feed's index page. numeroPage is the item number when the item got a local page, else
// 0; avecEnclosure: the feed downloads enclosures and the item has one, whose local name (possibly empty) is
// linked.
QString ligneItem(int numeroPage, const QString &sTitre, const QString &sDescription, bool avecEnclosure,
                  const QString &nomEnclosure);
QString derniereLigneIndex();

// The line of the index page under which its archived items are listed.
QString ligneArticlesPrecedents();
// An archived item's line: as ligneItem, its page and enclosure under `dossier` (its folder in archives/,
// ending with '/'), then the date it was first seen.
QString ligneArchive(const QString &dossier, const QString &nomPage, const QString &sTitre,
                     const QString &sDescription, bool avecEnclosure, const QString &nomEnclosure,
                     const QString &vuLe);
// The summary page's line on what the archives hold: their items and their size.
QString ligneArchivesSommaire(qint64 nombre, const QString &taille);

// The name of an item's local page: its number, then ".html".
QString nomPageItem(int iNbItem);

} // namespace sitepages
