#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// A picture the downloader read as it came (fetched ahead): where its file lies, which the caller moves or
// removes in place of the path it asked for, its size, its first bytes (up to kDebutImage) and the short hash
// it is named by (ItemFiles::empreinteImage).
struct ImageLue {
    QString fichier;
    qint64 taille = 0;
    QByteArray debut;
    QString empreinte;
};

// Fetches an address into a file; true on success, with the Content-Type the server gave (empty when none) in
// typeServi when it is given. A transfer that passes maxBytes (when >= 0) fails.
class FileDownloader {
public:
    virtual ~FileDownloader() = default;
    virtual bool DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes,
                              QString *typeServi) = 0;
    // The last DownloadFile failed because the file passed maxBytes: what the limit still allowed.
    virtual bool tropGrand() const { return false; }
    // The run starts; reste tells, whenever asked, how many bytes the storage limit still allows.
    virtual void debutRun(std::function<qint64()> reste) { Q_UNUSED(reste); }
    // The run has left the item loop of a feed: its enclosures not reached are not needed any more.
    virtual void finFlux() {}
    // Why the last DownloadFile failed, in French, when the run is to warn of it once per feed and cause (a
    // network, HTTP or disk error); empty otherwise.
    virtual QString derniereRaison() const { return QString(); }

    // The pictures of a page the run saves, asked for next in this order: they may be fetched together.
    virtual void prevoirImages(const QStringList &adresses) { Q_UNUSED(adresses); }
    // Fetches a picture as DownloadFile does; when it fails, echec says why (in French). When the downloader
    // read it as it came, lue is filled, and its file is at lue->fichier instead of fichier; lue->fichier
    // stays empty otherwise.
    virtual bool telechargerImage(const QString &adresse, const QString &fichier, qint64 maxBytes,
                                  QString *typeServi, QString *echec, ImageLue *lue) {
        Q_UNUSED(lue);
        const bool ok = DownloadFile(adresse, fichier, maxBytes, typeServi);
        if (!ok && echec)
            *echec = QStringLiteral("pas de transfert");
        return ok;
    }
};
