#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct FeedItem;
struct FeedRecord;

// One thing a feed's rebuild fetches: an item's page, its enclosure, the pictures of its page or of its
// description.
struct RebuildStep {
    enum class Kind { Page, Enclosure, PagePictures, DescriptionPictures };

    Kind kind = Kind::Page;
    // The page or the enclosure; for pictures, the address their relative addresses are read against (the
    // page's, before its <base>; the item's link, else the feed's, for a description).
    QString address;
    // Its place in the rebuild: the run meets the steps of a feed in this order.
    int place = 0;
    // The item's place in the feed.
    int item = 0;

    // Whether fetching ahead may fetch it: only the web, and only an enclosure whose name the run may write.
    bool enAvance() const;
    bool operator==(const RebuildStep &other) const = default;
};

// What a feed's rebuild fetches and in what order, from the feed's settings and items: the run walks it, and
// fetching ahead takes its share of it before the run gets there.
class RebuildPlan {
public:
    RebuildPlan() = default;
    // A plan without items yet: the run adds them as it reads them, one at a time.
    explicit RebuildPlan(const FeedRecord &flux);
    RebuildPlan(const FeedRecord &flux, const QList<FeedItem> &items);

    // The next item of the feed.
    void ajouterItem(const FeedItem &item);
    qsizetype nombreItems() const { return m_debutItem.size(); }

    // Whether a rebuild of this feed fetches anything at all, whatever its items.
    static bool chargeQuelqueChose(const FeedRecord &flux);
    // Whether the run rebuilds a feed from this document text (contenu, of fingerprint empreinte), given the
    // fingerprint of the stored one and the feed's folder (empty: the feed has none).
    static bool aReconstruire(const QByteArray &contenu, const QByteArray &empreinte,
                              const QByteArray &empreinteStockee, const QString &dossier);

    const QList<RebuildStep> &etapes() const { return m_etapes; }
    QList<RebuildStep> etapes(RebuildStep::Kind kind) const;
    // Those fetching ahead may fetch, of this kind.
    QList<RebuildStep> etapesEnAvance(RebuildStep::Kind kind) const;
    // The step of this kind for the item at place item in the feed; null when it has none.
    const RebuildStep *etape(qsizetype item, RebuildStep::Kind kind) const;

    bool pages() const { return m_pages; }
    bool joints() const { return m_joints; }
    bool images() const { return m_images; }
    // Whether the pictures of the item pages are saved (as HTML, for a feed whose pages are fetched).
    bool imagesDesPages() const { return m_pages && m_images && m_modePage == 1; }
    // The page's HTML (1) or its displayed text (0), as the capture is asked for it.
    int modePage() const { return m_modePage; }
    // A captured page cut between the feed's markers: what the site keeps of it.
    QString textePage(const QString &capture) const;

private:
    void ajouter(RebuildStep::Kind kind, const QString &address, qsizetype item);

    QList<RebuildStep> m_etapes;
    // Where each item's steps begin in m_etapes.
    QList<qsizetype> m_debutItem;
    QString m_adresseFlux;
    bool m_pages = false;
    bool m_joints = false;
    bool m_images = false;
    int m_modePage = 0;
    QString m_debut;
    QString m_fin;
};
