#include "NetworkFileDownloader.h"

#include "platform/io/Downloader.h"
#include "program/Logging.h"

bool NetworkFileDownloader::DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes,
                                         QString *typeServi) {
    m_derniereRaison.clear();
    QString raison;
    if (URLDownloadToFile(sURL, sLocalFile, m_network, maxBytes, &raison, typeServi))
        return true;
    // The run warns once per feed and cause.
    qCInfo(lcNet).noquote() << QStringLiteral("Fichier joint %1 non téléchargé : %2.").arg(sURL, raison);
    m_derniereRaison = raison;
    return false;
}

bool NetworkFileDownloader::telechargerImage(const QString &adresse, const QString &fichier, qint64 maxBytes,
                                             QString *typeServi, QString *echec) {
    return URLDownloadToFile(adresse, fichier, m_network, maxBytes, echec, typeServi);
}
