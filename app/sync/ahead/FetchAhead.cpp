#include "FetchAhead.h"

#include <QMetaObject>
#include <algorithm>
#include <tuple>
#include <utility>

namespace {

// Connections are per scheme, host and port, as the network manager keeps them.
QString cleHote(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return QStringLiteral("%1://%2:%3")
        .arg(scheme, url.host().toLower())
        .arg(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

} // namespace

FetchAhead::FetchAhead(QObject *parent) : QObject(parent) {}

FetchAhead::~FetchAhead() {
    // The objects may outlive the scheduler: they must not call back into it.
    for (const Demande &demande : std::as_const(m_file))
        demande.objet->disconnect(this);
    for (auto it = m_lancees.cbegin(); it != m_lancees.cend(); ++it)
        it.key()->disconnect(this);
}

bool FetchAhead::Demande::avant(const Demande &autre) const {
    if (immediate != autre.immediate)
        return immediate;
    return std::tie(rang, position, ordre) < std::tie(autre.rang, autre.position, autre.ordre);
}

void FetchAhead::ajouterObjet(QObject *objet, const QUrl &url, int rang, int position,
                              std::function<void()> lancer, bool image) {
    connect(objet, &QObject::destroyed, this, [this, objet] { oublier(objet); });
    const QString cle = cleHote(url);
    auto hote = m_hotes.constFind(cle);
    if (hote == m_hotes.cend()) {
        hote = m_hotes.insert(cle, int(m_parHote.size()));
        m_parHote.append(0);
    }
    m_file.append(Demande{objet, *hote, false, image, rang, position, m_ordre++, std::move(lancer)});
    planifier();
}

// Whether the overall bound of the request's kind leaves it room.
bool FetchAhead::place(const Demande &demande) const {
    return demande.image ? m_imagesEnVol < kImagesEnVol : m_enVol < kEnVol;
}

void FetchAhead::presser(QObject *objet) {
    for (Demande &demande : m_file) {
        if (demande.objet == objet) {
            demande.immediate = true;
            // A copy, by its place in the run alone: making room changes what is under way, and may change
            // the line.
            fairePlace(Demande{demande.objet,
                               demande.hote,
                               false,
                               demande.image,
                               demande.rang,
                               demande.position,
                               demande.ordre,
                               {}});
            break;
        }
    }
    planifier();
}

// Requests made for later in the run may hang for as long as their server lets them, and nobody waits for
// them: the one the run waits for must not wait behind them.
void FetchAhead::fairePlace(const Demande &pressee) {
    const bool hotePlein = m_parHote[pressee.hote] >= kParHote;
    if (!hotePlein && place(pressee))
        return;
    QList<Demande> candidates;
    for (const Demande &lancee : std::as_const(m_lancees))
        // Only what the run needs after it: those before it are the run's own, or already let go. A full
        // host frees a place of that host; a full overall bound, a place of the same kind.
        if (!lancee.immediate && (hotePlein ? lancee.hote == pressee.hote : lancee.image == pressee.image) &&
            pressee.avant(lancee))
            candidates.append(lancee);
    // The furthest from the run first; a request whose owner cannot let it go (a feed document) stays.
    std::sort(candidates.begin(), candidates.end(),
              [](const Demande &a, const Demande &b) { return b.avant(a); });
    for (const Demande &candidate : std::as_const(candidates)) {
        for (AheadPlanner *planificateur : QList(m_planificateurs))
            planificateur->ceder(candidate.objet);
        if (!m_lancees.contains(candidate.objet))
            return;
    }
}

void FetchAhead::inscrire(AheadPlanner *planificateur) {
    m_planificateurs.append(planificateur);
}

void FetchAhead::desinscrire(AheadPlanner *planificateur) {
    m_planificateurs.removeAll(planificateur);
}

void FetchAhead::prevoirFlux(int rang, const RebuildPlan &plan, const QList<FeedItem> &items) {
    for (AheadPlanner *planificateur : QList(m_planificateurs))
        planificateur->prevoirFlux(rang, plan, items);
}

void FetchAhead::pageChargee(int rang, int item, const QString &html) {
    for (AheadPlanner *planificateur : QList(m_planificateurs))
        planificateur->pageChargee(rang, item, html);
}

void FetchAhead::fluxPris(int rang) {
    for (AheadPlanner *planificateur : QList(m_planificateurs))
        planificateur->fluxPris(rang);
}

void FetchAhead::arreter() {
    for (AheadPlanner *planificateur : QList(m_planificateurs))
        planificateur->toutLacher();
}

void FetchAhead::terminee(QObject *objet) {
    auto it = m_lancees.find(objet);
    if (it == m_lancees.end())
        return;
    objet->disconnect(this);
    --m_parHote[it->hote];
    if (it->image)
        --m_imagesEnVol;
    else
        --m_enVol;
    m_lancees.erase(it);
    planifier();
}

void FetchAhead::oublier(QObject *objet) {
    if (m_lancees.contains(objet))
        return terminee(objet);
    for (qsizetype i = 0; i < m_file.size(); ++i) {
        if (m_file[i].objet == objet) {
            m_file.removeAt(i);
            return;
        }
    }
}

void FetchAhead::planifier() {
    if (m_planifie || m_file.isEmpty() || (m_enVol >= kEnVol && m_imagesEnVol >= kImagesEnVol))
        return;
    m_planifie = true;
    QMetaObject::invokeMethod(this, &FetchAhead::lancerSuivantes, Qt::QueuedConnection);
}

void FetchAhead::lancerSuivantes() {
    m_planifie = false;
    for (int lancees = 0; lancees < kParTour; ++lancees) {
        qsizetype meilleure = -1;
        for (qsizetype i = 0; i < m_file.size(); ++i) {
            const Demande &demande = m_file[i];
            if ((meilleure >= 0 && !demande.avant(m_file[meilleure])) || !place(demande) ||
                m_parHote[demande.hote] >= kParHote)
                continue;
            meilleure = i;
        }
        if (meilleure < 0)
            return;
        Demande demande = m_file.takeAt(meilleure);
        const std::function<void()> lancer = std::exchange(demande.lancer, {});
        m_lancees.insert(demande.objet, demande);
        ++m_parHote[demande.hote];
        if (demande.image)
            ++m_imagesEnVol;
        else
            ++m_enVol;
        lancer();
    }
    planifier();
}
