#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

// The requests a run makes ahead of need, kept within bounds: at most kParHote under way to one host and
// kEnVol in all, the rest waiting in line. A request is an object (a feed document, a page) whose start
// function sends it; it counts as under way until the object says it completed or is destroyed.
class FetchAhead : public QObject {
    Q_OBJECT
public:
    static constexpr int kParHote = 6;
    static constexpr int kEnVol = 32;
    // Requests are sent from the event loop, this many at a time, so that no step holds it long.
    static constexpr int kParTour = 8;

    // Who goes first when a slot frees: what the run waits for now, then item pages, then feed documents.
    enum class Priorite { Immediate, Page, Document };

    explicit FetchAhead(QObject *parent = nullptr);
    ~FetchAhead() override;

    // Puts the request of objet in line; objet must have a signal completed().
    template <typename T>
    void ajouter(T *objet, const QUrl &url, Priorite priorite, std::function<void()> lancer) {
        connect(objet, &T::completed, this, [this, objet] { terminee(objet); });
        ajouterObjet(objet, url, priorite, std::move(lancer));
    }
    // The run waits for objet now: if still in line it goes first.
    void presser(QObject *objet);

    // The run has ended: every owner drops what it still has in line or under way.
    void arreter();

signals:
    void arrete();

private:
    struct Demande {
        QObject *objet = nullptr;
        QString hote;
        Priorite priorite = Priorite::Document;
        quint64 ordre = 0;
        std::function<void()> lancer;
    };

    void ajouterObjet(QObject *objet, const QUrl &url, Priorite priorite, std::function<void()> lancer);
    void terminee(QObject *objet);
    void oublier(QObject *objet);
    void planifier();
    void lancerSuivantes();

    QList<Demande> m_file;               // in line, in no particular order: the best is chosen each time
    QHash<QObject *, QString> m_lancees; // under way, with their host
    QHash<QString, int> m_parHote;
    int m_enVol = 0;
    quint64 m_ordre = 0;
    bool m_planifie = false;
};
