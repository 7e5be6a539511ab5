// The run's side of the past items kept: where the rebuild of a feed meets ItemArchive.
#include "sync/Synchroniser.h"

#include "catalogue/FeedRecord.h"
#include "feed/FeedItem.h"
#include "feed/FeedReader.h"
#include "platform/io/FileSystem.h"
#include "platform/io/XmlDocument.h"
#include "sync/FolderDisposal.h"
#include "sync/ItemArchive.h"
#include "sync/SitePages.h"

#include <QDir>

// Builds the ItemArchive for a run, then passes it each item's identity, page name and file list.
// debutArchives must come first: noterArchive uses m_archives without a check, whereas fairePlace
// does nothing and octetsArchives gives 0 while it is null.
void Synchroniser::debutArchives(const QList<FeedRecord> &rows) {
    QHash<QString, QString> dossiers;
    // When several rows share a URL_RSS, the first one's folder is kept; a plain insert would keep
    // the last.
    for (const FeedRecord &flux : rows)
        if (!dossiers.contains(flux.URL_RSS))
            dossiers.insert(flux.URL_RSS, m_dossier.dossierDuFlux(flux.NOM_RSS));
    m_archives =
        std::make_unique<ItemArchive>(m_catalogue, m_total, *m_corbeille, std::move(dossiers), m_horloge);
    m_archives->debutRun();
}

QStringList Synchroniser::identitesItems(const FeedRecord &flux, const FeedReader &lecteur) const {
    QStringList identites;
    // Zero or negative JOURS_RSS gives an empty list; otherwise position rang holds the identity
    // of item rang.
    if (flux.JOURS_RSS <= 0)
        return identites;
    const qsizetype nombre = lecteur.nombreItems();
    identites.reserve(nombre);
    for (qsizetype rang = 0; rang < nombre; ++rang)
        identites.append(ItemArchive::identite(lecteur.item(rang)));
    return identites;
}

void Synchroniser::noterArchive(const FeedItem &item, const QString &description, int numeroPage,
                                bool avecEnclosure, const QString &nomEnclosure, const QString &dossier) {
    QStringList fichiers;
    const QString page = numeroPage > 0 ? sitepages::nomPageItem(numeroPage) : QString();
    if (!page.isEmpty())
        fichiers.append(page);
    // The enclosure is listed only if present on disk, though its name is passed on below
    // regardless.
    if (avecEnclosure && !nomEnclosure.isEmpty() && fso::FileExists(QDir(dossier).filePath(nomEnclosure)))
        fichiers.append(nomEnclosure);
    fichiers += m_imagesDeLItem;
    // An invalid QVariant means no enclosure, distinct from an enclosure whose name is empty.
    m_archives->noterItem(ItemArchive::identite(item), item.sTitre, description, page,
                          avecEnclosure ? QVariant(nomEnclosure) : QVariant(), fichiers);
}

void Synchroniser::fairePlace(const std::function<bool()> &depasse) {
    if (m_archives)
        m_archives->fairePlace(depasse);
}

qint64 Synchroniser::octetsArchives() const {
    return m_archives ? m_archives->octets() : 0;
}
