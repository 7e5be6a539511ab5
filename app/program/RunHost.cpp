/*
 * Waits for the load under Timer1, then, without a time limit, while the state is still 3.
 */
#include "RunHost.h"

#include "platform/io/XmlDocument.h"

void attendreDocument(RunHost &host, const XmlDocument &document, bool stopOnQuit) {
    attendreChargement(
        host, [&document] { return document.readyState() == 4; }, stopOnQuit);
    attendreAnalyses(
        host, [&document] { return document.readyState() == 3; }, stopOnQuit);
}
