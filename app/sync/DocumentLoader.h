#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

class CatalogueSnapshot;
class XmlDocument;
struct FeedRecord;

// Where the run gets its feed documents: creates a document for an address and starts loading it (the
// document's `load`). An interface, so that the run is tested with stand-ins.
class DocumentLoader {
public:
    virtual ~DocumentLoader() = default;
    virtual std::unique_ptr<XmlDocument> charger(const QString &address) = 0;
    // The run's snapshot of the catalogue: its feeds, in the order it will take them, told once when it
    // starts.
    virtual void debutRun(const std::shared_ptr<CatalogueSnapshot> &instantane) { Q_UNUSED(instantane); }
    // The run stored the text of this document, whose fingerprint is empreinte, as the feed's CONTENU_RSS.
    virtual void documentStocke(const FeedRecord &flux, const XmlDocument &document,
                                const QByteArray &empreinte) {
        Q_UNUSED(flux)
        Q_UNUSED(document)
        Q_UNUSED(empreinte)
    }
    // The run has ended, however: what is still loading is not needed any more.
    virtual void finRun() {}
    // What finRun writes (the validators of the documents stored) is still being written on another
    // thread: the run waits for it at an event point.
    virtual bool ecritureEnCours() const { return false; }
};
