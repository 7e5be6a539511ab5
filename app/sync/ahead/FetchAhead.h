#pragma once

#include "feed/FeedItem.h"
#include "sync/RebuildPlan.h"
#include "sync/ahead/AheadPlanner.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

// The requests a run makes ahead of need, kept within bounds: at most kParHote under way to one host and
// kEnVol in all, the rest waiting in line. A request is an object (a feed document, a page, an enclosure)
// whose start function sends it; it counts as under way until the object signals that it ended or is
// destroyed. When a slot frees, the request the run will need first goes: what it waits for now, then by the
// feed's place in the run and the step's place in the feed's plan. It is also the one that tells the planners
// (AheadPlanner) what happens to the run's plans, from a feed's document arriving to the end of the run.
class FetchAhead : public QObject {
    Q_OBJECT
public:
    static constexpr int kParHote = 6;
    static constexpr int kEnVol = 32;
    // Pictures, small and many, have a bound of their own beside kEnVol; they share kParHote with the rest.
    static constexpr int kImagesEnVol = 256;
    // Requests are sent from the event loop, this many at a time, so that no step holds it long.
    static constexpr int kParTour = 8;

    // A feed's document comes before its steps.
    static constexpr int kPositionDocument = -1;

    explicit FetchAhead(QObject *parent = nullptr);
    ~FetchAhead() override;

    // Puts the request of objet in line; fini is the signal by which objet says the request ended. rang is
    // the feed's place in the run, position the step's place in the feed's RebuildPlan.
    // image: the request is a picture's, counted against kImagesEnVol instead of kEnVol.
    template <typename T, typename Emetteur, typename... Args>
    void ajouter(T *objet, void (Emetteur::*fini)(Args...), const QUrl &url, int rang, int position,
                 std::function<void()> lancer, bool image = false) {
        connect(static_cast<Emetteur *>(objet), fini, this, [this, objet] { terminee(objet); });
        ajouterObjet(objet, url, rang, position, std::move(lancer), image);
    }
    // The run waits for objet now: if still in line it goes first, and when its host (or the overall bound)
    // is full, a request made for later in the run gives way to it (see AheadPlanner::ceder).
    void presser(QObject *objet);

    // The planners that take their share of the run's plans, told of each event in the order they were put
    // in; a planner leaves before it is destroyed.
    void inscrire(AheadPlanner *planificateur);
    void desinscrire(AheadPlanner *planificateur);

    // What each planner is told (see AheadPlanner).
    void prevoirFlux(int rang, const RebuildPlan &plan, const QList<FeedItem> &items);
    void pageChargee(int rang, int item, const QString &html);
    void fluxPris(int rang);
    // The run has ended: every planner drops what it still has in line or under way.
    void arreter();

private:
    struct Demande {
        QObject *objet = nullptr;
        int hote = 0; // its host's number (m_hotes)
        bool immediate = false;
        bool image = false;
        int rang = 0;
        int position = 0;
        quint64 ordre = 0;
        std::function<void()> lancer;

        bool avant(const Demande &autre) const;
    };

    void ajouterObjet(QObject *objet, const QUrl &url, int rang, int position, std::function<void()> lancer,
                      bool image);
    bool place(const Demande &demande) const;
    void fairePlace(const Demande &pressee);
    void terminee(QObject *objet);
    void oublier(QObject *objet);
    void planifier();
    void lancerSuivantes();

    QList<Demande> m_file;               // in line, in no particular order: the best is chosen each time
    QHash<QObject *, Demande> m_lancees; // under way (without their start function)
    QHash<QString, int> m_hotes;         // each host's number, given when first met
    QList<int> m_parHote;                // the requests under way, by host number
    QList<AheadPlanner *> m_planificateurs;
    int m_enVol = 0;
    int m_imagesEnVol = 0;
    quint64 m_ordre = 0;
    bool m_planifie = false;
};
