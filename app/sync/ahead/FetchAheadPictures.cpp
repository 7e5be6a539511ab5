#include "FetchAheadPictures.h"

#include "feed/FeedItem.h"
#include "platform/io/Downloader.h"
#include "platform/io/FileSystem.h"
#include "platform/io/NetworkRequest.h"
#include "sync/ItemFiles.h"
#include "sync/PictureRewriting.h"
#include "sync/ahead/FetchAhead.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QUrl>

#include <limits>
#include <optional>
#include <utility>

// A picture asked for: its transfer and its file, which goes with it unless the run took it.
struct FetchAheadPictures::Entree {
    ~Entree() {
        transfert.reset();
        if (!chemin.isEmpty())
            QFile::remove(chemin);
    }

    std::unique_ptr<Downloader> transfert;
    QString chemin; // emptied once the run has taken the file
    int rang = 0;
    bool lance = false;
    bool tenue = true; // among those held ahead, until the run takes it or lets it go
    qint64 compte = 0; // what it counts for in m_octets while held
    // Its bytes read as they came, when they came in one piece: the run need not read the file again.
    std::optional<ImageLue> lue;
};

FetchAheadPictures::FetchAheadPictures(QNetworkAccessManager *network, FetchAhead &fetch,
                                       std::function<QString()> dossier, std::function<qint64()> budget)
    : m_network(network), m_fetch(fetch), m_dossier(std::move(dossier)), m_budget(std::move(budget)) {}

FetchAheadPictures::~FetchAheadPictures() {
    toutLacher();
}

void FetchAheadPictures::toutLacher() {
    m_entrees.clear();
    m_octets = 0;
    m_enLigne.clear();
    m_prises.clear();
    m_plans.clear();
    m_rangCourant = -1;
}

// The bytes held ahead follow each transfer as it receives them.
void FetchAheadPictures::compter(Entree &entree) {
    if (!entree.tenue)
        return;
    const qint64 recus = entree.transfert->bytesReceived();
    m_octets += recus - entree.compte;
    entree.compte = recus;
}

void FetchAheadPictures::retirer(Entree &entree) {
    m_octets -= entree.compte;
    entree.compte = 0;
    entree.tenue = false;
}

void FetchAheadPictures::prevoirFlux(int rang, const RebuildPlan &plan, const QList<FeedItem> &items) {
    if (!plan.images() || rang < m_rangCourant)
        return;
    if (plan.imagesDesPages())
        m_plans.insert(rang, plan);
    // The descriptions' pictures, at their places in the plan, as the run meets them.
    for (const RebuildStep &etape : plan.etapes(RebuildStep::Kind::DescriptionPictures))
        demander(rang, etape.place, adressesImages(items[etape.item].sDescription, QUrl(etape.address)),
                 false);
}

void FetchAheadPictures::pageChargee(int rang, int item, const QString &html) {
    const auto plan = m_plans.constFind(rang);
    if (plan == m_plans.cend() || rang < m_rangCourant || html.isEmpty())
        return;
    const RebuildStep *etape = plan->etape(item, RebuildStep::Kind::PagePictures);
    if (!etape)
        return;
    demander(rang, etape->place,
             adressesImages(plan->textePage(html), adresseDeBase(html, QUrl(etape->address))), false);
}

void FetchAheadPictures::fluxPris(int rang) {
    if (rang < 0)
        return;
    if (rang != m_rangCourant)
        m_prises.clear();
    m_rangCourant = rang;
    for (auto it = m_entrees.begin(); it != m_entrees.end();) {
        if (it.value()->rang >= rang) {
            ++it;
            continue;
        }
        retirer(*it.value());
        it = m_entrees.erase(it);
    }
    for (auto it = m_plans.begin(); it != m_plans.end();)
        it = it.key() < rang ? m_plans.erase(it) : std::next(it);
    m_enLigne.erase(m_enLigne.begin(), m_enLigne.lower_bound({rang, std::numeric_limits<int>::min()}));
    alimenter();
}

void FetchAheadPictures::alimenter() {
    while (!m_enLigne.empty() && m_entrees.size() < kImagesEnAvance && m_octets < m_budget()) {
        const auto premier = m_enLigne.begin();
        const auto [rang, position] = premier->first;
        const QStringList adresses = premier->second;
        m_enLigne.erase(premier);
        demander(rang, position, adresses, false);
    }
}

void FetchAheadPictures::prevoir(const QStringList &adresses) {
    demander(m_rangCourant, FetchAhead::kPositionDocument, adresses, true);
}

void FetchAheadPictures::demander(int rang, int position, const QStringList &adresses, bool pourLeRun) {
    for (const QString &adresse : adresses) {
        // Only the web is fetched ahead: a local picture (of a local feed) is read by the run itself.
        if (!estHttp(adresse))
            continue;
        if (const auto deja = m_entrees.constFind(adresse); deja != m_entrees.cend()) {
            if (pourLeRun)
                m_fetch.presser(deja.value()->transfert.get());
            continue;
        }
        if (rang == m_rangCourant && m_prises.contains(adresse))
            continue;
        // Ahead of the run, within the bounds (the rest waits in line); what the run asks for goes whatever
        // they are.
        if (!pourLeRun && (m_entrees.size() >= kImagesEnAvance || m_octets >= m_budget())) {
            QStringList &ligne = m_enLigne[{rang, position}];
            ligne += adresses.mid(adresses.indexOf(adresse));
            return;
        }
        const QString dossier = m_dossier();
        if (dossier.isEmpty())
            return;
        auto entree = std::make_shared<Entree>();
        entree->chemin = QDir(dossier).filePath(QStringLiteral("image-%1").arg(++m_numero));
        entree->rang = rang;
        entree->transfert = std::make_unique<Downloader>(m_network);
        // A file of the temporary folder, gone with the run and read only once whole: not worth a wait for
        // the disk each, nor a rename.
        entree->transfert->setDurable(false);
        entree->transfert->setInPlace(true);
        entree->transfert->setKeepBody(true);
        Entree *cible = entree.get();
        QObject::connect(cible->transfert.get(), &Downloader::progress, cible->transfert.get(),
                         [this, cible] { compter(*cible); });
        QObject::connect(cible->transfert.get(), &Downloader::finished, cible->transfert.get(),
                         [this, cible](bool ok) {
                             compter(*cible);
                             const QByteArray corps = cible->transfert->takeBody();
                             if (ok && !corps.isEmpty())
                                 cible->lue = ImageLue{QString(), corps.size(), corps.left(kDebutImage),
                                                       ItemFiles::empreinteImage(corps)};
                         });
        m_fetch.ajouter(
            cible->transfert.get(), &Downloader::finished, QUrl(adresse), rang, position,
            [cible, adresse] {
                cible->lance = true;
                cible->transfert->start(adresse, cible->chemin, kTailleMaxImage);
            },
            true);
        if (pourLeRun)
            m_fetch.presser(cible->transfert.get());
        m_entrees.insert(adresse, std::move(entree));
    }
}

bool FetchAheadPictures::telecharger(const QString &adresse, const QString &fichier, qint64 maxBytes,
                                     QString *typeServi, QString *echec, ImageLue *lue) {
    if (!m_entrees.contains(adresse))
        demander(m_rangCourant, FetchAhead::kPositionDocument, {adresse}, true);
    const std::shared_ptr<Entree> entree = m_entrees.take(adresse);
    if (entree)
        retirer(*entree);
    m_prises.insert(adresse);
    alimenter();
    if (!entree)
        return URLDownloadToFile(adresse, fichier, m_network, maxBytes, echec, typeServi);
    Downloader *transfert = entree->transfert.get();
    if (!entree->lance || !transfert->isFinished()) {
        // Still in line or under way: it goes first, and the run waits for it.
        QEventLoop attente;
        QObject::connect(transfert, &Downloader::finished, &attente, &QEventLoop::quit);
        m_fetch.presser(transfert);
        attente.exec();
        // The loop also ends when the application quits: the transfer is then abandoned.
        transfert->abort();
    }
    if (!transfert->succeeded()) {
        if (echec)
            *echec = transfert->failure();
        return false;
    }
    // The limit that stands now decides, as it would have stopped the transfer made now.
    if (maxBytes >= 0 && transfert->bytesReceived() > maxBytes) {
        if (echec)
            *echec = QStringLiteral("plus de %1 octets").arg(maxBytes);
        return false;
    }
    if (typeServi)
        *typeServi = transfert->contentType();
    // Read as it came: the file stays where it is, for the caller to move once named.
    if (lue && entree->lue) {
        *lue = *entree->lue;
        lue->fichier = std::exchange(entree->chemin, QString());
        return true;
    }
    if (!fso::MoveFile(entree->chemin, fichier))
        return URLDownloadToFile(adresse, fichier, m_network, maxBytes, echec, typeServi);
    entree->chemin.clear();
    return true;
}
