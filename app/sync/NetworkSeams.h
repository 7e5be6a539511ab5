#pragma once

#include "sync/DocumentLoader.h"
#include "sync/PageCapture.h"

#include <memory>

class ProgramFolder;
class QNetworkAccessManager;
class RunHost;

// The run's document loader and page capture on network, sharing one FetchAhead; fetching ahead is off when
// the environment variable QUILLET_FETCH_AHEAD is 0. The validators are kept in the folder's rss.mdb.
struct NetworkSeams {
    std::unique_ptr<DocumentLoader> loader;
    std::unique_ptr<PageCapture> capture;
};
NetworkSeams seamsReseau(RunHost &host, QNetworkAccessManager *network, const ProgramFolder &dossier);
