#include "FetchAheadFileDownloader.h"

#include "feed/FeedItem.h"
#include "platform/io/Downloader.h"
#include "platform/io/Error.h"
#include "platform/io/FileSystem.h"
#include "program/Logging.h"
#include "sync/ahead/FetchAhead.h"
#include "sync/ahead/FetchAheadPictures.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <tuple>

const QString FetchAheadFileDownloader::kPrefixeDossier = QStringLiteral(".avance-");

// A download made ahead of the run: its file, once complete, goes with it unless the run took it.
class FetchAheadFileDownloader::TransfertAvance : public Downloader {
public:
    TransfertAvance(QNetworkAccessManager *network, const QString &fichier, int rang,
                    const RebuildStep &etape)
        : Downloader(network), chemin(fichier), adresse(etape.address), rang(rang), place(etape.place) {}
    ~TransfertAvance() override {
        if (!chemin.isEmpty())
            QFile::remove(chemin);
    }

    QString chemin; // emptied once the run has taken the file
    const QString adresse;
    const int rang;      // the feed's place in the run
    const int place;     // the step's place in the feed's plan
    bool confie = false; // in FetchAhead's line, or sent
    bool lance = false;
    bool pris = false;  // the run waits for it: it leaves with the run's bound, whatever else is ahead
    qint64 borne = -1;  // the bytes it may receive, set when it leaves
    qint64 reserve = 0; // what it counts for until its size is known
};

FetchAheadFileDownloader::FetchAheadFileDownloader(QNetworkAccessManager *network,
                                                   std::shared_ptr<FetchAhead> fetch,
                                                   const ProgramFolder &dossier)
    : m_network(network), m_fetch(std::move(fetch)), m_dossier(dossier), m_direct(network),
      m_plan(
          kJointsEnAvance, [this] { return budget(); },
          [this](int rang, const RebuildStep &etape) { return demarrer(rang, etape); }),
      m_images(std::make_unique<FetchAheadPictures>(
          network, *m_fetch, [this] { return dossierTemporaire(); },
          [this] {
              return m_reste ? qBound<qint64>(0, m_reste(), kOctetsImagesEnAvance) : kOctetsImagesEnAvance;
          })) {
    // The pictures are told after the enclosures, as the run meets them.
    m_fetch->inscrire(this);
    m_fetch->inscrire(m_images.get());
}

FetchAheadFileDownloader::~FetchAheadFileDownloader() {
    m_fetch->desinscrire(m_images.get());
    m_fetch->desinscrire(this);
    toutLacher();
}

void FetchAheadFileDownloader::debutRun(std::function<qint64()> reste) {
    m_reste = std::move(reste);
    m_plusGrand = 0;
    m_tailleConnue = false;
    m_inconnueVue = false;
    m_limiteAtteinte = false;
    // Folders left by a run that was killed: no other run uses the site (the program's folder is locked).
    const QDir site(m_dossier.site());
    for (const QString &nom : site.entryList({kPrefixeDossier + QStringLiteral("*")},
                                             QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        qCInfo(lcSync).noquote() << QStringLiteral(
                                        "Dossier temporaire %1 d'une synchronisation interrompue retiré.")
                                        .arg(QDir::toNativeSeparators(site.filePath(nom)));
        QDir(site.filePath(nom)).removeRecursively();
    }
}

void FetchAheadFileDownloader::toutLacher() {
    m_plan.toutLacher();
    m_images->toutLacher();
    m_temporaire.reset();
}

void FetchAheadFileDownloader::fluxPris(int rang) {
    m_plan.fluxPris(rang);
    reprendre();
}

void FetchAheadFileDownloader::finFlux() {
    m_plan.finFlux();
    reprendre();
}

void FetchAheadFileDownloader::ceder(QObject *objet) {
    m_plan.ceder(objet);
    reprendre();
}

qint64 FetchAheadFileDownloader::budget() const {
    return m_reste ? qBound<qint64>(0, m_reste(), kOctetsJointsEnAvance) : kOctetsJointsEnAvance;
}

qint64 FetchAheadFileDownloader::disponible() const {
    return qMax<qint64>(0, budget() - m_plan.octets());
}

// Why an enclosure of unknown size is not fetched ahead now; empty when it is. Each of unknown size under way
// may grow as large as the largest seen: together they must leave kFacteurTailleInconnue times that. Before
// any size is known, one at a time.
QString FetchAheadFileDownloader::refusTailleInconnue() {
    // Those let go, taken by the run or ended count no more.
    m_inconnues.removeIf([this](const QPointer<Downloader> &transfert) {
        return !transfert || transfert->isFinished() || !m_plan.estEnAvance(transfert);
    });
    if (m_plusGrand == 0)
        return m_inconnues.isEmpty()
                   ? QString()
                   : QStringLiteral(
                         "taille inconnue, et un autre fichier joint de taille inconnue est déjà en cours");
    const qint64 reste = disponible() - qint64(m_inconnues.size()) * m_plusGrand;
    if (reste >= kFacteurTailleInconnue * m_plusGrand)
        return QString();
    return QStringLiteral("taille inconnue, et la limite ne laisse que %1 octets quand un fichier joint en a "
                          "déjà pesé %2")
        .arg(qMax<qint64>(0, reste))
        .arg(m_plusGrand);
}

void FetchAheadFileDownloader::noterTaille(qint64 octets) {
    m_plusGrand = qMax(m_plusGrand, octets);
    m_tailleConnue = true;
}

void FetchAheadFileDownloader::prevoirFlux(int rang, const RebuildPlan &plan, const QList<FeedItem> &items) {
    Q_UNUSED(items);
    if (!plan.joints() || rang < m_plan.rangCourant() || m_limiteAtteinte)
        return;
    const QList<RebuildStep> etapes = plan.etapesEnAvance(RebuildStep::Kind::Enclosure);
    // Nothing of those held back was asked for: those of later feeds go back to the plan, which gives their
    // places to this feed first.
    if (!etapes.isEmpty())
        for (const QPointer<TransfertAvance> &retenu : std::as_const(m_retenus))
            if (retenu && retenu->rang > rang)
                m_plan.remettre(retenu);
    m_plan.planifier(rang, etapes);
    // A plan replaced may have let go of the one awaited.
    reprendre();
}

QString FetchAheadFileDownloader::dossierTemporaire() {
    if (!m_temporaire) {
        m_temporaire =
            std::make_unique<QTemporaryDir>(QDir(m_dossier.site()).filePath(kPrefixeDossier + "XXXXXX"));
        if (!m_temporaire->isValid()) {
            qCWarning(lcSync).noquote()
                << QStringLiteral(
                       "Pas de dossier temporaire dans %1 (%2) : les fichiers joints et les images sont "
                       "téléchargés à leur tour.")
                       .arg(QDir::toNativeSeparators(m_dossier.site()), m_temporaire->errorString());
            m_temporaire.reset();
            return QString();
        }
    }
    return m_temporaire->path();
}

int FetchAheadFileDownloader::imagesEnAvance() const {
    return m_images->imagesEnAvance();
}

void FetchAheadFileDownloader::prevoirImages(const QStringList &adresses) {
    m_images->prevoir(adresses);
}

bool FetchAheadFileDownloader::telechargerImage(const QString &adresse, const QString &fichier,
                                                qint64 maxBytes, QString *typeServi, QString *echec,
                                                ImageLue *lue) {
    return m_images->telecharger(adresse, fichier, maxBytes, typeServi, echec, lue);
}

std::unique_ptr<FetchAheadFileDownloader::TransfertAvance>
FetchAheadFileDownloader::demarrer(int rang, const RebuildStep &etape) {
    const QString temporaire = dossierTemporaire();
    if (temporaire.isEmpty())
        return nullptr;
    auto transfert = std::make_unique<TransfertAvance>(
        m_network, QDir(temporaire).filePath(QString::number(++m_numero)), rang, etape);
    TransfertAvance *cible = transfert.get();
    // The size announced counts as soon as it is known, so that the budget holds before the bytes come. A
    // size not announced may be anything: while the limit leaves little beside the largest enclosure seen,
    // the run will fetch it itself, one at a time.
    QObject::connect(cible, &Downloader::headersReceived, cible, [this, cible](qint64 annonce) {
        if (annonce >= 0) {
            noterTaille(annonce);
            m_plan.compter(cible, annonce);
        } else if (const QString raison = refusTailleInconnue(); !raison.isEmpty()) {
            m_inconnueVue = true;
            m_plan.renoncer(cible, raison);
        } else {
            m_inconnueVue = true;
            m_inconnues.append(cible);
        }
        reprendre();
    });
    QObject::connect(cible, &Downloader::progress, cible, [this, cible](qint64 recus, qint64 total) {
        // Bytes received so far are no size yet: those held back wait for the end of this one.
        m_plusGrand = qMax(m_plusGrand, recus);
        m_plan.compter(cible, qMax(qMax(recus, total), cible->reserve));
        reprendre();
    });
    QObject::connect(cible, &Downloader::finished, cible, [this, cible](bool ok) {
        if (ok)
            noterTaille(cible->bytesReceived());
        m_plan.compter(cible, ok ? cible->bytesReceived() : 0);
        reprendre();
    });
    // Before any size is known, one goes at a time; the others wait here, out of FetchAhead's line: the one
    // awaited may hold its host for as long as its server lets it, and documents and pages must not wait
    // behind slots that send nothing.
    if (premierEnCours())
        m_retenus.append(cible);
    else
        confier(cible);
    return transfert;
}

bool FetchAheadFileDownloader::premierEnCours() const {
    return !m_tailleConnue && m_premier && m_plan.estEnAvance(m_premier) &&
           (!m_premier->lance || !m_premier->isFinished());
}

void FetchAheadFileDownloader::reprendre() {
    // Those let go or taken by the run are no longer held.
    m_retenus.removeIf([this](const QPointer<TransfertAvance> &transfert) {
        return !transfert || !m_plan.estEnAvance(transfert);
    });
    while (!m_retenus.isEmpty() && !premierEnCours()) {
        const auto suivant =
            std::min_element(m_retenus.cbegin(), m_retenus.cend(),
                             [](const QPointer<TransfertAvance> &a, const QPointer<TransfertAvance> &b) {
                                 return std::tie(a->rang, a->place) < std::tie(b->rang, b->place);
                             });
        TransfertAvance *transfert = *suivant;
        m_retenus.erase(suivant);
        confier(transfert);
    }
}

void FetchAheadFileDownloader::confier(TransfertAvance *cible) {
    cible->confie = true;
    if (!m_tailleConnue && !cible->pris)
        m_premier = cible;
    m_fetch->ajouter(cible, &Downloader::finished, QUrl(cible->adresse), cible->rang, cible->place,
                     [this, cible] { envoyer(cible); });
}

void FetchAheadFileDownloader::envoyer(TransfertAvance *cible) {
    if (!cible->pris) {
        // Never more than the limit leaves beside what the others hold; the plan lets the furthest go when
        // together they pass it.
        if (cible->borne < 0)
            cible->borne = disponible();
        // What the run has seen of its enclosures decides before anything is asked: once sizes go
        // unannounced, one of unknown size waits for the run while the limit leaves too little; and each
        // counts as large as the largest seen until its own size is known.
        if (const QString raison = m_inconnueVue ? refusTailleInconnue() : QString(); !raison.isEmpty()) {
            m_plan.renoncer(cible, raison);
            reprendre();
            return;
        }
        if (cible->borne >= 0 && m_plusGrand > 0) {
            cible->reserve = m_plusGrand;
            m_plan.compter(cible, cible->reserve);
            if (!m_plan.estEnAvance(cible)) {
                reprendre();
                return;
            }
        }
    }
    cible->lance = true;
    cible->start(cible->adresse, cible->chemin, cible->borne);
}

bool FetchAheadFileDownloader::DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes,
                                            QString *typeServi) {
    m_derniereRaison.clear();
    m_tropGrand = false;
    std::unique_ptr<TransfertAvance> transfert = m_plan.prendre(sURL);
    if (!transfert) {
        reprendre();
        return telechargerDirect(sURL, sLocalFile, maxBytes, typeServi);
    }
    transfert->pris = true;
    // Held back before any size was known: it goes in line now, as the run's own.
    if (!transfert->confie)
        confier(transfert.get());
    reprendre();
    // From now on the run's own bound holds, as for a download made now; it may end a transfer under way at
    // once.
    if (!transfert->lance || !transfert->isFinished()) {
        transfert->borne = maxBytes;
        if (transfert->lance)
            transfert->setMaxBytes(maxBytes);
    }
    if (!transfert->lance || !transfert->isFinished()) {
        // Still in line or under way: it goes first, and the step waits for it as for its own download.
        QEventLoop attente;
        QObject::connect(transfert.get(), &Downloader::finished, &attente, &QEventLoop::quit);
        const bool enLigne = !transfert->lance;
        m_fetch->presser(transfert.get());
        // Once the line has had its turn, a transfer still held back (its host busy with documents asked
        // for later feeds) is not waited for: the step downloads the file itself.
        if (enLigne)
            QMetaObject::invokeMethod(
                &attente,
                [&attente, &transfert] {
                    if (!transfert->lance)
                        attente.quit();
                },
                Qt::QueuedConnection);
        attente.exec();
        if (!transfert->lance) {
            transfert.reset();
            return telechargerDirect(sURL, sLocalFile, maxBytes, typeServi);
        }
        // The loop also ends when the application quits: the transfer is then abandoned.
        transfert->abort();
    }
    if (!transfert->succeeded()) {
        if (transfert->diskFull())
            throw DiskFullError(transfert->chemin,
                                qMax(transfert->bytesExpected(), transfert->bytesReceived()));
        if (transfert->tooLarge() && maxBytes >= 0 && transfert->bytesReceived() > maxBytes)
            limiteAtteinte(maxBytes);
        // The run warns once per feed and cause.
        qCInfo(lcNet).noquote()
            << QStringLiteral("Fichier joint %1 non téléchargé : %2.").arg(sURL, transfert->failure());
        m_derniereRaison = transfert->failure();
        return false;
    }
    noterTaille(transfert->bytesReceived());
    // The limit that stands now decides, as it would have stopped the download made now.
    if (maxBytes >= 0 && QFileInfo(transfert->chemin).size() > maxBytes) {
        limiteAtteinte(maxBytes);
        qCWarning(lcNet).noquote()
            << QStringLiteral("Fichier joint %1 non téléchargé : plus de %2 octets : la limite de stockage "
                              "serait dépassée.")
                   .arg(sURL)
                   .arg(maxBytes);
        return false;
    }
    if (!fso::MoveFile(transfert->chemin, sLocalFile)) {
        qCInfo(lcSync).noquote()
            << QStringLiteral(
                   "Fichier joint %1 chargé d'avance mais pas déplaçable vers %2 : il est téléchargé de "
                   "nouveau.")
                   .arg(sURL, QDir::toNativeSeparators(sLocalFile));
        return telechargerDirect(sURL, sLocalFile, maxBytes, typeServi);
    }
    transfert->chemin.clear();
    if (typeServi)
        *typeServi = transfert->contentType();
    return true;
}

bool FetchAheadFileDownloader::telechargerDirect(const QString &sURL, const QString &sLocalFile,
                                                 qint64 maxBytes, QString *typeServi) {
    const bool ok = m_direct.DownloadFile(sURL, sLocalFile, maxBytes, typeServi);
    m_derniereRaison = m_direct.derniereRaison();
    if (ok)
        noterTaille(QFileInfo(sLocalFile).size());
    else if (m_direct.tropGrand())
        limiteAtteinte(maxBytes);
    return ok;
}

// An enclosure passed what the limit allowed: what is ahead goes, and nothing more is fetched ahead, since
// each would be let go or refused in its turn.
void FetchAheadFileDownloader::limiteAtteinte(qint64 maxBytes) {
    m_tropGrand = true;
    noterTaille(maxBytes + 1);
    if (m_limiteAtteinte)
        return;
    m_limiteAtteinte = true;
    qCInfo(lcSync).noquote()
        << QStringLiteral("Un fichier joint dépasse ce que la limite permet encore (%1 octets) : plus aucun "
                          "n'est chargé d'avance.")
               .arg(maxBytes);
    m_plan.toutLacher();
}
