/*
 * Turns a feed's settings and items into one flat list of fetch steps, then answers lookups over
 * it. ajouterItem appends an item's steps and records where they begin, so items must be added in
 * feed order, and a step's place is its index in that list. Steps are then found by item and kind,
 * or narrowed by enAvance to those that may be fetched early. Nothing is fetched here.
 */
#include "RebuildPlan.h"

#include "catalogue/FeedRecord.h"
#include "feed/FeedItem.h"
#include "platform/io/NetworkRequest.h"
#include "sync/FileNaming.h"
#include "sync/PagePreparation.h"

#include <QUrl>

namespace {

QString texte(const QVariant &value) {
    return value.isNull() ? QString() : value.toString();
}

} // namespace

bool RebuildStep::enAvance() const {
    if (!estHttp(address))
        return false;
    return kind != Kind::Enclosure || nomLocalValide(creerRep_EtGetFileName(address));
}

RebuildPlan::RebuildPlan(const FeedRecord &flux)
    : m_adresseFlux(flux.URL_RSS), m_pages(flux.RAMENERWEB_RSS == 1), m_joints(flux.RAMENERMP3_RSS == 1),
      m_images(flux.RAMENERIMAGES_RSS == 1), m_modePage(flux.RAMENERHTML_RSS), m_debut(texte(flux.DEBUT_RSS)),
      m_fin(texte(flux.FIN_RSS)) {}

// Delegates first, so the switches and the feed's address are set before ajouterItem reads them.
RebuildPlan::RebuildPlan(const FeedRecord &flux, const QList<FeedItem> &items) : RebuildPlan(flux) {
    for (const FeedItem &item : items)
        ajouterItem(item);
}

// In the order the run meets them in an item: its page, its enclosure, the pictures of its page, those of its
// description.
void RebuildPlan::ajouterItem(const FeedItem &item) {
    const qsizetype rang = m_debutItem.size();
    // Recorded even for an item that adds no step, so that nombreItems counts it and later items
    // keep their index.
    m_debutItem.append(m_etapes.size());
    const bool page = m_pages && !item.lien.isEmpty();
    if (page)
        ajouter(RebuildStep::Kind::Page, item.lien, rang);
    if (m_joints && !item.enclosure.isEmpty())
        ajouter(RebuildStep::Kind::Enclosure, item.enclosure, rang);
    if (page && imagesDesPages())
        ajouter(RebuildStep::Kind::PagePictures, item.lien, rang);
    // Without a '<' the description can hold no picture tag, so it gets no step.
    if (m_images && item.sDescription.contains(u'<')) {
        // A description's relative addresses are the item's page's, else the feed's.
        const QUrl lien(item.lien);
        ajouter(RebuildStep::Kind::DescriptionPictures,
                lien.isValid() && !lien.isRelative() ? item.lien : m_adresseFlux, rang);
    }
}

void RebuildPlan::ajouter(RebuildStep::Kind kind, const QString &address, qsizetype item) {
    m_etapes.append(RebuildStep{kind, address, int(m_etapes.size()), int(item)});
}

bool RebuildPlan::chargeQuelqueChose(const FeedRecord &flux) {
    return flux.RAMENERWEB_RSS == 1 || flux.RAMENERMP3_RSS == 1 || flux.RAMENERIMAGES_RSS == 1;
}

bool RebuildPlan::aReconstruire(const QByteArray &contenu, const QByteArray &empreinte,
                                const QByteArray &empreinteStockee, const QString &dossier) {
    // A 304 answer comes here with empty text, so the feed's pages stay.
    return !contenu.isEmpty() && empreinte != empreinteStockee && !dossier.isEmpty();
}

QList<RebuildStep> RebuildPlan::etapes(RebuildStep::Kind kind) const {
    QList<RebuildStep> choisies;
    for (const RebuildStep &etape : m_etapes)
        if (etape.kind == kind)
            choisies.append(etape);
    return choisies;
}

QList<RebuildStep> RebuildPlan::etapesEnAvance(RebuildStep::Kind kind) const {
    QList<RebuildStep> choisies;
    for (const RebuildStep &etape : m_etapes)
        if (etape.kind == kind && etape.enAvance())
            choisies.append(etape);
    return choisies;
}

const RebuildStep *RebuildPlan::etape(qsizetype item, RebuildStep::Kind kind) const {
    if (item < 0 || item >= m_debutItem.size())
        return nullptr;
    // An item without steps shares its start with the next one, so the item check ends the search:
    // for items of two, zero and one steps the starts are 0, 2, 2, and item 1 stops at once on
    // item 2's step. The pointer returned holds only until the next ajouterItem, which may move
    // the list.
    for (qsizetype i = m_debutItem[item]; i < m_etapes.size() && m_etapes[i].item == item; ++i)
        if (m_etapes[i].kind == kind)
            return &m_etapes[i];
    return nullptr;
}

QString RebuildPlan::textePage(const QString &capture) const {
    return decouperTexte(capture, m_debut, m_fin);
}
