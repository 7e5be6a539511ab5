#pragma once

#include <QString>
#include <QStringList>

// Turns a captured page into the text of the item's local page: the cut between the feed's two markers, then
// the removal of every "http://".
//
// The start marker is kept at the head of the result, the end marker and what follows it are dropped. Both
// markers are searched from the first character, case-sensitive; an empty marker stands for the start or the
// end of the text. A marker that does not occur, or an end marker whose first occurrence comes before the
// start marker's, leaves the text uncut.
QString preparerTexte(const QString &captured, const QString &debut, const QString &fin);
// Its two steps: the cut between the markers, and the removal of every "http://".
QString decouperTexte(const QString &captured, const QString &debut, const QString &fin);
QString sansHttp(QString texte);

// The text of a page gathered from the displayed text of its elements in document order: an element's text is
// appended when it is longer than what has been gathered so far.
QString texteSeulement(const QStringList &allInnerText);
