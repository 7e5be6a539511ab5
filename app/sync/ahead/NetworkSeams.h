#pragma once

#include "sync/DocumentLoader.h"
#include "sync/FileDownloader.h"
#include "sync/PageCapture.h"

#include <memory>

class ProgramFolder;
class QNetworkAccessManager;
class RunHost;

// The run's document loader, page capture and enclosure downloader on network, sharing one FetchAhead;
// fetching ahead is off when the environment variable QUILLET_FETCH_AHEAD is 0. The validators are kept in
// the folder's rss.mdb.
struct NetworkSeams {
    std::unique_ptr<DocumentLoader> loader;
    std::unique_ptr<PageCapture> capture;
    std::unique_ptr<FileDownloader> downloader;
};
NetworkSeams seamsReseau(RunHost &host, QNetworkAccessManager *network, const ProgramFolder &dossier);
