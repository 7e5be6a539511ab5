#pragma once

#include <QString>

// Fetches an address into a file; true on success. A transfer that passes maxBytes (when >= 0) fails.
class FileDownloader {
public:
    virtual ~FileDownloader() = default;
    virtual bool DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes) = 0;
};
