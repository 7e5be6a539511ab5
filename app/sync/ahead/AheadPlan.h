#pragma once

#include "sync/RebuildPlan.h"

#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>

// What the run will fetch of the feeds ahead of it (item pages, enclosures), feed by feed in the run's order
// and step by step of each feed's RebuildPlan: at most maxEntrees requested and not yet taken, and requests
// stop once what they received passes three quarters of maxOctets; past maxOctets, the requests furthest from
// the run are let go. Each request is an object made by demarrer (which sends it, or puts it in line) and
// ended by its destruction: letting a request go destroys its object. Its owner connects to the object's
// signals with the object itself as context, so that a request let go from inside one of them says nothing
// more. The objects are of one type, AheadPlan<T> below.
class AheadPlanBase {
public:
    using Demarrer = std::function<std::unique_ptr<QObject>(int rang, const RebuildStep &etape)>;

    AheadPlanBase(int maxEntrees, std::function<qint64()> maxOctets, Demarrer demarrer);
    ~AheadPlanBase();
    AheadPlanBase(const AheadPlanBase &) = delete;
    AheadPlanBase &operator=(const AheadPlanBase &) = delete;

    // The steps of the feed at place rang that are fetched ahead, in the plan's order; replaces what was
    // planned for it.
    void planifier(int rang, const QList<RebuildStep> &etapes);
    // Whether these are exactly the addresses planned for the feed at place rang.
    bool estPlanifie(int rang, const QList<RebuildStep> &etapes) const;
    // The run takes the feed at place rang: what was planned for the feeds before it goes.
    void fluxPris(int rang);
    int rangCourant() const { return m_rangCourant; }
    // The run has left the current feed: what is left of its plan goes.
    void finFlux();
    // The run has ended: everything goes.
    void toutLacher();

    // The object has received (or holds) this many bytes.
    void compter(QObject *objet, qint64 octets);
    // A request the run needs now is held back by the bounds: the request of objet, when it is one of
    // these, is let go (destroyed at once); the run will make it again when it reaches it.
    void ceder(QObject *objet);
    // The request of objet is let go from inside one of its own signals, for this reason (in French); the run
    // will make it again when it reaches it.
    void renoncer(QObject *objet, const QString &raison);

    // The request of objet was never sent by its owner: it goes back to the plan (its object destroyed at
    // once) and is made again when the bounds allow, in the plan's order.
    void remettre(QObject *objet);

    // Whether objet is a request made ahead and not yet taken by the run nor let go.
    bool estEnAvance(QObject *objet) const { return m_parObjet.count(objet) != 0; }
    int enAvance() const { return m_enAvance; }
    qint64 octets() const { return m_octets; }

protected:
    // The run reaches this address of the current feed: the request made ahead for it, or null when none
    // was made (or it was let go). The addresses planned before it in the feed go.
    std::unique_ptr<QObject> prendreObjet(const QString &adresse);

private:
    enum class Etat { Prevue, Demandee, Abandonnee };
    struct Entree {
        RebuildStep etape;
        Etat etat = Etat::Prevue;
        std::unique_ptr<QObject> objet;
        qint64 octets = 0;
    };
    // The requests of one feed in item order; those before prochaine have been made (or let go), those from
    // it on may have been too, when one before them was put back.
    struct PlanFlux {
        std::deque<Entree> entrees;
        size_t prochaine = 0;
    };

    void alimenter();
    void lacher(Entree &entree, bool plusTard = false);
    void lacherPlan(std::map<int, PlanFlux>::iterator plan);
    void respecterBudget();

    int m_maxEntrees;
    std::function<qint64()> m_maxOctets;
    Demarrer m_demarrer;
    std::map<int, PlanFlux> m_plans;
    std::map<QObject *, Entree *> m_parObjet;
    int m_rangCourant = -1;
    int m_curseur = -1; // no feed before this place has a request left to make
    int m_enAvance = 0;
    qint64 m_octets = 0;
    bool m_alimente = false;
};

// The plan of requests that are objects of type T, made by demarrer: the run takes them back as such.
template <typename T> class AheadPlan : public AheadPlanBase {
public:
    AheadPlan(int maxEntrees, std::function<qint64()> maxOctets,
              std::function<std::unique_ptr<T>(int rang, const RebuildStep &etape)> demarrer)
        : AheadPlanBase(maxEntrees, std::move(maxOctets),
                        [demarrer = std::move(demarrer)](int rang, const RebuildStep &etape) {
                            return std::unique_ptr<QObject>(demarrer(rang, etape));
                        }) {}

    std::unique_ptr<T> prendre(const QString &adresse) {
        // Every object of this plan was made by demarrer, as a T.
        return std::unique_ptr<T>(static_cast<T *>(prendreObjet(adresse).release()));
    }
};
