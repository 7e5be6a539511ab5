#pragma once

#include "program/RunHost.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>

// A run host without a window: keeps every text each panel showed, the message boxes, and lets a test act
// while the run handles events (as a user clicking meanwhile would).
class TestRunHost : public RunHost {
public:
    explicit TestRunHost(int timer1Ms = 10000) {
        timer1.setInterval(timer1Ms);
        QObject::connect(&timer1, &QTimer::timeout, &timer1, &QTimer::stop);
    }

    void setPanneau(int panel, const QString &text) override { panels[panel - 1].append(text); }
    QString texteLimite() const override { return limit; }
    int nombreEntrees() const override { return entries; }
    void erreur(const QString &title, const QString &text) override { messages.append(title + u'|' + text); }
    void activerTimer1() override { timer1.start(); }
    void desactiverTimer1() override { timer1.stop(); }
    bool timer1Actif() const override { return timer1.isActive(); }
    bool bQuit() const override { return quit; }
    void setBQuit(bool value) override { quit = value; }
    void traiterEvenements() override {
        ++evenements;
        QCoreApplication::processEvents();
        if (onEvents)
            onEvents();
    }
    void attendreEvenement() override {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (onEvents)
            onEvents();
    }

    QString panel(int n) const { return panels[n - 1].isEmpty() ? QString() : panels[n - 1].last(); }

    std::array<QStringList, 3> panels;
    QStringList messages;
    QString limit = QStringLiteral("10");
    int entries = 0;
    bool quit = false;
    int evenements = 0; // calls of traiterEvenements
    QTimer timer1;
    std::function<void()> onEvents;
};
