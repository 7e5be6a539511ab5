/*
 * Fetches an address into a local file through downloadToFile and sorts the outcome: success, a
 * failure of that file alone, or a full disk, which is thrown. DownloadFile leaves its failure
 * text and too-large flag in members, to be read before the next call overwrites them.
 * telechargerImage returns its failure through echec instead and leaves those members untouched.
 */
#include "NetworkFileDownloader.h"

#include "platform/io/Downloader.h"
#include "platform/io/Error.h"
#include "program/Logging.h"

bool NetworkFileDownloader::DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes,
                                         QString *typeServi) {
    // Cleared first, so neither a success nor a throw leaves the reason of an earlier file behind.
    m_derniereRaison.clear();
    const DownloadResult result = downloadToFile(sURL, sLocalFile, m_network, maxBytes, m_durable);
    m_tropGrand = result.tooLarge;
    if (typeServi)
        *typeServi = result.contentType;
    if (result.ok)
        return true;
    // A full disk is no failure of this file alone: the run cannot go on writing.
    if (result.diskFull >= 0)
        throw DiskFullError(sLocalFile, result.diskFull);
    // The run warns once per feed and cause.
    qCInfo(lcNet).noquote()
        << QStringLiteral("Fichier joint %1 non téléchargé : %2.").arg(sURL, result.failure);
    m_derniereRaison = result.failure;
    return false;
}

bool NetworkFileDownloader::telechargerImage(const QString &adresse, const QString &fichier, qint64 maxBytes,
                                             QString *typeServi, QString *echec, ImageLue *) {
    const DownloadResult result = downloadToFile(adresse, fichier, m_network, maxBytes, m_durable);
    if (typeServi)
        *typeServi = result.contentType;
    if (echec)
        *echec = result.failure;
    // Thrown after the out parameters are filled; a negative diskFull means the disk was not the
    // cause.
    if (result.diskFull >= 0)
        throw DiskFullError(fichier, result.diskFull);
    return result.ok;
}
