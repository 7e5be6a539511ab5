#pragma once

#include "sync/FileDownloader.h"

class QNetworkAccessManager;

// Enclosures streamed to disk while the window stays live. A disk with no room left throws DiskFullError:
// no later write of the run would fare better.
class NetworkFileDownloader : public FileDownloader {
public:
    explicit NetworkFileDownloader(QNetworkAccessManager *network) : m_network(network) {}
    bool DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes,
                      QString *typeServi) override;
    bool telechargerImage(const QString &adresse, const QString &fichier, qint64 maxBytes, QString *typeServi,
                          QString *echec, ImageLue *lue) override;
    QString derniereRaison() const override { return m_derniereRaison; }
    // Whether each file is forced to the disk before it is put in place (the default).
    void setDurable(bool durable) { m_durable = durable; }
    bool tropGrand() const override { return m_tropGrand; }

private:
    QNetworkAccessManager *m_network;
    QString m_derniereRaison;
    bool m_durable = true;
    bool m_tropGrand = false;
};
