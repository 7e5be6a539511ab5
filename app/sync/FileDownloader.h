#pragma once

#include <QString>

// Fetches an address into a file; true on success, with the Content-Type the server gave (empty when none) in
// typeServi when it is given. A transfer that passes maxBytes (when >= 0) fails.
class FileDownloader {
public:
    virtual ~FileDownloader() = default;
    virtual bool DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes,
                              QString *typeServi) = 0;
};
