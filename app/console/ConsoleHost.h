#pragma once

#include "console/CommandLine.h"
#include "program/RunHost.h"
#include "sync/Synchroniser.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <functional>

class ProgramFolder;

// The host of `quillet --sync`: no window. In a terminal one status line is rewritten in place as the run
// goes; elsewhere (a pipe, a file, the journal) nothing is printed meanwhile. At the end come a summary line
// and the feeds that could not be had. With --verbose every change of the panels is printed, one line each,
// as the window shows them; with --quiet only the errors. Message boxes are error lines; the limit comes from
// param.ini as the window would show it at start-up.
class ConsoleHost : public RunHost {
public:
    ConsoleHost(const QString &limit, int entries,
                CommandLine::Verbosite verbosite = CommandLine::Verbosite::Normale, std::FILE *out = stdout,
                std::FILE *err = stderr);
    ~ConsoleHost() override;
    ConsoleHost(const ConsoleHost &) = delete;
    ConsoleHost &operator=(const ConsoleHost &) = delete;

    void setPanneau(int panel, const QString &text) override;
    QString texteLimite() const override { return m_limit; }
    int nombreEntrees() const override { return m_entries; }
    void erreur(const QString &title, const QString &text) override;
    void activerTimer1() override { m_timer1.start(); }
    void desactiverTimer1() override { m_timer1.stop(); }
    bool timer1Actif() const override { return m_timer1.isActive(); }
    bool bQuit() const override { return m_bQuit; }
    void setBQuit(bool value) override { m_bQuit = value; }
    void traiterEvenements() override;
    void attendreEvenement() override;

    // Where the status line reads the run's figures as it goes.
    void suivre(std::function<RunSummary()> bilan) { m_bilan = std::move(bilan); }
    // The run has ended: the status line goes, then what the verbosity asks for (the error that ended the
    // run, the summary line, the feeds changed in a terminal, the feeds not had and why; or the one line
    // saying that there was no network). Returns the exit status.
    int conclure(Synchroniser::Fin fin, const RunSummary &bilan, const QList<FeedFailure> &nonObtenus);

    // "Synchro terminée en 3 s : 5 flux parcourus sur 5 (2 reconstruits, …), …", for a run of dureeMs.
    static QString ligneBilan(const RunSummary &bilan, qint64 dureeMs);
    // "3/200 flux · Slashdot · 1 234,00 Ko sur 10 Mo · 0:42", cut to colonnes characters.
    static QString texteEtat(const RunSummary &bilan, qint64 dureeMs, int colonnes);
    // The text said once when no feed could be read for lack of network.
    static const QString kSansReseau;

private:
    void dessinerEtat(bool maintenant);
    void effacerEtat();
    void ecrire(std::FILE *flux, const QString &ligne);
    void rapport(const QList<FeedFailure> &nonObtenus);
    static void ecrireAuDessus(QtMsgType type, const QMessageLogContext &contexte, const QString &message);

    QString m_limit;
    int m_entries;
    CommandLine::Verbosite m_verbosite;
    std::FILE *m_out;
    std::FILE *m_err;
    // A status line is drawn: standard output is a terminal, and neither --verbose nor --quiet.
    bool m_ligneEtat = false;
    bool m_ligneAffichee = false;
    std::function<RunSummary()> m_bilan;
    QElapsedTimer m_depuis;
    QElapsedTimer m_dernierDessin;
    QElapsedTimer m_dernierVidage; // the last time the lines of --verbose were written out
    // Draws the status line again every second, so that the time goes on during a long wait.
    QTimer m_horloge;
    QString m_panels[3];
    QTimer m_timer1;
    bool m_bQuit = false;
    QtMessageHandler m_gestionnairePrecedent = nullptr;
};

// Runs one synchronisation of the folder's catalogue without a window; returns the exit status.
int synchroniserSansFenetre(const ProgramFolder &dossier,
                            CommandLine::Verbosite verbosite = CommandLine::Verbosite::Normale);
