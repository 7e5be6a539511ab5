#pragma once

#include "platform/io/FileSystem.h"

#include <QList>
#include <QSet>
#include <QString>

class RunHost;

// Rewrites the pages of a rebuilt feed's folder and adds the change in the folder's size to lSize.
// iRecupHTML 1: the lines that the two largest item pages share at their start and at their end are cut from
// every item page (index.html is left alone). Any other value: every page, index.html included, is wrapped in
// "<HTML><BODY>" ... "</BODY></HTML>" and each run of blank lines becomes one "<br />".
// `pages` names the files the run wrote as pages; any other file of the folder (a downloaded enclosure) is
// never read, rewritten or taken as a reference page, but counts in the sizes, as do the pictures of its
// folder images. Throws Error on a read or
// write error, leaving lSize as it was.
void optimiseDossier(const QString &sDossier, qint32 &lSize, qint16 iRecupHTML, const QSet<QString> &pages,
                     RunHost &host);
