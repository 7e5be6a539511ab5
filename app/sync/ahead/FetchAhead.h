#pragma once

#include "feed/FeedItem.h"
#include "sync/RebuildPlan.h"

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
// feed's place in the run and the item's place in the feed.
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
    // is full, a request made for later in the run gives way to it (see ceder).
    void presser(QObject *objet);

    // The run has ended: every owner drops what it still has in line or under way.
    void arreter();

signals:
    void arrete();
    // The document of the feed at place rang in the run has arrived ahead of it and differs from the stored
    // one: unless the run ends first, it will rebuild the feed by this plan, from these items.
    void fluxPrevu(int rang, const RebuildPlan &plan, const QList<FeedItem> &items);
    // A page of the feed at place rang, whose pictures the run will save, has arrived ahead of it: its item's
    // place in the feed and its text.
    void pageChargee(int rang, int item, const QString &html);
    // The run takes the feed at place rang (-1: an address outside the run's order): what was planned for
    // the feeds before it is not needed any more.
    void fluxPris(int rang);
    // The run waits for a request that these bounds hold back: the owner of objet, a request under way for
    // later in the run, lets it go if it can (it is then destroyed, which frees its slot).
    void ceder(QObject *objet);

private:
    struct Demande {
        QObject *objet = nullptr;
        QString hote;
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
    QHash<QString, int> m_parHote;
    int m_enVol = 0;
    int m_imagesEnVol = 0;
    quint64 m_ordre = 0;
    bool m_planifie = false;
};
