#pragma once

#include <QString>
#include <memory>

class XmlDocument;

// Where the run meets the network: the feed documents, the item pages and the enclosures. Each is a small
// interface so the run is tested with stand-ins, and so a faster loader can replace the plain one.

// Creates a document for an address and starts loading it (the document's `load`).
class DocumentLoader {
public:
    virtual ~DocumentLoader() = default;
    virtual std::unique_ptr<XmlDocument> charger(const QString &address) = 0;
};

// Captures the web page of an item: its HTML (iRecupHTML 1) or its displayed text (0); empty when none.
class PageCapture {
public:
    virtual ~PageCapture() = default;
    virtual QString capturer(const QString &lien, int iRecupHTML) = 0;
};

// Fetches an address into a file; true on success. A transfer that passes maxBytes (when >= 0) fails.
class FileDownloader {
public:
    virtual ~FileDownloader() = default;
    virtual bool DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes) = 0;
};
