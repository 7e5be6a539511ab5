/*
 * Builds the document loader, page capture and file downloader of a run around one shared
 * FetchAhead, which stays null when the environment turns it off.
 */
#include "NetworkSeams.h"

#include "sync/NetworkFileDownloader.h"
#include "sync/ahead/BrowserPageCapture.h"
#include "sync/ahead/FetchAhead.h"
#include "sync/ahead/FetchAheadDocumentLoader.h"
#include "sync/ahead/FetchAheadFileDownloader.h"

NetworkSeams seamsReseau(RunHost &host, QNetworkAccessManager *network, const ProgramFolder &dossier) {
    std::shared_ptr<FetchAhead> fetch;
    // Only the exact value "0" turns it off; unset or empty leaves it on.
    if (qEnvironmentVariable("QUILLET_FETCH_AHEAD") != u"0")
        fetch = std::make_shared<FetchAhead>();
    NetworkSeams seams;
    seams.loader = std::make_unique<FetchAheadDocumentLoader>(network, fetch, dossier);
    seams.capture = std::make_unique<BrowserPageCapture>(host, network, fetch);
    // FetchAheadFileDownloader dereferences fetch in its constructor, so a null one must go to the
    // plain downloader.
    if (fetch)
        seams.downloader = std::make_unique<FetchAheadFileDownloader>(network, fetch, dossier);
    else
        seams.downloader = std::make_unique<NetworkFileDownloader>(network);
    return seams;
}
