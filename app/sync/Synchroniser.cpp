#include "Synchroniser.h"

#include "catalogue/CatalogueSnapshot.h"
#include "catalogue/CatalogueStore.h"
#include "catalogue/Fingerprint.h"
#include "feed/FeedItem.h"
#include "feed/FeedReader.h"
#include "platform/io/Error.h"
#include "platform/io/FileSystem.h"
#include "platform/io/NetworkRequest.h"
#include "platform/io/PerHostNetworkManager.h"
#include "platform/io/XmlDocument.h"
#include "program/Logging.h"
#include "program/RunHost.h"
#include "sync/ActiveContentFilter.h"
#include "sync/DocumentLoader.h"
#include "sync/FeedFolder.h"
#include "sync/FileDownloader.h"
#include "sync/FileNaming.h"
#include "sync/FolderDisposal.h"
#include "sync/FolderOptimiser.h"
#include "sync/ItemArchive.h"
#include "sync/ItemFiles.h"
#include "sync/PageCapture.h"
#include "sync/PagePreparation.h"
#include "sync/PictureReferences.h"
#include "sync/PictureRewriting.h"
#include "sync/RebuildPlan.h"
#include "sync/SitePages.h"
#include "sync/TextFile.h"
#include "sync/ahead/NetworkSeams.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QSet>
#include <QUrl>
#include <new>

namespace {

// A feed fetched over the web reaches only the web: a local file it names (file:, a bare path) is neither
// captured, downloaded nor copied into the site.
bool horsDuWeb(bool fluxWeb, const QString &adresse, const QString &quoi) {
    if (!fluxWeb || adresse.isEmpty() || estHttp(adresse))
        return false;
    qCWarning(lcSync).noquote()
        << QStringLiteral("%1 %2 refusé : un flux chargé par le web ne peut nommer que des adresses http ou "
                          "https.")
               .arg(quoi, adresse);
    return true;
}

} // namespace

Synchroniser::Synchroniser(RunHost &host, CatalogueStore &catalogue, const ProgramFolder &dossier)
    : m_host(host), m_catalogue(catalogue), m_dossier(dossier),
      m_network(std::make_unique<PerHostNetworkManager>()),
      m_fichiers(std::make_unique<ItemFiles>(
          host, m_total,
          ItemFiles::Limite{[this] { return limite(); }, [this] { return octetsArchives(); },
                            [this](const std::function<bool()> &depasse) { fairePlace(depasse); }})) {
    // Feed documents, item pages and enclosures fetched ahead, with conditional requests for unchanged feeds.
    NetworkSeams seams = seamsReseau(host, m_network.get(), dossier);
    m_loader = std::move(seams.loader);
    m_capture = std::move(seams.capture);
    m_downloader = std::move(seams.downloader);
}

Synchroniser::~Synchroniser() = default;

void Synchroniser::setDocumentLoader(std::unique_ptr<DocumentLoader> loader) {
    m_loader = std::move(loader);
}
void Synchroniser::setPageCapture(std::unique_ptr<PageCapture> capture) {
    m_capture = std::move(capture);
}
void Synchroniser::setFileDownloader(std::unique_ptr<FileDownloader> downloader) {
    m_downloader = std::move(downloader);
}
void Synchroniser::setHorloge(std::function<QDateTime()> horloge) {
    m_horloge = std::move(horloge);
}

QString Synchroniser::dateHeure(const QDateTime &moment) {
    const QLocale locale;
    const QString date = locale.toString(moment.date(), QLocale::ShortFormat);
    // The text shows whole seconds, so midnight is judged on them: 00:00:00.400 is midnight too.
    const QTime heure = moment.time();
    if (QTime(heure.hour(), heure.minute(), heure.second()) == QTime(0, 0))
        return date;
    return date + u' ' + heure.toString(QStringLiteral("HH:mm:ss"));
}

qint16 Synchroniser::limite() {
    // Read again only when its text changed: it is asked for after every item.
    const QString texte = m_host.texteLimite();
    if (texte == m_texteLimite)
        return m_derniereLimite;
    m_texteLimite = texte;
    // A limit that becomes unreadable during the run: the last readable value stands.
    if (const std::optional<qint16> value = lireLimite(texte))
        m_derniereLimite = *value;
    else
        qCInfo(lcSync).noquote() << QStringLiteral("Limite « %1 » illisible : la limite %2 reste en vigueur.")
                                        .arg(texte)
                                        .arg(m_derniereLimite);
    return m_derniereLimite;
}

Synchroniser::Fin Synchroniser::synchroniser() {
    const std::optional<qint16> depart = lireLimite(m_host.texteLimite());
    if (!depart) {
        m_host.setPanneau(
            1, QStringLiteral("Synchronisation non lancée : la limite « %1 » n'est pas un nombre entier "
                              "entre -32768 et 32767.")
                   .arg(m_host.texteLimite()));
        return Fin::LimiteIllisible;
    }
    m_derniereLimite = *depart;
    m_texteLimite = m_host.texteLimite();

    m_total.setValeur(0);
    m_host.setBQuit(false);
    iNbRSS = 0;
    m_echecImmediat = false;
    m_fichiers->debutRun();
    m_fluxNonObtenus.clear();
    m_bilan = RunSummary();
    m_horsLigne = true;
    m_avertissementsEnAttente.clear();
    m_pagesNonCapturees.clear();
    m_imagesNonGardees.clear();
    m_jointsNonTelecharges.clear();
    // What is fetched ahead of the run stays within what the limit allows when it is fetched.
    m_downloader->debutRun([this] { return m_total.octetsPermis(m_derniereLimite, octetsArchives()); });
    try {
        parcourir();
    } catch (const DiskFullError &error) {
        terminer();
        m_host.setPanneau(1, messageDisquePlein(error));
        return Fin::Erreur;
    } catch (const Error &error) {
        terminer();
        m_host.setPanneau(1, error.description);
        return Fin::Erreur;
    } catch (const std::bad_alloc &) {
        terminer();
        m_host.setPanneau(1, QStringLiteral("Mémoire insuffisante."));
        return Fin::Erreur;
    }
    terminer();
    return m_echecImmediat ? Fin::EchecImmediat : Fin::Normale;
}

// What the site holds so far and what the refused write needed: at least that much room was wanting.
QString Synchroniser::messageDisquePlein(const DiskFullError &error) const {
    const qint64 fichierKo = error.bytesNeeded > 0 ? (error.bytesNeeded + 1023) / 1024 : 0;
    QString message = QStringLiteral("Disque plein : « %1 » n'a pas pu être écrit. La synchronisation avait "
                                     "besoin d'au moins %2 Ko (%3 déjà comptés dans le site")
                          .arg(QDir::toNativeSeparators(error.path))
                          .arg(qint64(m_total.valeur()) + fichierKo)
                          .arg(m_total.texte());
    if (fichierKo > 0)
        message += QStringLiteral(", et %1 Ko pour ce fichier").arg(fichierKo);
    return message + QStringLiteral(") ; le flux sera reconstruit à la prochaine synchronisation.");
}

void Synchroniser::terminer() {
    // The documents of the feeds finished are committed, whatever ended the run, before the validators
    // that vouch for them are written.
    try {
        m_catalogue.validerStockage();
    } catch (const Error &error) {
        qCWarning(lcCatalogue).noquote() << error.description;
    }
    m_loader->finRun();
    while (m_loader->ecritureEnCours())
        m_host.attendreEvenement();
    if (m_archives) {
        try {
            m_archives->reecrireIndexEnAttente();
        } catch (const Error &error) {
            qCWarning(lcSync).noquote() << error.description;
        }
        m_archives.reset();
    }
    m_corbeille.reset();
    // The catalogue no longer keeps the fingerprints of the run's snapshot up to date.
    m_instantane.reset();
}

void Synchroniser::parcourir() {
    m_host.setPanneau(2, QStringLiteral("0/") + QString::number(m_host.nombreEntrees()));
    m_host.traiterEvenements();

    const QString site = m_dossier.site();
    if (!fso::FolderExists(site) && !fso::CreateFolder(site))
        throw Error{QStringLiteral("Impossible de créer le dossier %1.").arg(QDir::toNativeSeparators(site))};
    m_sommaireEnAttente = {sitepages::premiereLigneSommaire()};
    m_corbeille = std::make_unique<FolderDisposal>(site);

    // The run's own snapshot of the catalogue: commands that reload the list meanwhile leave it intact.
    m_instantane = m_catalogue.prendreInstantane([this] { m_host.attendreEvenement(); });
    m_loader->debutRun(m_instantane);
    const QList<FeedRecord> &rows = m_instantane->flux();
    m_bilan.fluxTotal = int(rows.size());
    debutArchives(rows);
    for (qsizetype rang = 0; rang < rows.size(); ++rang) {
        const FeedRecord &flux = rows[rang];
        fairePlace([this] { return limiteAtteinte(m_total.valeur(), limite()); });
        if (limiteAtteinte(m_total.valeur(), limite()) || m_host.bQuit())
            break;
        ++iNbRSS;
        if (!traiterFlux(flux, rang)) {
            m_echecImmediat = true;
            return;
        }
        ajouterAuSommaire(
            sansContenuActif(sitepages::ligneSommaire(nomRepertoire(flux.NOM_RSS), flux.NOM_RSS)));
        m_host.setPanneau(2, QString::number(iNbRSS) + u'/' + QString::number(m_host.nombreEntrees()));
        m_bilan.fluxTermines = iNbRSS;
        m_host.traiterEvenements();
    }

    m_catalogue.validerStockage();
    // Not one feed reached through the network: the summary page and SYNCHRO stay as they were.
    m_bilan.sansReseau = m_horsLigne && iNbRSS > 0;
    if (m_bilan.sansReseau)
        qCInfo(lcSync).noquote() << QStringLiteral(
                                        "Pas de réseau : aucun des %1 flux n'a pu être lu ; le site "
                                        "est resté tel quel.")
                                        .arg(iNbRSS);
    else {
        quitterHorsLigne();
        if (m_archives->nombre() > 0) {
            StorageTotal archives;
            archives.ajouterFichier(m_archives->octets());
            ajouterAuSommaire(sitepages::ligneArchivesSommaire(m_archives->nombre(), archives.texte()));
        }
        ajouterAuSommaire(sitepages::derniereLigneSommaire());
    }
    m_host.setPanneau(1, QStringLiteral("Synchro terminé à : ") + dateHeure(QDateTime::currentDateTime()));
    m_host.setPanneau(2, QString());
    if (!m_bilan.sansReseau)
        m_dossier.enregistrerSynchro(dateHeure(QDateTime::currentDateTime()));
}

void Synchroniser::ajouterAuSommaire(const QString &ligne) {
    if (m_horsLigne)
        m_sommaireEnAttente.append(ligne);
    else
        textfile::ajouterLigne(m_dossier.sommaire(), ligne);
}

// A feed was reached through the network (or failed otherwise): the summary page is written from its first
// line, and the warnings held back are given.
void Synchroniser::quitterHorsLigne() {
    if (!m_horsLigne)
        return;
    m_horsLigne = false;
    const QStringList lignes = std::exchange(m_sommaireEnAttente, {});
    const QString sommaire = m_dossier.sommaire();
    textfile::ecrireLigne(sommaire, lignes.value(0));
    for (qsizetype i = 1; i < lignes.size(); ++i)
        textfile::ajouterLigne(sommaire, lignes[i]);
    for (const QString &ligne : std::exchange(m_avertissementsEnAttente, {}))
        qCWarning(lcSync).noquote() << ligne;
}

RunSummary Synchroniser::bilan() const {
    RunSummary bilan = m_bilan;
    bilan.totalKo = m_total.valeur();
    bilan.limiteMo = m_derniereLimite;
    return bilan;
}

bool Synchroniser::traiterFlux(const FeedRecord &flux, qsizetype rang) {
    m_bilan.fluxPris = iNbRSS;
    m_bilan.fluxCourant = flux.NOM_RSS;
    const QString dossier = m_dossier.dossierDuFlux(flux.NOM_RSS);

    std::unique_ptr<XmlDocument> document = m_loader->charger(flux.URL_RSS);
    if (document->parseError().errorCode != 0) {
        quitterHorsLigne();
        m_host.erreur(QStringLiteral("ERREUR SUR ") + flux.NOM_RSS,
                      QStringLiteral("Le doc ") + flux.URL_RSS +
                          QStringLiteral(" n'est pas au format XML pour la raison suivante: \r\n") +
                          document->parseError().reason);
        return false;
    }
    attendreDocument(m_host, *document);

    // A document that could not be had this time (network or HTTP error, time limit, not parsing) leaves the
    // feed as it is, like an unchanged one, so a feed that is only unreachable for a while keeps its pages.
    // So does a 304 answer, which has no text: the stored document is still the feed's.
    const bool complet = document->readyState() == 4;
    // A document that holds no feed (RSS, Atom or JSON Feed) is one that could not be had.
    const FeedReader lecteur(*document, QUrl(flux.URL_RSS));
    const QByteArray xml = complet ? lecteur.contenu() : QByteArray();
    const bool sansReseau = complet && xml.isEmpty() && document->noNetwork();
    if (!sansReseau)
        quitterHorsLigne();
    if (complet && document->notModified())
        qCInfo(lcSync).noquote() << QStringLiteral("Flux « %1 » inchangé (304).").arg(flux.NOM_RSS);
    else if (xml.isEmpty() && !m_host.bQuit())
        noterNonObtenu(flux,
                       !complet                      ? QStringLiteral("pas de réponse dans le temps imparti")
                       : !lecteur.raison().isEmpty() ? lecteur.raison()
                       : document->loadFailure().isEmpty() ? QStringLiteral("document vide")
                                                           : document->loadFailure(),
                       sansReseau);
    else if (!xml.isEmpty() && document->readLeniently())
        qCInfo(lcSync).noquote() << QStringLiteral("Flux « %1 » lu malgré ses défauts, comme le lisent les "
                                                   "lecteurs de flux : %2")
                                        .arg(flux.NOM_RSS, document->leniencyReason());
    // The snapshot keeps the fingerprint of each stored document, not the document itself.
    const QByteArray empreinte = empreinteDocument(*document, xml);
    // A feed without a folder name has no folder: nothing under mesrss is deleted or written for it.
    if (!RebuildPlan::aReconstruire(xml, empreinte, m_instantane->empreinte(rang), dossier)) {
        if (!xml.isEmpty() || document->notModified())
            ++m_bilan.fluxInchanges;
        if (!dossier.isEmpty()) {
            compterDossier(dossier);
            // Without a network the site stays as it was: the archive's days are counted at the next run.
            if (!sansReseau)
                m_archives->expirer(flux, dossier);
        }
        return true;
    }
    reconstruire(flux, *document, lecteur, empreinte, dossier);
    // The catalogue may still be writing large documents on a thread of its own: the run waits for it at an
    // event point, as for the network, and goes on only once they are written (or ends on its error).
    while (m_catalogue.ecritureEnCours())
        m_host.attendreEvenement();
    m_catalogue.terminerEcriture();
    return true;
}

void Synchroniser::noterNonObtenu(const FeedRecord &flux, const QString &raison, bool sansReseau) {
    const QString ligne =
        QStringLiteral("Flux « %1 » (%2) gardé tel quel : %3.").arg(flux.NOM_RSS, flux.URL_RSS, raison);
    // While no feed was reached through the network, the warning waits: a run that never reaches it says so
    // once.
    if (sansReseau && m_horsLigne) {
        qCInfo(lcSync).noquote() << ligne;
        m_avertissementsEnAttente.append(ligne);
    } else
        qCWarning(lcSync).noquote() << ligne;
    m_fluxNonObtenus.append(FeedFailure{flux.NOM_RSS, flux.URL_RSS, raison});
    ++m_bilan.fluxNonObtenus;
}

namespace {

// "1 page non capturée", "15 pages non capturées".
QString nombre(int n, const QString &singulier, const QString &pluriel) {
    return QString::number(n) + u' ' + (n > 1 ? pluriel : singulier);
}

} // namespace

// One warning per cause for the pages, enclosures and pictures of a rebuilt feed that could not be had; each
// one's own line is an info line.
void Synchroniser::signalerEchecs(const FeedRecord &flux) {
    struct Echecs {
        QMap<QString, int> &parCause;
        QString singulier;
        QString pluriel;
    };
    const Echecs tous[] = {
        {m_pagesNonCapturees, QStringLiteral("page non capturée"), QStringLiteral("pages non capturées")},
        {m_jointsNonTelecharges, QStringLiteral("fichier joint non téléchargé"),
         QStringLiteral("fichiers joints non téléchargés")},
        {m_imagesNonGardees, QStringLiteral("image non gardée"), QStringLiteral("images non gardées")},
    };
    for (const Echecs &echecs : tous) {
        for (auto echec = echecs.parCause.cbegin(); echec != echecs.parCause.cend(); ++echec)
            qCWarning(lcSync).noquote()
                << QStringLiteral("%1 : %2 (%3)")
                       .arg(flux.NOM_RSS, nombre(echec.value(), echecs.singulier, echecs.pluriel),
                            echec.key());
        echecs.parCause.clear();
    }
}

void Synchroniser::compterDossier(const QString &dossier) {
    if (!fso::FolderExists(dossier))
        return;
    for (const fso::FileEntry &file : FeedFolder(dossier).fichiersComptes()) {
        m_total.ajouterFichier(file.Size);
        m_host.setPanneau(3, m_total.texte());
        m_host.traiterEvenements();
    }
}

// The folder leaves the site at once, but for the past items it keeps; its files are deleted aside (a folder
// that is a link goes as a link).
void Synchroniser::viderDossier(const QString &dossier, bool garder) {
    if (!garder && fso::FolderExists(dossier) &&
        (QFileInfo(dossier).isSymLink() || !m_corbeille->jeter(dossier)) && !fso::DeleteFolder(dossier))
        qCWarning(lcSync).noquote() << QStringLiteral(
                                           "Le dossier %1 n'a pas pu être vidé : ses pages sont récrites.")
                                           .arg(QDir::toNativeSeparators(dossier));
    if (!fso::FolderExists(dossier))
        fso::CreateFolder(dossier);
}

QString Synchroniser::filtrer(const QString &texte) {
    // A large text takes the filter a while: it is filtered on the thread pool while the run waits.
    if (texte.size() < kFiltreAPart)
        return sansContenuActif(texte);
    return faireAPart<QString>([&texte] { return sansContenuActif(texte); },
                               [this] { m_host.attendreEvenement(); });
}

// Writes the page captured for the item at rang as the folder's page numero, and gives its name.
QString Synchroniser::ecrirePageItem(const RebuildPlan &plan, qsizetype rang, const QString &capture,
                                     const QString &dossier, qint32 numero) {
    const QString nomPage = sitepages::nomPageItem(numero);
    const QString chemin = QDir(dossier).filePath(nomPage);
    QString page = plan.textePage(capture);
    // The pictures' addresses are read before "http://" leaves the text, against the page's <base>
    // (which the filter removes) wherever it stood.
    if (const RebuildStep *images = plan.etape(rang, RebuildStep::Kind::PagePictures))
        page = avecImages(page, adresseDeBase(capture, QUrl(images->address)), dossier);
    // Text-mode pages are filtered too: the text wrapping makes them HTML pages.
    textfile::ecrireLigne(chemin, filtrer(sansHttp(page)));
    m_total.ajouterFichier(fso::FileSize(chemin));
    ++m_bilan.pagesGardees;
    return nomPage;
}

// The past items' lines close the index page, the event loop heard every 256 of them.
void Synchroniser::ajouterLignesArchives(textfile::Appender &lignesIndex) {
    qsizetype i = 0;
    m_archives->lignesIndex([&](const QString &ligne) {
        lignesIndex.ajouterLigne(ligne);
        if (i++ % 256 == 255)
            m_host.traiterEvenements();
    });
}

void Synchroniser::reconstruire(const FeedRecord &flux, XmlDocument &document, const FeedReader &lecteur,
                                const QByteArray &empreinte, const QString &dossier) {
    // The past items are read from the catalogue as it is written: the stores kept aside are written first,
    // on the catalogue's thread.
    if (ItemArchive::actif(flux))
        m_catalogue.validerStockage([this] { m_host.attendreEvenement(); });
    // A feed that keeps its past items keeps its archives/: the rest of its folder goes.
    const bool garder = m_archives->preparerFlux(flux, dossier, identitesItems(flux, lecteur));
    viderDossier(dossier, garder);

    const QString index = FeedFolder(dossier).index();
    // Text from the network never brings active content into the site: every line that carries some is
    // filtered.
    textfile::ecrireLigne(index, sansContenuActif(sitepages::premiereLigneIndex(flux.NOM_RSS)));
    ++m_bilan.fluxReconstruits;
    m_bilan.nomsReconstruits.append(flux.NOM_RSS);
    QSet<QString> pages{FeedFolder::kIndex};

    // Items are read one at a time: a large feed is never held twice over as text. The plan of what the
    // rebuild fetches is read whole first only when its pages are told to the capture before the first one.
    const qsizetype nombreItems = lecteur.nombreItems();
    RebuildPlan plan(flux);
    m_fluxWeb = estHttp(flux.URL_RSS);
    if (plan.pages()) {
        for (qsizetype rang = 0; rang < nombreItems; ++rang)
            plan.ajouterItem(lecteur.item(rang));
        m_capture->prevoir(plan);
    }

    m_imagesDuFlux.clear();
    qint32 iNbItem = 0;
    std::optional<textfile::Appender> lignesIndex(index);
    for (qsizetype rang = 0; rang < nombreItems; ++rang) {
        const FeedItem item = lecteur.item(rang);
        if (rang == plan.nombreItems())
            plan.ajouterItem(item);
        ++iNbItem;
        const QString &sTitre = item.sTitre;
        m_imagesDeLItem.clear();
        const RebuildStep *etapePage = plan.etape(rang, RebuildStep::Kind::Page);
        const bool pageDemandee =
            etapePage && !horsDuWeb(m_fluxWeb, etapePage->address, QStringLiteral("Lien"));
        const QString capture =
            pageDemandee ? m_capture->capturer(etapePage->address, plan.modePage()) : QString();
        if (capture.isEmpty() && pageDemandee && !m_capture->derniereRaison().isEmpty())
            ++m_pagesNonCapturees[m_capture->derniereRaison()];
        const RebuildStep *etapeJoint = plan.etape(rang, RebuildStep::Kind::Enclosure);
        const QString nomEnclosure =
            etapeEnclosure(etapeJoint ? etapeJoint->address : QString(), dossier, flux.RAMENERMP3_RSS);

        int numeroPage = 0;
        if (!capture.isEmpty()) {
            pages.insert(ecrirePageItem(plan, rang, capture, dossier, iNbItem));
            numeroPage = iNbItem;
        }
        const bool avecEnclosure = etapeJoint != nullptr;
        const RebuildStep *imagesDescription = plan.etape(rang, RebuildStep::Kind::DescriptionPictures);
        const QString description =
            imagesDescription ? avecImages(item.sDescription, QUrl(imagesDescription->address), dossier)
                              : item.sDescription;
        const QString ligne =
            sitepages::ligneItem(numeroPage, sTitre, description, avecEnclosure, nomEnclosure);
        // Without markup in the feed's text the line holds only the page's own tags: nothing to filter.
        const bool sansBalise = !sTitre.contains(u'<') && !description.contains(u'<') && !avecEnclosure;
        lignesIndex->ajouterLigne(sansBalise ? ligne : filtrer(ligne));
        ++m_bilan.elementsEcrits;
        if (garder)
            noterArchive(item, description, numeroPage, avecEnclosure, nomEnclosure, dossier);
        m_host.setPanneau(1, flux.NOM_RSS + QStringLiteral(" -> ") + sTitre);
        m_host.setPanneau(3, m_total.texte());
        m_host.traiterEvenements();

        fairePlace([this] { return limiteDepassee(m_total.valeur(), limite()); });
        if (limiteDepassee(m_total.valeur(), limite()))
            break;
    }
    if (garder)
        ajouterLignesArchives(*lignesIndex);
    lignesIndex->fermer();
    lignesIndex.reset();
    m_imagesDuFlux.clear();
    signalerEchecs(flux);
    m_capture->finFlux();
    m_downloader->finFlux();
    // Only the text is still needed: the nodes of a large feed weigh more than it.
    document.freeNodes();

    qint32 lSize = m_total.valeur();
    optimiseDossier(dossier, lSize, qint16(flux.RAMENERHTML_RSS), pages, m_host);
    m_total.setValeur(lSize);

    // The index page is finished before the document is stored: a run cut short before the store, even
    // killed, leaves the old CONTENU_RSS, so the next run rebuilds the feed instead of keeping an unfinished
    // page.
    textfile::ajouterLigne(index, sitepages::derniereLigneIndex());
    if (garder)
        m_archives->terminerFlux();
    // A large tree is freed aside; the store waits for it, so that the two never weigh together.
    while (document.freeingNodes())
        m_host.attendreEvenement();
    m_catalogue.stockerDocument(flux.URL_RSS, lecteur.contenu());
    m_loader->documentStocke(flux, document, empreinte);

    m_total.ajouterFichier(fso::FileSize(index));
    m_host.setPanneau(3, m_total.texte());
    m_host.traiterEvenements();
    // The stores kept aside are written now, when little else holds the event loop.
    m_catalogue.validerStockageEchu();
}

QString Synchroniser::etapeEnclosure(const QString &adresse, const QString &dossier, int ramenerMP3) {
    if (adresse.isEmpty() || ramenerMP3 != 1)
        return QString();
    const QString nom = creerRep_EtGetFileName(adresse);
    m_host.setPanneau(1, QStringLiteral("Téléchargement de ") + nom);
    m_host.traiterEvenements();
    if (horsDuWeb(m_fluxWeb, adresse, QStringLiteral("Fichier joint")))
        return nom;
    const ItemFiles::Ramene ramene =
        m_fichiers->ramenerEnclosure(*m_downloader, adresse, FeedFolder(dossier));
    if (!ramene.echec.isEmpty())
        ++m_jointsNonTelecharges[ramene.echec];
    if (ramene.garde)
        ++m_bilan.fichiersJointsGardes;
    return ramene.nom;
}

QString Synchroniser::avecImages(const QString &html, const QUrl &base, const QString &dossier) {
    const PictureReferences references(html, base);
    const QStringList adresses = references.adresses();
    if (adresses.isEmpty())
        return html;
    QStringList nouvelles;
    for (const QString &adresse : adresses) {
        if (m_imagesDuFlux.contains(adresse))
            continue;
        if (horsDuWeb(m_fluxWeb, adresse, QStringLiteral("Image")))
            m_imagesDuFlux.insert(adresse, QString());
        else
            nouvelles.append(adresse);
    }
    m_downloader->prevoirImages(nouvelles);
    for (const QString &adresse : std::as_const(nouvelles))
        m_imagesDuFlux.insert(adresse, enregistrerImage(adresse, dossier));
    return references.locales([this](const QString &adresse) {
        const QString nom = m_imagesDuFlux.value(adresse);
        if (!nom.isEmpty() && !m_imagesDeLItem.contains(nom))
            m_imagesDeLItem.append(nom);
        return nom;
    });
}

QString Synchroniser::enregistrerImage(const QString &adresse, const QString &dossier) {
    const ItemFiles::Ramene ramene = m_fichiers->ramenerImage(*m_downloader, adresse, FeedFolder(dossier));
    if (!ramene.echec.isEmpty())
        ++m_imagesNonGardees[ramene.echec];
    return ramene.nom;
}
