#pragma once

#include "sync/FileDownloader.h"

class QNetworkAccessManager;

// Enclosures streamed to disk while the window stays live.
class NetworkFileDownloader : public FileDownloader {
public:
    explicit NetworkFileDownloader(QNetworkAccessManager *network) : m_network(network) {}
    bool DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes,
                      QString *typeServi) override;
    bool telechargerImage(const QString &adresse, const QString &fichier, qint64 maxBytes, QString *typeServi,
                          QString *echec) override;
    QString derniereRaison() const override { return m_derniereRaison; }

private:
    QNetworkAccessManager *m_network;
    QString m_derniereRaison;
};
