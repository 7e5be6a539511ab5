#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class XmlDocument;

// Timer1's interval: every wait of a document or a page lasts at most this long.
inline constexpr int kTimer1Ms = 10000;

// What a synchronisation run needs of the program that hosts it: the main window, or the console of
// `quillet --sync`. Everything the run shows or waits on goes through here, so the run is tested without a
// window.
class RunHost {
public:
    virtual ~RunHost() = default;

    // The three panels of the status bar, numbered from 1.
    virtual void setPanneau(int panel, const QString &text) = 0;
    // The storage limit as typed (txtMo).
    virtual QString texteLimite() const = 0;
    // The number of entries of the feed list.
    virtual int nombreEntrees() const = 0;
    // A message box with the critical icon and one OK button.
    virtual void erreur(const QString &title, const QString &text) = 0;

    // Timer1, the ten-second limit of every wait: enabling it starts the interval, its tick disables it.
    virtual void activerTimer1() = 0;
    virtual void desactiverTimer1() = 0;
    virtual bool timer1Actif() const = 0;

    // The stop flag.
    virtual bool bQuit() const = 0;
    virtual void setBQuit(bool value) = 0;

    // Lets the window events waiting in the queue run, then returns.
    virtual void traiterEvenements() = 0;
    // Waits for the next event (a network answer, a timer tick, a click) and handles it: the body of every
    // wait, so that a wait never spins the processor.
    virtual void attendreEvenement() = 0;
};

// The wait of the document and page loads: enables Timer1 and handles events until complete() holds, Timer1
// has disabled itself or (when stopOnQuit) bQuit is set; then disables Timer1.
template <typename Complete>
void attendreChargement(RunHost &host, Complete complete, bool stopOnQuit = true) {
    host.activerTimer1();
    while (!complete() && host.timer1Actif() && !(stopOnQuit && host.bQuit()))
        host.attendreEvenement();
    host.desactiverTimer1();
}

// The end of the parses that documents whose bytes have all come still run on the thread pool (parsing()
// holds): no longer a wait for the network, so Timer1 does not end it, as it did not when the parse held the
// event loop. It ends when they are parsed or (when stopOnQuit) bQuit is set.
template <typename Parsing> void attendreAnalyses(RunHost &host, Parsing parsing, bool stopOnQuit = true) {
    while (parsing() && !(stopOnQuit && host.bQuit()))
        host.attendreEvenement();
}

// The wait of one document: its load within Timer1 (attendreChargement), then the end of its parse.
void attendreDocument(RunHost &host, const XmlDocument &document, bool stopOnQuit = true);

// Called from another thread when work the run waits for has ended: the application's event loop, which
// attendreEvenement waits on, wakes up.
void reveillerBoucle();

// Whether the run hands long work of its own to Qt's thread pool (the default; QUILLET_WORKERS=0 keeps it on
// the run's thread).
bool travailAPart();
void setTravailAPart(bool aPart);

// What travail gives, made on Qt's thread pool while the run waits for it at event points (attendre, the
// host's attendreEvenement), so that the window's events go on meanwhile; made in place when work aside is
// off. travail reads nothing the run changes meanwhile: it may hold references to the caller's values.
template <typename T> T faireAPart(const std::function<T()> &travail, const std::function<void()> &attendre) {
    if (!travailAPart())
        return travail();
    auto promesse = std::make_shared<QPromise<T>>();
    promesse->start();
    QFuture<T> resultat = promesse->future();
    QThreadPool::globalInstance()->start([promesse, travail] {
        promesse->addResult(travail());
        promesse->finish();
        reveillerBoucle();
    });
    while (!resultat.isFinished())
        attendre();
    return resultat.takeResult();
}
