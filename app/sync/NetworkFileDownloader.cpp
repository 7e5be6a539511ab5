#include "NetworkFileDownloader.h"

#include "platform/io/Downloader.h"

bool NetworkFileDownloader::DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes) {
    return URLDownloadToFile(sURL, sLocalFile, m_network, maxBytes);
}
