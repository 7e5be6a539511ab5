#include "ItemFiles.h"

#include "platform/io/FileSystem.h"
#include "program/Logging.h"
#include "program/RunHost.h"
#include "sync/FeedFolder.h"
#include "sync/FileDownloader.h"
#include "sync/FileNaming.h"
#include "sync/PictureRewriting.h"
#include "sync/StorageTotal.h"

#include <QDir>
#include <QFile>
#include <memory>
#include <openssl/evp.h>

namespace {

void supprimerSiPresent(const QString &chemin) {
    if (fso::FileExists(chemin))
        fso::DeleteFile(chemin);
}

// The SHA-256 of bytes given in pieces, OpenSSL's (which uses the processor's own instructions), as the first
// 16 hexadecimal digits a picture is named by; empty when OpenSSL failed.
class EmpreinteCourte {
public:
    EmpreinteCourte() : m_hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        m_ok = m_hash && EVP_DigestInit_ex(m_hash.get(), EVP_sha256(), nullptr) == 1;
    }
    void ajouter(QByteArrayView octets) {
        m_ok = m_ok && EVP_DigestUpdate(m_hash.get(), octets.data(), size_t(octets.size())) == 1;
    }
    QString resultat() {
        unsigned char octets[EVP_MAX_MD_SIZE];
        unsigned int taille = 0;
        if (!m_ok || EVP_DigestFinal_ex(m_hash.get(), octets, &taille) != 1)
            return QString();
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(octets), int(taille)).toHex().left(16));
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> m_hash;
    bool m_ok = false;
};

// What a file downloaded is named from, read through once: whether it could be opened, its size, its first
// bytes and, for a file named by its bytes, their short hash (EmpreinteCourte); the hash stays empty when
// the file could not be read to its end.
struct Lecture {
    bool ouvert = false;
    qint64 taille = 0;
    QByteArray debut;
    QString empreinte;
};

Lecture lireFichier(const QString &chemin, qsizetype debut, bool empreinte) {
    Lecture lecture;
    QFile file(chemin);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return lecture;
    lecture.ouvert = true;
    lecture.taille = file.size();
    if (!empreinte) {
        lecture.debut = file.read(debut);
        return lecture;
    }
    EmpreinteCourte hash;
    // Most pictures are read in one piece.
    QByteArray bloc(qBound<qint64>(debut, lecture.taille + 1, 256 * 1024), Qt::Uninitialized);
    for (;;) {
        const qint64 lus = file.read(bloc.data(), bloc.size());
        if (lus < 0)
            return lecture;
        if (lus == 0)
            break;
        if (lecture.debut.size() < debut)
            lecture.debut.append(bloc.constData(), qMin<qint64>(lus, debut - lecture.debut.size()));
        hash.ajouter(QByteArrayView(bloc.constData(), lus));
    }
    lecture.empreinte = hash.resultat();
    return lecture;
}

} // namespace

ItemFiles::ItemFiles(RunHost &host, StorageTotal &total, Limite limite)
    : m_host(host), m_total(total), m_limite(std::move(limite)) {}

QString ItemFiles::empreinteImage(QByteArrayView octets) {
    EmpreinteCourte hash;
    hash.ajouter(octets);
    return hash.resultat();
}

qint64 ItemFiles::octetsPermis() const {
    return m_total.octetsPermis(m_limite.mo(), m_limite.rendables());
}

bool ItemFiles::depasserait(qint64 taille) {
    const auto depasse = [&] { return limiteDepassee(m_total.valeur() + ko(taille), m_limite.mo()); };
    m_limite.fairePlace(depasse);
    return depasse();
}

ItemFiles::Arrivee ItemFiles::ramener(const Fichier &fichier, const FeedFolder &dossier) {
    // A transfer that grows past what the limit still allows is stopped there: it would be removed anyway.
    QString typeServi;
    QString echec;
    ImageLue recue;
    const bool telecharge = fichier.telecharger(octetsPermis(), &typeServi, &echec, &recue);
    // A file the downloader read as it came is taken where it lies, as it read it.
    const bool dejaLu = telecharge && !recue.fichier.isEmpty();
    const QString source = dejaLu ? recue.fichier : fichier.provisoire;
    const Lecture lu = dejaLu       ? Lecture{true, recue.taille, recue.debut, recue.empreinte}
                       : telecharge ? lireFichier(source, fichier.debut, fichier.unParContenu)
                                    : Lecture();
    if (!lu.ouvert) {
        supprimerSiPresent(source);
        return {Issue::NonTelecharge, QString(), echec};
    }
    QString raison;
    const QString nom = fichier.nommer(lu.debut, lu.empreinte, typeServi, &raison);
    if (nom.isEmpty()) {
        supprimerSiPresent(source);
        return {Issue::Refuse, nom, raison};
    }
    const qint64 taille = lu.taille;
    if (depasserait(taille)) {
        supprimerSiPresent(source);
        return {Issue::HorsLimite, nom, QString()};
    }
    const QString chemin = dossier.fichier(nom);
    if (fichier.unParContenu && fso::FileExists(chemin)) {
        supprimerSiPresent(source);
        return {Issue::DejaGarde, nom, QString()};
    }
    if (!fso::MoveFile(source, chemin)) {
        supprimerSiPresent(source);
        return {Issue::NonDeplace, nom, QString()};
    }
    m_total.ajouterFichier(taille);
    return {Issue::Garde, nom, QString()};
}

ItemFiles::Ramene ItemFiles::ramenerEnclosure(FileDownloader &downloader, const QString &adresse,
                                              const FeedFolder &dossier) {
    const QString nom = creerRep_EtGetFileName(adresse);
    // Only a plain name inside the feed's folder is fetched: nothing is written or removed elsewhere.
    if (!nomLocalValide(nom)) {
        qCInfo(lcSync).noquote() << QStringLiteral(
                                        "Fichier joint %1 refusé : « %2 » n'est pas un nom de fichier.")
                                        .arg(adresse, nom);
        return {nom, QString(), false};
    }
    // A file that a browser opening the site would run as a document (a page of the site's own name among
    // them: they all end with ".html") is kept byte for byte under a name it shows as text. Without a file,
    // the name alone decides the link.
    Ramene ramene{nomEnclosureGarde(nom, QString(), {}), QString(), false};
    // Once an enclosure has passed what the limit allowed, the later ones are not asked for: each would
    // cost its bytes up to what is left, and be removed.
    if (m_jointsArretes) {
        qCInfo(lcSync).noquote()
            << QStringLiteral("Fichier joint %1 non demandé : la limite est atteinte.").arg(adresse);
        return ramene;
    }
    // The bytes take their name once their served type is known, so no file is ever under a name that would
    // run. A file already there under that name came from an earlier item of the same name and was counted
    // when its step ran.
    Fichier fichier;
    fichier.provisoire = dossier.provisoire();
    fichier.debut = kDebutExamine;
    fichier.telecharger = [&](qint64 borne, QString *typeServi, QString *echec, ImageLue *) {
        const bool ok = downloader.DownloadFile(adresse, fichier.provisoire, borne, typeServi);
        *echec = downloader.derniereRaison();
        return ok;
    };
    fichier.nommer = [&](QByteArrayView debut, const QString &, const QString &typeServi, QString *) {
        QString raison;
        const QString garde = nomEnclosureGarde(nom, typeServi, debut, &raison);
        if (!raison.isEmpty())
            qCInfo(lcSync).noquote()
                << QStringLiteral(
                       "Fichier joint %1 gardé sous « %2 » : un navigateur l'ouvrirait comme une page (%3).")
                       .arg(adresse, garde, raison);
        return garde;
    };
    const Arrivee arrivee = ramener(fichier, dossier);
    switch (arrivee.issue) {
    case Issue::NonTelecharge:
        m_jointsArretes = downloader.tropGrand();
        ramene.echec = arrivee.raison;
        return ramene;
    case Issue::HorsLimite:
        qCInfo(lcSync).noquote()
            << QStringLiteral("Fichier joint %1 retiré : la limite serait dépassée.").arg(arrivee.nom);
        m_jointsArretes = true;
        break;
    case Issue::NonDeplace:
        qCWarning(lcSync).noquote() << QStringLiteral(
                                           "Fichier joint %1 non gardé : le nom « %2 » est refusé.")
                                           .arg(adresse, arrivee.nom);
        break;
    case Issue::Refuse:
        return ramene;
    case Issue::Garde:
    case Issue::DejaGarde:
        ramene.garde = arrivee.issue == Issue::Garde;
        break;
    }
    ramene.nom = arrivee.nom;
    return ramene;
}

ItemFiles::Ramene ItemFiles::ramenerImage(FileDownloader &downloader, const QString &adresse,
                                          const FeedFolder &dossier) {
    if (m_host.bQuit())
        return {};
    const QString images = dossier.images();
    if (!fso::FolderExists(images) && !fso::CreateFolder(images)) {
        qCWarning(lcSync).noquote() << QStringLiteral(
                                           "Image %1 non gardée : le dossier %2 n'a pas pu être créé.")
                                           .arg(adresse, QDir::toNativeSeparators(images));
        return {};
    }
    Fichier fichier;
    fichier.provisoire = dossier.provisoireImage();
    fichier.debut = kDebutImage;
    fichier.unParContenu = true;
    fichier.telecharger = [&](qint64 borne, QString *typeServi, QString *echec, ImageLue *lue) {
        return downloader.telechargerImage(adresse, fichier.provisoire, qMin(borne, kTailleMaxImage),
                                           typeServi, echec, lue);
    };
    fichier.nommer = [](QByteArrayView debut, const QString &empreinte, const QString &typeServi,
                        QString *raison) {
        const QString extension = extensionImage(debut, typeServi, raison);
        if (extension.isEmpty())
            return QString();
        if (empreinte.isEmpty()) {
            *raison = QStringLiteral("illisible une fois téléchargée");
            return QString();
        }
        return FeedFolder::nomImage(empreinte + u'.' + extension);
    };
    const Arrivee arrivee = ramener(fichier, dossier);
    switch (arrivee.issue) {
    case Issue::NonTelecharge:
    case Issue::Refuse:
    case Issue::HorsLimite: {
        const QString raison =
            arrivee.issue == Issue::HorsLimite ? QStringLiteral("la limite serait dépassée") : arrivee.raison;
        qCInfo(lcSync).noquote() << QStringLiteral("Image %1 non gardée : %2.").arg(adresse, raison);
        return {QString(), arrivee.issue == Issue::NonTelecharge ? arrivee.raison : QString(), false};
    }
    case Issue::NonDeplace:
        qCWarning(lcSync).noquote() << QStringLiteral("Image %1 non gardée : « %2 » n'a pas pu être écrit.")
                                           .arg(adresse, arrivee.nom.section(u'/', -1));
        return {};
    case Issue::Garde:
        m_host.setPanneau(3, m_total.texte());
        return {arrivee.nom, QString(), true};
    case Issue::DejaGarde:
        break;
    }
    return {arrivee.nom, QString(), false};
}
