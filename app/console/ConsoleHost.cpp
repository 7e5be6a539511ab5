/*
 * Runs a synchronisation from the console and turns what the run reports into output lines and an
 * exit status. The run pushes panel texts through setPanneau, while the status line pulls its
 * figures from the function given to suivre, so nothing is drawn before that call. Drawing and
 * erasing share m_ligneAffichee: whole lines go through ecrire, which erases the status line
 * first, and Qt's log messages are routed through ecrireAuDessus for the same reason. conclure
 * comes once at the end, stops the drawing and picks the exit status.
 */
#include "ConsoleHost.h"

#include "catalogue/CatalogueStore.h"
#include "console/StallMeter.h"
#include "platform/io/Error.h"
#include "program/ProgramFolder.h"
#include "sync/StorageTotal.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The host whose status line a log line must not write over.
ConsoleHost *hoteAvecLigne = nullptr;

// The status line is drawn again at most this often when the panels change.
constexpr qint64 kIntervalleDessinMs = 100;

// "1 non obtenu", "2 non obtenus".
QString nombre(int n, const QString &singulier, const QString &pluriel) {
    // Zero takes the singular, as French does: "0 page", "1 page", "2 pages".
    return QString::number(n) + u' ' + (n > 1 ? pluriel : singulier);
}

QString totalEtLimite(const RunSummary &bilan) {
    StorageTotal total;
    total.setValeur(bilan.totalKo);
    return QStringLiteral("%1 sur %2 Mo").arg(total.texte()).arg(bilan.limiteMo);
}

// "42 s", "3 min 05 s", "1 h 02 min".
QString duree(qint64 ms) {
    // Whole seconds, rounded down: 185000 ms gives 185 s, then "3 min 05 s". From one hour on the
    // seconds are dropped, so 3725 s reads "1 h 02 min".
    const qint64 s = ms / 1000;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
}

// "0:42", "12:05", "1:02:03".
QString chrono(qint64 ms) {
    const qint64 s = ms / 1000;
    // The modulo on the minutes matters only from one hour on, where this text is not used; 3723 s
    // gives "1:02:03" through the other branch.
    const QString minutes = QStringLiteral("%1:%2").arg(s / 60 % 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return s < 3600 ? minutes
                    : QStringLiteral("%1:%2:%3")
                          .arg(s / 3600)
                          .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                          .arg(s % 60, 2, 10, QLatin1Char('0'));
}

int colonnesTerminal(std::FILE *flux) {
    winsize taille{};
    // Asked again at every drawing, so a resized terminal is followed. A stream that is no
    // terminal, or one that reports a width of zero, counts as 80 columns.
    if (ioctl(fileno(flux), TIOCGWINSZ, &taille) == 0 && taille.ws_col > 0)
        return taille.ws_col;
    return 80;
}

} // namespace

const QString ConsoleHost::kSansReseau =
    QStringLiteral("Pas de réseau : aucun flux n'a pu être lu ; le site est resté tel quel");

ConsoleHost::ConsoleHost(const QString &limit, int entries, CommandLine::Verbosite verbosite, std::FILE *out,
                         std::FILE *err)
    : m_limit(limit), m_entries(entries), m_verbosite(verbosite), m_out(out), m_err(err),
      m_ligneEtat(verbosite == CommandLine::Verbosite::Normale && isatty(fileno(out))) {
    m_timer1.setInterval(kTimer1Ms);
    // Stopping at its first timeout makes the timer fire once per start, so timer1Actif turning
    // false tells a waiting caller that the interval has passed.
    QObject::connect(&m_timer1, &QTimer::timeout, &m_timer1, &QTimer::stop);
    m_depuis.start();
    if (!m_ligneEtat)
        return;
    // The tick forces a drawing even when no panel changes.
    m_horloge.setInterval(1000);
    QObject::connect(&m_horloge, &QTimer::timeout, &m_horloge, [this] { dessinerEtat(true); });
    m_horloge.start();
    // Set together with the handler: the static handler has no other way to reach the host, and
    // the destructor recognises by it the host that must put the previous handler back.
    hoteAvecLigne = this;
    m_gestionnairePrecedent = qInstallMessageHandler(&ConsoleHost::ecrireAuDessus);
}

ConsoleHost::~ConsoleHost() {
    // The line goes before the handler is restored, so that the shell prompt or a later message
    // starts on an empty line.
    effacerEtat();
    std::fflush(m_out);
    if (hoteAvecLigne == this) {
        qInstallMessageHandler(m_gestionnairePrecedent);
        hoteAvecLigne = nullptr;
    }
}

void ConsoleHost::ecrireAuDessus(QtMsgType type, const QMessageLogContext &contexte, const QString &message) {
    ConsoleHost *hote = hoteAvecLigne;
    // Without a host or a previous handler to pass the message to, it is formatted here and still
    // reaches standard error.
    if (!hote || !hote->m_gestionnairePrecedent) {
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, contexte, message).toLocal8Bit().constData());
        return;
    }
    // Erased first, since the previous handler may write to the same terminal and its text would
    // otherwise continue the status line.
    hote->effacerEtat();
    hote->m_gestionnairePrecedent(type, contexte, message);
    // Drawn again at the next change or tick.
    hote->m_dernierDessin.invalidate();
}

void ConsoleHost::ecrire(std::FILE *flux, const QString &ligne) {
    // Both streams may show on one terminal, so the line is removed even when flux is the error
    // stream.
    effacerEtat();
    // The lines of the panels not written out yet come first.
    std::fflush(m_out);
    std::fprintf(flux, "%s\n", ligne.toLocal8Bit().constData());
    std::fflush(flux);
}

void ConsoleHost::setPanneau(int panel, const QString &text) {
    // Panels are numbered from 1 and there are three, so panel must be 1, 2 or 3. The text is kept
    // whatever the verbosity, because conclure reads panel 1 for the error message.
    QString &current = m_panels[panel - 1];
    // A text set again unchanged prints nothing, so --verbose shows changes and not calls.
    if (current == text)
        return;
    current = text;
    if (m_verbosite == CommandLine::Verbosite::Detaillee) {
        std::fprintf(m_out, "[%d] %s\n", panel, text.toLocal8Bit().constData());
        // Two lines an item on a large feed: written out at most every kIntervalleDessinMs, and before
        // every wait.
        if (!m_dernierVidage.isValid() || m_dernierVidage.elapsed() >= kIntervalleDessinMs) {
            std::fflush(m_out);
            m_dernierVidage.start();
        }
    } else if (m_ligneEtat)
        dessinerEtat(false);
}

void ConsoleHost::dessinerEtat(bool maintenant) {
    // m_bilan is empty until suivre is called and again once conclure has begun; calling it then
    // would throw.
    if (!m_ligneEtat || !m_bilan)
        return;
    // The clock passes true and skips this limit; panel changes pass false and are dropped when
    // they come too soon, the next change or tick showing the newer figures.
    if (!maintenant && m_dernierDessin.isValid() && m_dernierDessin.elapsed() < kIntervalleDessinMs)
        return;
    m_dernierDessin.start();
    // One column is left free, so that the cursor never wraps the line.
    RunSummary bilan = m_bilan();
    // Before the run has taken its snapshot, the total is the list's, as panel 2 shows it.
    if (bilan.fluxTotal == 0)
        bilan.fluxTotal = m_entries;
    const QString texte = texteEtat(bilan, m_depuis.elapsed(), colonnesTerminal(m_out) - 1);
    // The carriage return goes back to the first column and the escape sequence clears what a
    // longer earlier text left on the right. No newline is written, so the next drawing lands on
    // the same row.
    std::fprintf(m_out, "\r%s\033[K", texte.toLocal8Bit().constData());
    std::fflush(m_out);
    m_ligneAffichee = true;
}

void ConsoleHost::effacerEtat() {
    // Keeps the escape sequence out of pipes and files, where no status line is ever drawn.
    if (!m_ligneAffichee)
        return;
    std::fputs("\r\033[K", m_out);
    std::fflush(m_out);
    m_ligneAffichee = false;
}

void ConsoleHost::erreur(const QString &title, const QString &text) {
    QString line = text;
    // Line breaks of a message box become spaces, to keep the error on one line.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    ecrire(m_err, title + QStringLiteral(" : ") + line);
}

QString ConsoleHost::texteEtat(const RunSummary &bilan, qint64 dureeMs, int colonnes) {
    const QString avant = QStringLiteral("%1/%2 flux · ").arg(bilan.fluxTermines).arg(bilan.fluxTotal);
    const QString apres = QStringLiteral(" · %1 · %2").arg(totalEtLimite(bilan), chrono(dureeMs));
    // The feed's name gives way first when the line is too long for the terminal.
    const qsizetype place = colonnes - avant.size() - apres.size();
    // An ellipsis stands for the name while no feed is current.
    QString nom = bilan.fluxCourant.isEmpty() ? QStringLiteral("…") : bilan.fluxCourant;
    // With 13 characters before the name, 31 after it and 50 columns, place is 6 and "Slashdot"
    // becomes "Slash…". With place at 1 or less the name disappears.
    if (nom.size() > place)
        nom = place > 1 ? nom.left(place - 1) + u'…' : QString();
    // The last cut applies when the fixed parts alone are too wide. The floor at zero is needed
    // because left returns the whole string for a negative length.
    return (avant + nom + apres).left(qMax(0, colonnes));
}

QString ConsoleHost::ligneBilan(const RunSummary &bilan, qint64 dureeMs) {
    // The first three calls fill %1 to %3 one at a time; the last passes seven strings at once for
    // %4 to %10, in the order of the sentence.
    return QStringLiteral(
               "Synchro terminée en %1 : %2 flux parcourus sur %3 (%4, %5, %6), %7, %8 et %9 gardés, %10.")
        .arg(duree(dureeMs))
        .arg(bilan.fluxPris)
        .arg(bilan.fluxTotal)
        .arg(nombre(bilan.fluxReconstruits, QStringLiteral("reconstruit"), QStringLiteral("reconstruits")),
             nombre(bilan.fluxInchanges, QStringLiteral("inchangé"), QStringLiteral("inchangés")),
             nombre(bilan.fluxNonObtenus, QStringLiteral("non obtenu"), QStringLiteral("non obtenus")),
             nombre(bilan.elementsEcrits, QStringLiteral("élément écrit"), QStringLiteral("éléments écrits")),
             nombre(bilan.pagesGardees, QStringLiteral("page"), QStringLiteral("pages")),
             nombre(bilan.fichiersJointsGardes, QStringLiteral("fichier joint"),
                    QStringLiteral("fichiers joints")),
             totalEtLimite(bilan));
}

void ConsoleHost::rapport(const QList<FeedFailure> &nonObtenus) {
    if (nonObtenus.isEmpty())
        return;
    ecrire(m_err,
           QStringLiteral("Flux non obtenus cette fois (%1), gardés tels quels :").arg(nonObtenus.size()));
    for (const FeedFailure &echec : nonObtenus)
        ecrire(m_err, QStringLiteral("  %1 (%2) : %3").arg(echec.nom, echec.adresse, echec.raison));
}

int ConsoleHost::conclure(Synchroniser::Fin fin, const RunSummary &bilan,
                          const QList<FeedFailure> &nonObtenus) {
    // Stops the redrawing before the final lines are written. Dropping m_bilan also matters
    // because the function given by synchroniserSansFenetre refers to a run that is destroyed
    // before the host.
    m_horloge.stop();
    m_bilan = nullptr;
    effacerEtat();
    const qint64 dureeMs = m_depuis.elapsed();
    const bool detaille = m_verbosite == CommandLine::Verbosite::Detaillee;
    // The error that ended the run, or kept it from starting, is in panel 1, which only --verbose printed.
    if ((fin == Synchroniser::Fin::Erreur || fin == Synchroniser::Fin::LimiteIllisible) && !detaille)
        ecrire(m_err, QStringLiteral("ERREUR : ") + m_panels[0]);
    // The run did not start without a readable limit, so there are no figures to sum up.
    if (fin == Synchroniser::Fin::LimiteIllisible)
        return CommandLine::SortieErreur;
    const bool silencieux = m_verbosite == CommandLine::Verbosite::Silencieuse;
    // The single sentence replaces the summary and the list of feeds, which would repeat the same
    // cause for each feed. The status is returned even under --quiet.
    if (fin == Synchroniser::Fin::Normale && bilan.sansReseau) {
        if (!silencieux)
            ecrire(m_out, kSansReseau);
        return CommandLine::SortieSansReseau;
    }
    if (!silencieux) {
        ecrire(m_out, ligneBilan(bilan, dureeMs));
        // The names are for someone watching: they are left out of pipes and files, and under
        // --verbose.
        if (isatty(fileno(m_out)) && !detaille && !bilan.nomsReconstruits.isEmpty())
            ecrire(m_out, QStringLiteral("Flux reconstruits : ") +
                              bilan.nomsReconstruits.join(QStringLiteral(", ")));
        rapport(nonObtenus);
    }
    // The status follows fin alone; the feeds listed by rapport do not change it here.
    return fin == Synchroniser::Fin::Normale ? CommandLine::SortieNormale : CommandLine::SortieErreur;
}

void ConsoleHost::traiterEvenements() {
    QCoreApplication::processEvents();
}

void ConsoleHost::attendreEvenement() {
    // The wait may be long, so buffered --verbose lines are written out before it blocks.
    std::fflush(m_out);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int synchroniserSansFenetre(const ProgramFolder &dossier, CommandLine::Verbosite verbosite) {
    CatalogueStore catalogue;
    int entries = 0;
    // Opened before the host exists, so the error goes straight to standard error and the folder
    // counts as unusable.
    try {
        catalogue.ouvrir(dossier);
        // This count is the total the status line shows until the run reports its own.
        entries = int(catalogue.nomsFlux().size());
    } catch (const Error &error) {
        std::fprintf(stderr, "ERREUR : %s\n", error.description.toLocal8Bit().constData());
        return CommandLine::SortieUsage;
    }
    // Only the errors: the warnings of failures the run survives are not printed (QT_LOGGING_RULES still
    // decides over this).
    if (verbosite == CommandLine::Verbosite::Silencieuse)
        QLoggingCategory::setFilterRules(QStringLiteral("quillet.*.warning=false"));
    ConsoleHost host(dossier.limiteEnregistree().value_or(ProgramFolder::kLimiteInitiale), entries,
                     verbosite);
    // With QUILLET_STALL_REPORT=1, the longest stall of the event loop is printed when the run ends.
    const StallMeter stallMeter;
    // Declared after the host and the catalogue it is given, so it is destroyed before them.
    Synchroniser run(host, catalogue, dossier);
    // Has to come before synchroniser, or the status line would stay blank during the run.
    host.suivre([&run] { return run.bilan(); });
    const Synchroniser::Fin fin = run.synchroniser();
    return host.conclure(fin, run.bilan(), run.fluxNonObtenus());
}
