/*
 * Keeps the items a feed no longer lists: their files move into the archives folder inside the
 * feed's folder, and the catalogue's table records which items are current and which are archived.
 * debutRun comes first, as it loads the addresses and totals the rest relies on; then, for each
 * rebuilt feed, preparerFlux sorts the known items, noterItem gathers those written, lignesIndex
 * gives the archived lines and terminerFlux stores the gathered items. An archive being made has a
 * hidden name until the table lists it, and one let go leaves the table before the disk, so a run
 * cut short can be finished by the feed's next rebuild. The count, the bytes and the shared
 * storage total follow each change.
 */
#include "ItemArchive.h"

#include "catalogue/FeedRecord.h"
#include "feed/FeedItem.h"
#include "platform/io/FileSystem.h"
#include "program/Logging.h"
#include "sync/ActiveContentFilter.h"
#include "sync/FeedFolder.h"
#include "sync/FolderDisposal.h"
#include "sync/SitePages.h"
#include "sync/StorageTotal.h"
#include "sync/TextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>

namespace {

constexpr qint64 kSecondesParJour = 24 * 60 * 60;
// The oldest archived items are let go this many at a time to make room.
constexpr int kLotEviction = 32;

QString chemin(const QString &dossier, const QString &relatif) {
    return QDir(dossier).filePath(relatif);
}

// A link is refused, so that clearing or sorting the entries never reaches a folder that lies
// elsewhere.
bool estDossierPropre(const QString &path) {
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// A name recorded for an item's file: a relative path that stays inside its folder.
bool cheminSur(const QString &relatif) {
    // cleanPath folds the inner steps before the test: "images/../x.png" becomes "x.png" and
    // passes, while "images/../../x" becomes "../x" and is refused. A plain name that merely
    // begins with two dots is refused too.
    return !relatif.isEmpty() && !QDir::isAbsolutePath(relatif) &&
           !QDir::cleanPath(relatif).startsWith(QLatin1String("..")) && !relatif.contains(u'\\');
}

// A function-local static, so one callback serves every ItemArchive; it is returned by reference
// so that setApresEtape can replace it, and it is empty until then.
std::function<void()> &apresEtape() {
    static std::function<void()> rappel;
    return rappel;
}

// Newest first; on equal dates the identity decides, so the order does not depend on how std::sort
// leaves equal elements.
bool plusRecent(const KeptItem &a, const KeptItem &b) {
    return a.vuLe != b.vuLe ? a.vuLe > b.vuLe : a.identite < b.identite;
}

} // namespace

// dossiers gives the folder of a feed by its address, for the work done on feeds other than the
// one being rebuilt. horloge is called without a test, so it must not be empty.
ItemArchive::ItemArchive(CatalogueStore &catalogue, StorageTotal &total, FolderDisposal &corbeille,
                         QHash<QString, QString> dossiers, std::function<QDateTime()> horloge)
    : m_catalogue(catalogue), m_total(total), m_corbeille(corbeille), m_dossiers(std::move(dossiers)),
      m_horloge(std::move(horloge)) {}

// The first of identifier and link that is not blank, trimmed. With neither, title and description
// together stand for the item, so a change in either makes it a new item.
QString ItemArchive::identite(const FeedItem &item) {
    if (!item.identifiant.trimmed().isEmpty())
        return item.identifiant.trimmed();
    if (!item.lien.trimmed().isEmpty())
        return item.lien.trimmed();
    return item.sTitre + u'\n' + item.sDescription;
}

// A fixed 25 characters, "a" and 24 hexadecimal digits, whatever the identity holds. As it never
// begins with a dot, the same name with a dot before it can mark an archive still being made.
// Changing this rule would make remettreEnOrdre take the archives already on the disk for unknown
// folders and throw them away.
QString ItemArchive::nomArchive(const QString &identite) {
    return u'a' +
           QString::fromLatin1(
               QCryptographicHash::hash(identite.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

void ItemArchive::setApresEtape(std::function<void()> rappel) {
    apresEtape() = std::move(rappel);
}

// Called between two steps on the disk or the table: what the callback sees is what a run stopped
// at that point would leave behind.
void ItemArchive::etape() {
    if (apresEtape())
        apresEtape()();
}

qint64 ItemArchive::maintenant() const {
    return m_horloge().toSecsSinceEpoch();
}

bool ItemArchive::actif(const FeedRecord &flux) {
    return flux.JOURS_RSS > 0;
}

// The archived bytes are added to the storage total here, and the later changes only add or take
// off differences. A second call would count them twice in m_total, which is not reset as m_nombre
// and m_octets are.
void ItemArchive::debutRun() {
    m_adressesAvecArticles = m_catalogue.adressesAvecArticles();
    m_totaux = m_catalogue.totauxArticles();
    m_nombre = 0;
    m_octets = 0;
    for (const CatalogueStore::ArchiveTotals &totaux : std::as_const(m_totaux)) {
        m_nombre += totaux.nombre;
        m_octets += totaux.octets;
    }
    if (m_octets > 0)
        m_total.ajouterFichier(m_octets);
}

void ItemArchive::jeterDossier(const QString &path) {
    // exists() follows links and says no for one whose target is gone; the second test still finds
    // such a link.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return;
    // Of a link only the link itself goes. A real folder is deleted in place only when it could
    // not be moved to the bin.
    if (QFileInfo(path).isSymLink() ? QFile::remove(path)
                                    : (m_corbeille.jeter(path) || fso::DeleteFolder(path))) {
        etape();
        return;
    }
    qCWarning(lcSync).noquote() << QStringLiteral("Le dossier %1 n'a pas pu être retiré des archives.")
                                       .arg(QDir::toNativeSeparators(path));
}

// Returns false when the feed keeps no past items, with its folder left as it was. On true the
// folder holds nothing but its archives, save what could not be removed, and the state used by
// noterItem and lignesIndex is ready.
bool ItemArchive::preparerFlux(const FeedRecord &flux, const QString &dossier, const QStringList &identites) {
    m_adresse = flux.URL_RSS;
    m_archives.clear();
    m_actuels.clear();
    m_vus.clear();
    const bool lien = QFileInfo(dossier).isSymLink() || QFileInfo(FeedFolder(dossier).archives()).isSymLink();
    if (!actif(flux) || lien) {
        // The folder goes whole: what the table says of it goes too.
        if (m_adressesAvecArticles.remove(flux.URL_RSS)) {
            // take() also forgets the totals read at the start, so expirer finds nothing more to
            // do for this feed.
            const CatalogueStore::ArchiveTotals totaux = m_totaux.take(flux.URL_RSS);
            m_catalogue.retirerArticles(flux.URL_RSS);
            m_nombre -= totaux.nombre;
            m_octets -= totaux.octets;
            m_total.ajouterFichier(-totaux.octets);
        }
        if (actif(flux))
            qCWarning(lcSync).noquote()
                << QStringLiteral(
                       "Flux « %1 » : son dossier est un lien, ses articles passés ne sont pas gardés.")
                       .arg(flux.NOM_RSS);
        return false;
    }

    // With JOURS_RSS at 30, the limit is 2,592,000 seconds before now; an item dated exactly at
    // the limit is still kept.
    const qint64 limiteAge = maintenant() - qint64(flux.JOURS_RSS) * kSecondesParJour;
    const QSet<QString> listees(identites.cbegin(), identites.cend());
    QList<KeptItem> rows = m_catalogue.lireArticles(flux.URL_RSS);
    QList<KeptItem> partants;
    QList<KeptItem> revenus;
    QList<KeptItem> expires;
    QStringList oublies;
    for (KeptItem &row : rows) {
        // The age runs from the day an item was first seen, not from the day it left the feed.
        // With 30 days, an item first seen 40 days ago that leaves today is forgotten at once,
        // while one first seen 10 days ago is archived for about 20 more.
        if (row.actuel) {
            if (listees.contains(row.identite))
                m_vus.insert(row.identite, row.vuLe);
            else if (row.vuLe < limiteAge)
                oublies.append(row.identite);
            else
                partants.append(std::move(row));
        } else if (listees.contains(row.identite)) {
            // Its first date is kept for noterItem, so going away and coming back does not make an
            // item younger.
            m_vus.insert(row.identite, row.vuLe);
            revenus.append(std::move(row));
        } else if (row.vuLe < limiteAge) {
            expires.append(std::move(row));
        } else {
            m_archives.append(std::move(row));
        }
    }

    // What a run cut short left in archives/ is finished or let go first.
    QSet<QString> nomsArchives;
    // Expired and returning items are still archived in the table at this point, so their folders
    // are left alone here; retirer throws them away below and takes their sizes off the totals.
    for (const QList<KeptItem> *liste : {&m_archives, &expires, &revenus})
        for (const KeptItem &article : *liste)
            nomsArchives.insert(nomArchive(article.identite));
    QSet<QString> nomsPartants;
    for (const KeptItem &partant : std::as_const(partants))
        nomsPartants.insert(nomArchive(partant.identite));
    remettreEnOrdre(dossier, nomsArchives, nomsPartants);

    // An item listed again is current once more: the table says so first, then its archive goes.
    if (!revenus.isEmpty()) {
        // A copy is changed because retirer still needs the sizes in revenus to correct the
        // totals.
        QList<KeptItem> actuels = revenus;
        for (KeptItem &article : actuels) {
            article.actuel = true;
            article.fichiers.clear();
            article.page.clear();
            article.taille = 0;
        }
        m_catalogue.enregistrerArticles(actuels);
        etape();
        retirer(dossier, revenus);
    }
    if (!expires.isEmpty()) {
        QStringList ids;
        for (const KeptItem &article : std::as_const(expires))
            ids.append(article.identite);
        // Table first: if the run stops before the folder is gone, the next remettreEnOrdre finds
        // a name the table does not know and throws it away.
        m_catalogue.retirerArticles(flux.URL_RSS, ids);
        etape();
        retirer(dossier, expires);
    }
    // These items were never archived: their files are still among the feed's own and go with
    // viderDossier.
    m_catalogue.retirerArticles(flux.URL_RSS, oublies);
    etape();

    // The current items' files go with the folder: the table no longer lists them until they are written
    // again.
    archiver(flux.URL_RSS, dossier, partants);
    // archiver has by now updated partants with the files really archived and their sizes. It must
    // run before viderDossier, which would otherwise throw those files away.
    m_archives += partants;
    std::sort(m_archives.begin(), m_archives.end(), plusRecent);
    viderDossier(dossier);
    m_adressesAvecArticles.insert(flux.URL_RSS);
    return true;
}

void ItemArchive::remettreEnOrdre(const QString &dossier, const QSet<QString> &archivees,
                                  const QSet<QString> &partants) {
    const QString archives = FeedFolder(dossier).archives();
    if (!estDossierPropre(archives))
        return;
    const QDir dir(archives);
    // Unsorted: a large archive is read once, in the order the system gives it.
    for (const QString &nom : dir.entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        // A leading dot marks an archive still being made; without it, the rest is the name
        // nomArchive gave. When both forms exist for an archived item, the plain one stays and the
        // hidden one is thrown away below.
        const bool cache = nom.startsWith(u'.');
        const QString base = cache ? nom.mid(1) : nom;
        if (cache && archivees.contains(base) && !QFileInfo::exists(dir.filePath(base))) {
            // Archived in the table, its folder not yet under its name: the move is finished.
            if (!QDir().rename(dir.filePath(nom), dir.filePath(base)))
                qCWarning(lcSync).noquote()
                    << QStringLiteral("Archive %1 non renommée.").arg(dir.filePath(nom));
            etape();
            continue;
        }
        if (archivees.contains(base) && !cache)
            continue;
        // An item being archived when a run was cut short: its files there are taken up again.
        if (cache && partants.contains(base))
            continue;
        // Anything else is not in the table: an archive let go, or one whose item is current again.
        jeterDossier(dir.filePath(nom));
    }
}

// Fills a hidden folder for each leaving item, records them all in the table, then gives the
// folders their names. The items are updated in place: files, page and size then say what was
// really archived.
void ItemArchive::archiver(const QString &adresse, const QString &dossier, QList<KeptItem> &partants) {
    const QDir archives(FeedFolder(dossier).archives());
    // A file that several leaving items share (a picture, an enclosure of the same name) is copied for all
    // but the last, which takes it.
    QHash<QString, int> usages;
    // A picture named by two items counts 2: the first brings it to 1 and copies it, the second
    // brings it to 0 and moves it.
    for (const KeptItem &article : std::as_const(partants))
        for (const QString &fichier : article.fichiers)
            ++usages[fichier];
    qint64 ajoutes = 0;
    for (KeptItem &article : partants) {
        const QString nom = nomArchive(article.identite);
        const QString provisoire = archives.filePath(u'.' + nom);
        QStringList gardes;
        qint64 taille = 0;
        for (const QString &fichier : std::as_const(article.fichiers)) {
            if (!cheminSur(fichier))
                continue;
            const QString source = chemin(dossier, fichier);
            const QString cible = chemin(provisoire, fichier);
            // Counted down even when the file turns out to be there already, or the last item to
            // use it would not be seen as the last.
            const bool dernier = --usages[fichier] == 0;
            // A file already at its target was put there by a run cut short; its source may be
            // gone, so it is taken as it is and its size counted.
            if (!QFileInfo::exists(cible)) {
                if (!QFileInfo(source).isFile())
                    continue;
                if (!QDir().mkpath(QFileInfo(cible).path()) ||
                    !(dernier ? QFile::rename(source, cible) : QFile::copy(source, cible))) {
                    qCWarning(lcSync).noquote()
                        << QStringLiteral("Fichier %1 non archivé.").arg(QDir::toNativeSeparators(source));
                    // The item is archived all the same, without this file in its list.
                    continue;
                }
                etape();
            }
            gardes.append(fichier);
            taille += QFileInfo(cible).size();
        }
        article.fichiers = gardes;
        article.taille = taille;
        article.actuel = false;
        // Without its file in the archive, the page's name would lead nowhere.
        if (!gardes.contains(article.page))
            article.page.clear();
        ajoutes += taille;
    }
    // The table says the items are archived, then each folder takes its name.
    m_catalogue.archiverArticles(adresse, partants);
    etape();
    for (const KeptItem &article : std::as_const(partants)) {
        const QString nom = nomArchive(article.identite);
        const QString provisoire = archives.filePath(u'.' + nom);
        // An item with no archived file has no folder, which is no failure.
        if (QFileInfo::exists(provisoire) && !QDir().rename(provisoire, archives.filePath(nom)))
            qCWarning(lcSync).noquote()
                << QStringLiteral("Archive %1 non renommée : la prochaine reconstruction du flux la finira.")
                       .arg(QDir::toNativeSeparators(provisoire));
        etape();
    }
    m_nombre += partants.size();
    m_octets += ajoutes;
    m_total.ajouterFichier(ajoutes);
}

// Expects the table to be changed already, and the articles to carry their recorded sizes, since
// those are what leaves the totals. Both names are tried, because a folder may still be under its
// hidden one.
void ItemArchive::retirer(const QString &dossier, const QList<KeptItem> &articles) {
    qint64 octets = 0;
    for (const KeptItem &article : articles) {
        octets += article.taille;
        const QString nom = nomArchive(article.identite);
        const QString archives = FeedFolder(dossier).archives();
        jeterDossier(QDir(archives).filePath(nom));
        jeterDossier(QDir(archives).filePath(u'.' + nom));
    }
    m_nombre -= articles.size();
    m_octets -= octets;
    m_total.ajouterFichier(-octets);
}

void ItemArchive::viderDossier(const QString &dossier) {
    if (!fso::FolderExists(dossier))
        return;
    const QDir dir(dossier);
    const QStringList noms =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Nothing to do when the folder is empty (0 entries, 0 expected) or holds only its archives (1
    // and 1).
    if (noms.size() == (noms.contains(FeedFolder::kArchives) ? 1 : 0))
        return;
    // Everything but archives/ leaves the site at once, in one folder thrown away.
    QDir site(dossier);
    // The feed's folder is taken to stand directly in the site, where FolderDisposal has its bin.
    site.cdUp();
    const QString corbeille = site.filePath(FolderDisposal::kCorbeille);
    const bool corbeilleOk = QDir().mkpath(corbeille) && estDossierPropre(corbeille);
    // Without a usable bin this temporary folder is made in the feed's own folder but stays
    // unused, and its destructor removes it. It is not in noms, which was read before.
    QTemporaryDir place(QDir(corbeilleOk ? corbeille : dossier).filePath(QStringLiteral(".XXXXXX")));
    const bool ok = corbeilleOk && place.isValid();
    for (const QString &nom : noms) {
        if (nom == FeedFolder::kArchives)
            continue;
        const QString source = dir.filePath(nom);
        if (ok && QDir().rename(source, QDir(place.path()).filePath(nom))) {
            etape();
            continue;
        }
        // isDir() follows links, so a link to a folder is told apart and removed as a link, its
        // target's files untouched.
        const bool retire = QFileInfo(source).isDir() && !QFileInfo(source).isSymLink()
                                ? fso::DeleteFolder(source)
                                : QFile::remove(source);
        if (!retire)
            qCWarning(lcSync).noquote() << QStringLiteral("%1 n'a pas pu être retiré du dossier du flux.")
                                               .arg(QDir::toNativeSeparators(source));
    }
    if (ok) {
        // Otherwise the destructor would delete the files here and make the run wait for it.
        // Should the run stop before jeter, the folder already lies in the bin, where the next
        // FolderDisposal finds it.
        place.setAutoRemove(false);
        if (!m_corbeille.jeter(place.path()))
            QDir(place.path()).removeRecursively();
    }
}

// identite must be the text the table knows the item by, as the date first seen is looked up with
// it. The items wait in memory until terminerFlux.
void ItemArchive::noterItem(const QString &identite, const QString &titre, const QString &description,
                            const QString &page, const QVariant &enclosure, const QStringList &fichiers) {
    // The same identity twice in a feed: one item, with the files of both.
    for (KeptItem &actuel : m_actuels)
        if (actuel.identite == identite) {
            for (const QString &fichier : fichiers)
                if (!actuel.fichiers.contains(fichier))
                    actuel.fichiers.append(fichier);
            // The title, description, page and enclosure of the first one stay.
            return;
        }
    KeptItem article;
    article.adresse = m_adresse;
    article.identite = identite;
    article.titre = titre;
    article.description = description;
    article.page = page;
    article.enclosure = enclosure;
    article.fichiers = fichiers;
    article.vuLe = m_vus.value(identite, maintenant());
    article.actuel = true;
    m_actuels.append(std::move(article));
}

// With m_adresse empty again, fairePlace treats this feed like the others and notes its index for
// rewriting.
void ItemArchive::terminerFlux() {
    m_catalogue.stockerArticles(m_actuels);
    m_actuels.clear();
    m_archives.clear();
    m_adresse.clear();
}

// Without archived items not even the heading is added, so an index rewritten after the last one
// went loses it too.
void ItemArchive::lignes(const QList<KeptItem> &archives,
                         const std::function<void(const QString &)> &ajouter) {
    if (archives.isEmpty())
        return;
    ajouter(sitepages::ligneArticlesPrecedents());
    const QLocale francais(QLocale::French, QLocale::France);
    // The system's zone read once: a date in local time would look at the zone's file again for each item.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // Many items share a day: each day's text is made once.
    QHash<qint64, QString> jours;
    for (const KeptItem &article : archives) {
        const QString dossier = FeedFolder::kArchives + u'/' + nomArchive(article.identite) + u'/';
        // The description's pictures are in the item's own folder now.
        QString description = article.description;
        // "images/x.png" becomes the item's archive folder followed by "images/x.png", as seen
        // from the index page. The stored description keeps the old form, so this is done anew
        // each time.
        for (const QString &fichier : article.fichiers)
            if (FeedFolder::estImage(fichier))
                description.replace(fichier, dossier + fichier);
        const QDate date = QDateTime::fromSecsSinceEpoch(article.vuLe, zone).date();
        auto jour = jours.find(date.toJulianDay());
        if (jour == jours.end())
            jour = jours.insert(date.toJulianDay(), francais.toString(date, QStringLiteral("d MMMM yyyy")));
        // The reference holds because nothing is inserted into the hash before the next pass.
        const QString &vuLe = *jour;
        const QString nomEnclosure = article.enclosure.toString();
        const QString ligne = sitepages::ligneArchive(dossier, article.page, article.titre, description,
                                                      !article.enclosure.isNull(), nomEnclosure, vuLe);
        const bool sansBalise =
            !article.titre.contains(u'<') && !description.contains(u'<') && article.enclosure.isNull();
        ajouter(sansBalise ? ligne : sansContenuActif(ligne));
    }
}

void ItemArchive::lignesIndex(const std::function<void(const QString &)> &ajouter) const {
    lignes(m_archives, ajouter);
}

void ItemArchive::reecrireIndex(const QString &dossier, const QList<KeptItem> &archives) {
    // The archived items' lines stand between the last line "Articles précédents" (or the page's last line)
    // and the page's last line.
    const QString index = FeedFolder(dossier).index();
    if (!fso::FileExists(index))
        return;
    const QStringList avant = textfile::lireLignes(index);
    // Searched from the end, so that the same text in an item higher up is not taken for the end
    // of the page. A page without this line is left as it is.
    const qsizetype fin = avant.lastIndexOf(sitepages::derniereLigneIndex());
    if (fin < 0)
        return;
    qsizetype debut = avant.lastIndexOf(sitepages::ligneArticlesPrecedents(), fin);
    if (debut < 0)
        debut = fin;
    const qint64 tailleAvant = fso::FileSize(index);
    QStringList apres = avant.mid(0, debut);
    lignes(archives, [&apres](const QString &ligne) { apres.append(ligne); });
    textfile::reecrire(index, apres + avant.mid(fin));
    m_total.ajouterFichier(fso::FileSize(index) - tailleAvant);
}

// Lets old archives go without a rebuild: only the archived items, their folders and their lines
// in the index change.
void ItemArchive::expirer(const FeedRecord &flux, const QString &dossier) {
    const auto totaux = m_totaux.constFind(flux.URL_RSS);
    if (!actif(flux) || totaux == m_totaux.cend())
        return;
    const qint64 limiteAge = maintenant() - qint64(flux.JOURS_RSS) * kSecondesParJour;
    // The oldest date read at the start of the run is enough to tell that nothing has expired,
    // which spares reading the feed's items.
    if (totaux->plusAncien >= limiteAge)
        return;
    QList<KeptItem> gardes;
    QList<KeptItem> expires;
    QStringList ids;
    for (KeptItem &article : m_catalogue.lireArticles(flux.URL_RSS)) {
        // A current item stays whatever its age: its files are the feed's own, and preparerFlux
        // decides on it at the next rebuild.
        if (article.actuel)
            continue;
        if (article.vuLe < limiteAge) {
            ids.append(article.identite);
            expires.append(std::move(article));
        } else {
            gardes.append(std::move(article));
        }
    }
    m_catalogue.retirerArticles(flux.URL_RSS, ids);
    retirer(dossier, expires);
    reecrireIndex(dossier, gardes);
    // A second call in the same run then returns at once.
    m_totaux.remove(flux.URL_RSS);
}

// Lets the oldest archived items of all feeds go until depasse says no; true when there is room in
// the end. depasse is asked again before each item, so a batch of 32 is left as soon as enough has
// gone.
bool ItemArchive::fairePlace(const std::function<bool()> &depasse) {
    while (m_octets > 0 && depasse()) {
        const QList<KeptItem> anciens = m_catalogue.plusAnciensArticles(kLotEviction);
        if (anciens.isEmpty())
            break;
        for (const KeptItem &article : anciens) {
            if (!depasse())
                break;
            const QString dossier = m_dossiers.value(article.adresse);
            qCInfo(lcSync).noquote() << QStringLiteral(
                                            "Article passé « %1 » retiré : la limite serait dépassée.")
                                            .arg(article.titre);
            m_catalogue.retirerArticles(article.adresse, {article.identite});
            etape();
            if (!dossier.isEmpty())
                retirer(dossier, {article});
            else {
                // The feed has no known folder: only the table and the totals can be put right.
                --m_nombre;
                m_octets -= article.taille;
                m_total.ajouterFichier(-article.taille);
            }
            // For the feed being rebuilt, taking the item out of m_archives is enough, as
            // lignesIndex reads that list. Another feed's index on the disk still names the item
            // and is noted for later, once however many of its items go.
            if (article.adresse == m_adresse)
                m_archives.removeIf([&](const KeptItem &a) { return a.identite == article.identite; });
            else
                m_indexEnAttente.insert(article.adresse);
        }
    }
    return !depasse();
}

// To be called after fairePlace, or the index pages would keep lines for archives that are gone.
// The set is emptied first, so a second call does nothing unless more was noted.
void ItemArchive::reecrireIndexEnAttente() {
    const QSet<QString> adresses = std::exchange(m_indexEnAttente, {});
    for (const QString &adresse : adresses) {
        const QString dossier = m_dossiers.value(adresse);
        if (dossier.isEmpty())
            continue;
        QList<KeptItem> archives = m_catalogue.lireArticles(adresse);
        // Current items have their own lines higher up in the index; only the archived ones are
        // written again.
        archives.removeIf([](const KeptItem &a) { return a.actuel; });
        reecrireIndex(dossier, archives);
    }
}
