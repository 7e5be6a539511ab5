#include "ConsoleHost.h"

#include "catalogue/CatalogueStore.h"
#include "console/CommandLine.h"
#include "console/StallMeter.h"
#include "platform/io/Error.h"
#include "program/ProgramFolder.h"
#include "sync/Synchroniser.h"

#include <QCoreApplication>
#include <QDir>

ConsoleHost::ConsoleHost(const QString &limit, int entries, std::FILE *out, std::FILE *err)
    : m_limit(limit), m_entries(entries), m_out(out), m_err(err) {
    m_timer1.setInterval(kTimer1Ms);
    QObject::connect(&m_timer1, &QTimer::timeout, &m_timer1, &QTimer::stop);
}

void ConsoleHost::setPanneau(int panel, const QString &text) {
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

void ConsoleHost::rapport(const QList<FeedFailure> &nonObtenus) {
    if (nonObtenus.isEmpty())
        return;
    std::fprintf(m_err, "%s\n",
                 QStringLiteral("Flux non obtenus cette fois (%1), gardés tels quels :")
                     .arg(nonObtenus.size())
                     .toLocal8Bit()
                     .constData());
    for (const FeedFailure &echec : nonObtenus)
        std::fprintf(m_err, "  %s\n",
                     QStringLiteral("%1 (%2) : %3")
                         .arg(echec.nom, echec.adresse, echec.raison)
                         .toLocal8Bit()
                         .constData());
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
        return CommandLine::SortieUsage;
    }
    ConsoleHost host(dossier.limiteEnregistree().value_or(ProgramFolder::kLimiteInitiale), entries);
    // With QUILLET_STALL_REPORT=1, the longest stall of the event loop is printed when the run ends.
    const StallMeter stallMeter;
    Synchroniser run(host, catalogue, dossier);
    const Synchroniser::Fin fin = run.synchroniser();
    host.rapport(run.fluxNonObtenus());
    return fin == Synchroniser::Fin::Normale ? CommandLine::SortieNormale : CommandLine::SortieErreur;
}
