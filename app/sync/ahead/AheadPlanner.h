#pragma once

#include <QList>
#include <QString>

class QObject;
class RebuildPlan;
struct FeedItem;

// What FetchAhead tells each planner that takes a share of the run's plans (the pages, the enclosures, the
// pictures): the lifecycle of what is fetched ahead, from a feed's plan to the end of the run.
class AheadPlanner {
public:
    virtual ~AheadPlanner() = default;
    // The document of the feed at place rang in the run has arrived ahead of it and differs from the stored
    // one: unless the run ends first, it will rebuild the feed by this plan, from these items.
    virtual void prevoirFlux(int rang, const RebuildPlan &plan, const QList<FeedItem> &items) = 0;
    // A page of the feed at place rang, whose pictures the run will save, has arrived ahead of it: its item's
    // place in the feed and its text.
    virtual void pageChargee(int rang, int item, const QString &html) {
        Q_UNUSED(rang);
        Q_UNUSED(item);
        Q_UNUSED(html);
    }
    // The run takes the feed at place rang (-1: an address outside the run's order): what was planned for
    // the feeds before it is not needed any more.
    virtual void fluxPris(int rang) = 0;
    // The run waits for a request that the bounds hold back: objet, a request under way for later in the run,
    // is let go if it is this planner's and it can (it is then destroyed, which frees its slot).
    virtual void ceder(QObject *objet) { Q_UNUSED(objet); }
    // The run has ended, however it ended: everything planned, in line or under way goes.
    virtual void toutLacher() = 0;
};
