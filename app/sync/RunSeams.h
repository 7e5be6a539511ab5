#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class XmlDocument;
struct FluxRSS;

// Where the run meets the network: the feed documents, the item pages and the enclosures. Each is a small
// interface so the run is tested with stand-ins, and so a faster loader can replace the plain one.

// Creates a document for an address and starts loading it (the document's `load`).
class DocumentLoader {
public:
    virtual ~DocumentLoader() = default;
    virtual std::unique_ptr<XmlDocument> charger(const QString &address) = 0;
    // The run's feeds, in the order it will take them, told once when it starts.
    virtual void debutRun(const QList<FluxRSS> &flux) { Q_UNUSED(flux); }
    // The run stored the text of this document, whose fingerprint is empreinte, as the feed's CONTENU_RSS.
    virtual void documentStocke(const FluxRSS &flux, const XmlDocument &document,
                                const QByteArray &empreinte) {
        Q_UNUSED(flux)
        Q_UNUSED(document)
        Q_UNUSED(empreinte)
    }
    // The run has ended, however: what is still loading is not needed any more.
    virtual void finRun() {}
};

// Captures the web page of an item: its HTML (iRecupHTML 1) or its displayed text (0); empty when none.
class PageCapture {
public:
    virtual ~PageCapture() = default;
    virtual QString capturer(const QString &lien, int iRecupHTML) = 0;
    // The links of a rebuilt feed's items that will be captured, in order, told before the first capture.
    virtual void prevoir(const QStringList &liens) { Q_UNUSED(liens); }
    // The feed's item loop has ended: pages still loading are not needed any more.
    virtual void finFlux() {}
};

// Fetches an address into a file; true on success. A transfer that passes maxBytes (when >= 0) fails.
class FileDownloader {
public:
    virtual ~FileDownloader() = default;
    virtual bool DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes) = 0;
};
