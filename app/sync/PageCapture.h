#pragma once

#include <QString>
#include <QStringList>

class RebuildPlan;

// Where the run gets its item pages: captures the web page of an item, its HTML (iRecupHTML 1) or its
// displayed text (0); empty when none.
class PageCapture {
public:
    virtual ~PageCapture() = default;
    virtual QString capturer(const QString &lien, int iRecupHTML) = 0;
    // The plan of a rebuilt feed, whose pages will be captured in its order, told before the first capture.
    virtual void prevoir(const RebuildPlan &plan) { Q_UNUSED(plan); }
    // The feed's item loop has ended: pages still loading are not needed any more.
    virtual void finFlux() {}
    // Why the last capture gave nothing, in French ("hôte introuvable : exemple.fr"); empty when it gave a
    // page or when nothing says why.
    virtual QString derniereRaison() const { return QString(); }
};
