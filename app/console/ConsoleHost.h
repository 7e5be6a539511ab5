#pragma once

#include "program/RunHost.h"
#include <QList>

#include <QString>
#include <QTimer>
#include <cstdio>

class ProgramFolder;
struct FeedFailure;

// The host of `quillet --sync`: no window. Panels are printed as they change, message boxes as error lines,
// the limit comes from param.ini as the window would show it at start-up.
class ConsoleHost : public RunHost {
public:
    ConsoleHost(const QString &limit, int entries, std::FILE *out = stdout, std::FILE *err = stderr);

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
    // The feeds that could not be had this time and why, one line each, on the error output; nothing when
    // every feed was had.
    void rapport(const QList<FeedFailure> &nonObtenus);

private:
    QString m_limit;
    int m_entries;
    std::FILE *m_out;
    std::FILE *m_err;
    QString m_panels[3];
    QTimer m_timer1;
    bool m_bQuit = false;
};

// Runs one synchronisation of the folder's catalogue without a window; returns the exit status.
int synchroniserSansFenetre(const ProgramFolder &dossier);
