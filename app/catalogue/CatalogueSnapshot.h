#pragma once

#include "catalogue/FeedRecord.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>

class CatalogueStore;

// The run's reading of the catalogue: every row in the order of lireFlux, without the stored documents, which
// may weigh megabytes each. The fingerprint of a row's stored document is read the first time it is asked
// for, so that taking the snapshot does not read every document at once; the catalogue reads those still
// unread before any write that could change them, so they are always those of the moment the snapshot was
// taken.
class CatalogueSnapshot {
public:
    const QList<FeedRecord> &flux() const { return m_flux; }
    // The fingerprint (empreinteTexte) of the CONTENU_RSS of row rang; empty when it is Null or empty.
    QByteArray empreinte(qsizetype rang);
    // True when empreinte(rang) answers at once. Otherwise the row's large document has just been copied and
    // is fingerprinted on the thread pool: *attente finishes when it is done, and empreinte(rang) until then
    // waits for it.
    bool preparerEmpreinte(qsizetype rang, QFuture<QByteArray> *attente);
    // Reads every fingerprint not read yet.
    void completer();
    // Reads those of the rows of this address not read yet.
    void completerAdresse(const QString &adresse);

private:
    friend class CatalogueStore;
    explicit CatalogueSnapshot(CatalogueStore &catalogue) : m_catalogue(catalogue) {}

    CatalogueStore &m_catalogue;
    QList<FeedRecord> m_flux;
    QList<qint64> m_rowids;
    QList<bool> m_lues;
    QMultiHash<QString, qsizetype> m_rangsParAdresse;
    QHash<qsizetype, QFuture<QByteArray>> m_calculs; // the fingerprints under way on the thread pool
};
