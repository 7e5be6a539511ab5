#pragma once

#include "catalogue/ImportOpml.h"

#include <QHash>
#include <QString>
#include <QStringList>

class RunHost;

// The channel titles of the feeds at these addresses, each read as "&Ajouter un RSS" reads a feed's name
// (nomDuFlux; a site's page gives the title of the feed it names, and that feed's address), by address. The
// documents are all requested at once within the bounds of the run's fetching ahead (FetchAhead: per host and
// in all) and waited for within one Timer1 interval of host, the window staying live. A feed whose document
// could not be had in time, or that has no title, is left out.
QHash<QString, FeedTitle> lireTitresDesFlux(RunHost &host, const QStringList &adresses);
