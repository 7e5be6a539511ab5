/*
 * Waits for a document in two stages, keeps the worker switch, and wakes the event loop from other
 * threads.
 */
#include "RunHost.h"

#include "platform/io/XmlDocument.h"

#include <QCoreApplication>

void attendreDocument(RunHost &host, const XmlDocument &document, bool stopOnQuit) {
    attendreChargement(
        host, [&document] { return document.readyState() == 4; }, stopOnQuit);
    // Reached at state 3 when Timer1 ran out mid-parse; this wait has no time limit.
    attendreAnalyses(
        host, [&document] { return document.readyState() == 3; }, stopOnQuit);
}

namespace {

bool &aPart() {
    // Read once, at first use; unset differs from "0", so workers are on.
    static bool actif = qEnvironmentVariable("QUILLET_WORKERS") != QLatin1String("0");
    return actif;
}

} // namespace

bool travailAPart() {
    return aPart();
}

void setTravailAPart(bool actif) {
    aPart() = actif;
}

void reveillerBoucle() {
    // The empty queued call just posts an event, ending a blocked wait.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [] {}, Qt::QueuedConnection);
}
