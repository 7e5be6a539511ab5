#include "ConsoleHost.h"

#include "catalogue/CatalogueStore.h"
#include "console/StallMeter.h"
#include "platform/io/Error.h"
#include "program/ProgramFolder.h"
#include "sync/Synchroniser.h"

#include <QCoreApplication>
#include <QDir>

ConsoleHost::ConsoleHost(const QString &limit, int entries, std::FILE *out, std::FILE *err)
    : m_limit(limit), m_entries(entries), m_out(out), m_err(err) {
    m_timer1.setInterval(10000);
    QObject::connect(&m_timer1, &QTimer::timeout, &m_timer1, &QTimer::stop);
}

void ConsoleHost::setPanel(int panel, const QString &text) {
    QString &current = m_panels[panel - 1];
    if (current == text)
        return;
    current = text;
    std::fprintf(m_out, "[%d] %s\n", panel, text.toLocal8Bit().constData());
    std::fflush(m_out);
}

void ConsoleHost::erreur(const QString &title, const QString &text) {
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    std::fprintf(m_err, "%s : %s\n", title.toLocal8Bit().constData(), line.toLocal8Bit().constData());
    std::fflush(m_err);
}

void ConsoleHost::traiterEvenements() {
    QCoreApplication::processEvents();
}

void ConsoleHost::attendreEvenement() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int synchroniserSansFenetre(const ProgramFolder &dossier) {
    CatalogueStore catalogue;
    int entries = 0;
    try {
        catalogue.ouvrir(dossier);
        entries = int(catalogue.nomsFlux().size());
    } catch (const Error &error) {
        std::fprintf(stderr, "ERREUR : %s\n", error.description.toLocal8Bit().constData());
        return 2;
    }
    ConsoleHost host(dossier.limiteEnregistree().value_or(QStringLiteral("10")), entries);
    // With QUILLET_STALL_REPORT=1, the longest stall of the event loop is printed when the run ends.
    const StallMeter stallMeter;
    switch (Synchroniser(host, catalogue, dossier).synchroniser()) {
    case Synchroniser::Fin::Normale:
        return 0;
    default:
        return 1;
    }
}
