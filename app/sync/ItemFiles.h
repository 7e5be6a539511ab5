#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>

class FeedFolder;
class FileDownloader;
struct ImageLue;
class RunHost;
class StorageTotal;

// An item's files brought home into its feed's folder, enclosures and pictures by one step: downloaded under
// the folder's provisional name (or taken where a picture fetched ahead lies) within what the storage limit
// still allows, named from their first bytes and the type they were served with, kept only when the limit
// still holds once they are counted (the archived items making room first), then moved to their name and
// counted. Whatever is not kept leaves no file. One instance serves the runs of a Synchroniser.
class ItemFiles {
public:
    // What the run lends: the limit in Mo in force (read again for each file), the bytes the archived items
    // hold (which making room can give back), and the making of room, which lets archived items go while
    // the predicate holds.
    struct Limite {
        std::function<qint16()> mo;
        std::function<qint64()> rendables;
        std::function<void(const std::function<bool()> &depasse)> fairePlace;
    };

    // What became of a file.
    struct Ramene {
        // What the item links to, relative to the feed's folder: an enclosure's name even when it was not
        // kept, a picture's only when it was.
        QString nom;
        // Why its transfer failed, for the run's warning once per feed and cause; empty otherwise.
        QString echec;
        // Moved to its name and counted by this step.
        bool garde = false;
    };

    ItemFiles(RunHost &host, StorageTotal &total, Limite limite);

    // A run starts: enclosures are asked for again.
    void debutRun() { m_jointsArretes = false; }

    // The enclosure at `adresse`, under the last part of its address (plus ".txt" when a browser would open
    // it as a document). Once one has passed what the limit allowed, no later one of the run is asked for.
    Ramene ramenerEnclosure(FileDownloader &downloader, const QString &adresse, const FeedFolder &dossier);
    // The picture at `adresse`, in images/ under a short hash of its bytes and the extension of its kind;
    // one met again under another address is kept once. None once the run is told to stop.
    Ramene ramenerImage(FileDownloader &downloader, const QString &adresse, const FeedFolder &dossier);

    // The bytes the limit in force still allows, the archived items' included.
    qint64 octetsPermis() const;

    // The short hash a picture is named by: the first 16 hexadecimal digits of the SHA-256 of its bytes;
    // empty when it could not be made.
    static QString empreinteImage(QByteArrayView octets);

private:
    enum class Issue { Garde, DejaGarde, NonTelecharge, Refuse, HorsLimite, NonDeplace };
    // One file on its way: how it is fetched into `provisoire` within a bound (-1: none), and how it is
    // named, relative to the feed's folder, from its first bytes, the short hash of its bytes (when it is
    // named by them) and its served type (empty, with why, when it is refused).
    struct Fichier {
        QString provisoire;
        qsizetype debut = 0;
        // lue, when the downloader fills it, tells where the file lies instead, and what it holds.
        std::function<bool(qint64 borne, QString *typeServi, QString *echec, ImageLue *lue)> telecharger;
        std::function<QString(QByteArrayView debut, const QString &empreinte, const QString &typeServi,
                              QString *raison)>
            nommer;
        // Named by its bytes: a file already under its name holds the same bytes, and is not replaced nor
        // counted again.
        bool unParContenu = false;
    };
    struct Arrivee {
        Issue issue;
        QString nom;
        QString raison; // why it was not downloaded or was refused
    };
    Arrivee ramener(const Fichier &fichier, const FeedFolder &dossier);
    // Whether the total would pass the limit with that many bytes more, once room is made.
    bool depasserait(qint64 taille);

    RunHost &m_host;
    StorageTotal &m_total;
    Limite m_limite;
    // An enclosure passed what the limit allowed: no later one is asked for in this run.
    bool m_jointsArretes = false;
};
