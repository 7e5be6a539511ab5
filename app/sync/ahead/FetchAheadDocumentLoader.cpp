#include "FetchAheadDocumentLoader.h"

#include "catalogue/CatalogueSnapshot.h"
#include "catalogue/FeedRecord.h"
#include "catalogue/Fingerprint.h"
#include "feed/FeedItem.h"
#include "feed/FeedReader.h"
#include "platform/io/NetworkRequest.h"
#include "platform/io/XmlDocument.h"
#include "program/Logging.h"
#include "sync/RebuildPlan.h"
#include "sync/ahead/FetchAhead.h"

#include <QFutureWatcher>
#include <QUrl>

FetchAheadDocumentLoader::FetchAheadDocumentLoader(QNetworkAccessManager *network,
                                                   std::shared_ptr<FetchAhead> fetch,
                                                   const ProgramFolder &dossier)
    : m_network(network), m_fetch(std::move(fetch)), m_dossier(dossier) {}

FetchAheadDocumentLoader::~FetchAheadDocumentLoader() {
    m_prets.clear();
}

void FetchAheadDocumentLoader::debutRun(const std::shared_ptr<CatalogueSnapshot> &instantane) {
    m_prets.clear();
    m_instantane = instantane;
    m_flux = instantane->flux();
    m_rang = 0;
    m_prepare = 0;
    m_validateurs.ouvrir(m_dossier);
    if (m_fetch)
        preparerJusqua(kFluxEnAvance);
}

void FetchAheadDocumentLoader::preparerJusqua(int rang) {
    if (!m_fetch)
        return;
    for (; m_prepare < qMin(rang, int(m_flux.size())); ++m_prepare) {
        const FeedRecord &flux = m_flux[m_prepare];
        if (!estHttp(flux.URL_RSS))
            continue;
        auto document = std::make_unique<XmlDocument>(m_network);
        XmlDocument *cible = document.get();
        // The validators are looked up when the request leaves: a feed stored meanwhile has new ones.
        const int rang = m_prepare;
        m_fetch->ajouter(cible, &XmlDocument::completed, QUrl(flux.URL_RSS), rang,
                         FetchAhead::kPositionDocument, [this, cible, rang] { lancer(*cible, rang); });
        QObject::connect(cible, &XmlDocument::completed, cible,
                         [this, cible, rang] { documentArrive(rang, *cible); });
        m_prets.emplace(m_prepare, std::move(document));
    }
}

// Validators are sent only while the stored text is still the one they came with. The validators are read,
// and a large stored text is fingerprinted, on the thread pool first: the request leaves when that is done,
// with the validators of then.
void FetchAheadDocumentLoader::lancer(XmlDocument &document, int rang) {
    const FeedRecord &flux = m_flux[rang];
    if (estHttp(flux.URL_RSS) && !m_validateurs.lus())
        return lancerApres(m_validateurs.lecture(), document, rang);
    const Validators::Validateur valide = m_validateurs.lire(flux.URL_RSS);
    QFuture<QByteArray> calcul;
    if (!estHttp(flux.URL_RSS) || valide.empreinte.isEmpty()) {
        // The run compares the answer with the stored text: a large one is fingerprinted meanwhile.
        if (estHttp(flux.URL_RSS))
            m_instantane->preparerEmpreinte(rang, &calcul);
        document.load(flux.URL_RSS);
        return;
    }
    if (!m_instantane->preparerEmpreinte(rang, &calcul))
        return lancerApres(QFuture<void>(calcul), document, rang);
    if (valide.empreinte == m_instantane->empreinte(rang))
        document.loadConditional(flux.URL_RSS, valide.etag, valide.lastModified);
    else
        document.load(flux.URL_RSS);
}

// lancer again once the work it waits for has finished, in the same run.
void FetchAheadDocumentLoader::lancerApres(const QFuture<void> &travail, XmlDocument &document, int rang) {
    // Owned by the document: a document dropped meanwhile sends nothing.
    auto *attente = new QFutureWatcher<void>(&document);
    const std::weak_ptr<CatalogueSnapshot> instantane = m_instantane;
    QObject::connect(attente, &QFutureWatcherBase::finished, &document,
                     [this, &document, rang, attente, instantane] {
                         attente->deleteLater();
                         if (m_instantane && m_instantane == instantane.lock())
                             lancer(document, rang);
                     });
    attente->setFuture(travail);
}

// What the run will need of a feed it is to rebuild: the run's own plan, made as soon as the document is
// there.
void FetchAheadDocumentLoader::documentArrive(int rang, XmlDocument &document) {
    if (!m_instantane)
        return;
    const FeedRecord &flux = m_flux[rang];
    if (!RebuildPlan::chargeQuelqueChose(flux) || document.readyState() != 4)
        return;
    const FeedReader lecteur(document, QUrl(flux.URL_RSS));
    const QByteArray contenu = lecteur.contenu();
    if (!RebuildPlan::aReconstruire(contenu, empreinteDocument(document, contenu),
                                    m_instantane->empreinte(rang), m_dossier.dossierDuFlux(flux.NOM_RSS)))
        return;
    const QList<FeedItem> items = lecteur.items();
    const RebuildPlan plan(flux, items);
    if (!plan.etapes().isEmpty())
        m_fetch->prevoirFlux(rang, plan, items);
}

std::unique_ptr<XmlDocument> FetchAheadDocumentLoader::charger(const QString &address) {
    std::unique_ptr<XmlDocument> document;
    const bool enOrdre = m_rang < m_flux.size() && m_flux[m_rang].URL_RSS == address;
    if (m_fetch)
        m_fetch->fluxPris(enOrdre ? m_rang : -1);
    if (enOrdre) {
        const int rang = m_rang++;
        if (auto pret = m_prets.find(rang); pret != m_prets.end()) {
            document = std::move(pret->second);
            m_prets.erase(pret);
            m_fetch->presser(document.get());
        } else {
            document = std::make_unique<XmlDocument>(m_network);
            lancer(*document, rang);
        }
        preparerJusqua(m_rang + kFluxEnAvance);
    } else {
        document = std::make_unique<XmlDocument>(m_network);
        document->load(address);
    }
    m_dernier = document.get();
    m_dernierUrl = address;
    return document;
}

void FetchAheadDocumentLoader::documentStocke(const FeedRecord &flux, const XmlDocument &document,
                                              const QByteArray &empreinte) {
    // Only the answer that gave this very text may vouch for it in a later conditional request.
    if (m_dernier == &document && m_dernierUrl == flux.URL_RSS)
        m_validateurs.enregistrer(flux.URL_RSS, document.etag(), document.lastModified(), empreinte);
    else {
        qCInfo(lcCatalogue).noquote()
            << QStringLiteral(
                   "Validateurs de %1 oubliés : le texte stocké ne vient pas de la réponse qui les portait.")
                   .arg(flux.URL_RSS);
        m_validateurs.oublier(flux.URL_RSS);
    }
}

bool FetchAheadDocumentLoader::ecritureEnCours() const {
    return m_validateurs.ecritureEnCours();
}

void FetchAheadDocumentLoader::finRun() {
    m_prets.clear();
    if (m_fetch)
        m_fetch->arreter();
    // Written aside; the validators stay open until the next run or the loader's end, which wait for the
    // write.
    m_validateurs.validerAPart();
    m_instantane.reset();
    m_flux.clear();
    m_rang = 0;
    m_prepare = 0;
    m_dernier = nullptr;
}
