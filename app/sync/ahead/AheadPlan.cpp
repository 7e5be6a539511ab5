/*
 * Keeps, for each feed of the run, a queue of requests to make early, and hands over a request's
 * object when the run reaches its address. planifier fills a queue, alimenter turns its entries
 * into live objects through m_demarrer while the bounds allow, and prendreObjet moves an object
 * out. That lookup covers only the feed last named by fluxPris, so fluxPris must come first.
 * m_enAvance, m_octets and m_parObjet together account for the entries in state Demandee, and an
 * entry leaving that state must leave all three.
 */
#include "AheadPlan.h"

#include "program/Logging.h"

AheadPlanBase::AheadPlanBase(int maxEntrees, std::function<qint64()> maxOctets, Demarrer demarrer)
    : m_maxEntrees(maxEntrees), m_maxOctets(std::move(maxOctets)), m_demarrer(std::move(demarrer)) {}

AheadPlanBase::~AheadPlanBase() {
    toutLacher();
}

void AheadPlanBase::planifier(int rang, const QList<RebuildStep> &etapes) {
    if (const auto ancien = m_plans.find(rang); ancien != m_plans.end())
        lacherPlan(ancien);
    if (etapes.isEmpty())
        return;
    PlanFlux &plan = m_plans[rang];
    for (const RebuildStep &etape : etapes)
        plan.entrees.emplace_back().etape = etape;
    // With feeds up to 7 used up the cursor is 8; a plan for feed 5 must pull it back to 5, or
    // alimenter would start past it.
    m_curseur = qMin(m_curseur, rang);
    alimenter();
}

bool AheadPlanBase::estPlanifie(int rang, const QList<RebuildStep> &etapes) const {
    const auto plan = m_plans.find(rang);
    // planifier stores nothing for an empty list, so a missing plan matches one.
    if (plan == m_plans.end())
        return etapes.isEmpty();
    if (qsizetype(plan->second.entrees.size()) != etapes.size())
        return false;
    for (qsizetype i = 0; i < etapes.size(); ++i)
        if (plan->second.entrees[size_t(i)].etape.address != etapes[i].address)
            return false;
    return true;
}

void AheadPlanBase::fluxPris(int rang) {
    m_rangCourant = rang;
    while (!m_plans.empty() && m_plans.begin()->first < rang)
        lacherPlan(m_plans.begin());
    alimenter();
}

void AheadPlanBase::finFlux() {
    if (const auto plan = m_plans.find(m_rangCourant); plan != m_plans.end())
        lacherPlan(plan);
    alimenter();
}

void AheadPlanBase::toutLacher() {
    while (!m_plans.empty())
        lacherPlan(m_plans.begin());
    m_rangCourant = -1;
    m_curseur = -1;
}

void AheadPlanBase::lacherPlan(std::map<int, PlanFlux>::iterator plan) {
    for (Entree &entree : plan->second.entrees)
        lacher(entree);
    m_plans.erase(plan);
}

// The entry leaves the counts; its object goes, now or (inside its own signals) from the event loop.
void AheadPlanBase::lacher(Entree &entree, bool plusTard) {
    // Only a Demandee entry was counted, so letting the same entry go twice takes nothing off the
    // second time.
    if (entree.etat == Etat::Demandee) {
        --m_enAvance;
        m_octets -= entree.octets;
    }
    entree.octets = 0;
    if (entree.objet) {
        // Unlisted before it is destroyed, so that a call made during its destruction no longer
        // finds the entry.
        m_parObjet.erase(entree.objet.get());
        if (plusTard) {
            // What the object's owner connected to it (with the object as context) is cut at once.
            QObject *objet = entree.objet.release();
            // Only connections with the object itself as receiver are cut: FetchAhead's own on
            // destroyed still fires and frees the slot.
            QObject::disconnect(objet, nullptr, objet, nullptr);
            objet->deleteLater();
        } else
            entree.objet.reset();
    }
    if (entree.etat != Etat::Prevue)
        entree.etat = Etat::Abandonnee;
}

// Makes the requests planned, in the run's order, while the bounds allow.
void AheadPlanBase::alimenter() {
    // A request made here may come back at once (compter): it is not made twice.
    if (m_alimente)
        return;
    m_alimente = true;
    for (auto it = m_plans.lower_bound(m_curseur); it != m_plans.end(); ++it) {
        PlanFlux &plan = it->second;
        while (plan.prochaine < plan.entrees.size()) {
            // With a budget of 32 MiB, new requests stop at 24 MiB, while respecterBudget lets
            // some go only above 32 MiB.
            if (m_enAvance >= m_maxEntrees || m_octets >= m_maxOctets() / 4 * 3) {
                m_alimente = false;
                return;
            }
            Entree &entree = plan.entrees[plan.prochaine++];
            // After remettre lowers prochaine, the entries behind the one put back may already be
            // made: with 0 to 4 made and 1 put back, 1 is made again and 2 to 4 are passed over.
            if (entree.etat != Etat::Prevue)
                continue;
            entree.etat = Etat::Demandee;
            // Counted before the object exists; when m_demarrer gives null, lacher takes the count
            // back and the entry is not tried again.
            ++m_enAvance;
            entree.objet = m_demarrer(it->first, entree.etape);
            if (entree.objet)
                m_parObjet[entree.objet.get()] = &entree;
            else
                lacher(entree);
        }
        m_curseur = it->first + 1;
    }
    m_alimente = false;
}

void AheadPlanBase::compter(QObject *objet, qint64 octets) {
    const auto trouve = m_parObjet.find(objet);
    if (trouve == m_parObjet.end())
        return;
    Entree &entree = *trouve->second;
    // octets is the object's total so far, not an increase: 1000 then 2500 adds 1500 the second
    // time.
    m_octets += octets - entree.octets;
    entree.octets = octets;
    respecterBudget();
}

void AheadPlanBase::ceder(QObject *objet) {
    const auto trouve = m_parObjet.find(objet);
    if (trouve == m_parObjet.end())
        return;
    Entree &entree = *trouve->second;
    qCInfo(lcSync).noquote()
        << QStringLiteral("%1 lâché pour une demande dont la synchronisation a besoin maintenant ; il sera "
                          "chargé à son tour.")
               .arg(entree.etape.address);
    // Destroyed at once because FetchAhead::fairePlace checks right after the call whether the
    // slot is free.
    lacher(entree);
}

void AheadPlanBase::renoncer(QObject *objet, const QString &raison) {
    const auto trouve = m_parObjet.find(objet);
    if (trouve == m_parObjet.end())
        return;
    Entree &entree = *trouve->second;
    qCInfo(lcSync).noquote()
        << QStringLiteral("%1 lâché : %2 ; il sera chargé à son tour.").arg(entree.etape.address, raison);
    lacher(entree, true);
}

void AheadPlanBase::remettre(QObject *objet) {
    const auto trouve = m_parObjet.find(objet);
    if (trouve == m_parObjet.end())
        return;
    Entree *entree = trouve->second;
    for (auto &[rang, plan] : m_plans) {
        for (size_t i = 0; i < plan.entrees.size(); ++i) {
            if (&plan.entrees[i] != entree)
                continue;
            // Let go while still Demandee, so that the counts come down; lacher leaves it
            // Abandonnee, hence the state set after it.
            lacher(*entree);
            entree->etat = Etat::Prevue;
            plan.prochaine = qMin(plan.prochaine, i);
            m_curseur = qMin(m_curseur, rang);
            return;
        }
    }
}

// Past the budget, the requests furthest from the run go until it holds again.
void AheadPlanBase::respecterBudget() {
    const qint64 budget = m_maxOctets();
    for (auto plan = m_plans.rbegin(); plan != m_plans.rend() && m_octets > budget; ++plan) {
        // Walks back from the last entry before prochaine: 3 gives 2, 1, 0. The object that has
        // just reported its bytes may be the one let go, hence the deferred deletion.
        for (size_t i = plan->second.prochaine; i-- > 0 && m_octets > budget;) {
            Entree &entree = plan->second.entrees[i];
            if (entree.etat != Etat::Demandee)
                continue;
            qCInfo(lcSync).noquote()
                << QStringLiteral("%1 lâché : ce qui est chargé d'avance dépasse %2 octets ; il sera chargé "
                                  "à son tour.")
                       .arg(entree.etape.address)
                       .arg(budget);
            lacher(entree, true);
        }
    }
}

std::unique_ptr<QObject> AheadPlanBase::prendreObjet(const QString &adresse) {
    const auto plan = m_plans.find(m_rangCourant);
    if (plan == m_plans.end())
        return nullptr;
    std::deque<Entree> &entrees = plan->second.entrees;
    size_t trouvee = 0;
    while (trouvee < entrees.size() && entrees[trouvee].etape.address != adresse)
        ++trouvee;
    // An address not in the plan leaves the plan untouched.
    if (trouvee == entrees.size())
        return nullptr;
    // The run takes its requests in order: those before this one will not be asked for.
    for (size_t i = 0; i < trouvee; ++i)
        lacher(entrees[i]);
    Entree &entree = entrees[trouvee];
    std::unique_ptr<QObject> objet;
    if (entree.etat == Etat::Demandee) {
        // The object now belongs to the run: it leaves the counts of what is ahead.
        --m_enAvance;
        m_octets -= entree.octets;
        m_parObjet.erase(entree.objet.get());
        objet = std::move(entree.objet);
    }
    const size_t retirees = trouvee + 1;
    // Erasing at the front moves no other entry: the pointers kept to them stay good.
    entrees.erase(entrees.begin(), entrees.begin() + qsizetype(retirees));
    // The index follows the entries removed: 5 with three removed becomes 2, and 1 with three
    // removed becomes 0.
    plan->second.prochaine = plan->second.prochaine > retirees ? plan->second.prochaine - retirees : 0;
    if (entrees.empty())
        m_plans.erase(plan);
    alimenter();
    // Null when the entry was still only planned or had been let go; it has left the plan all the
    // same, so it will not be requested ahead later.
    return objet;
}
