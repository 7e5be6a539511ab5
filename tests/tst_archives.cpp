/*
 * Runs the synchroniser against a local HTTP server and checks what the catalogue table, the feed
 * folders and the index pages hold afterwards. A test publishes a document on the server,
 * registers the feed in a temporary program folder, runs, moves a simulated clock, changes the
 * document and runs again. An item that was listed before and is missing now should then be
 * archived, dropped for its age or evicted for space. Results are read back both from the table
 * and from the disk, so that the two can be compared. The kill test adds a hook called between the
 * archive's steps and throws from it to stop a run partway.
 */
#include "catalogue/CatalogueStore.h"
#include "feed/FeedItem.h"
#include "platform/io/XmlDocument.h"
#include "program/ProgramFolder.h"
#include "support/TestFeeds.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestProgramFolder.h"
#include "support/TestRunHost.h"
#include "sync/FolderDisposal.h"
#include "sync/ItemArchive.h"
#include "sync/SitePages.h"
#include "sync/Synchroniser.h"
#include "sync/TextFile.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

// The past items a feed keeps when its option is on: moved into archives/, listed after the current items,
// let go after their days or to make room, and the table and the files in agreement after a run killed at
// any step.

namespace {

// The simulated clock starts here, so the dates expected in the index pages follow from it: a run
// at the start shows 2 March 2026, and one 70 hours later falls on 5 March at 07:00 UTC.
const QDateTime kDebut(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());

// Copies a whole program folder. Hidden entries are included because a move in progress uses
// folders whose names begin with a dot, and leaving them out would give a different starting
// state.
void copierDossier(const QString &source, const QString &cible) {
    QDir().mkpath(cible);
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The path relative to the source is applied to the target. Directories are created as
        // they are met, since QFile::copy does not create the parent of the file it writes.
        const QString copie = QDir(cible).filePath(QDir(source).relativeFilePath(path));
        if (QFileInfo(path).isDir())
            QDir().mkpath(copie);
        else
            QFile::copy(path, copie);
    }
}

// An item with a guid, a page, a picture in its description and an enclosure.
QByteArray article(int n, const QByteArray &base, bool guid = true) {
    // The number runs through the title, link, guid, picture and enclosure, so a file found later
    // can be traced to its item. Article 2 has /page2.html, /img2.png and /son2.mp3. The picture's
    // address has no host and must be resolved by the program, while the link and enclosure are
    // absolute.
    const QByteArray id = QByteArray::number(n);
    QByteArray out = "<item><title>Article " + id + "</title><link>" + base + "/page" + id + ".html</link>";
    if (guid)
        out += "<guid>urn:article:" + id + "</guid>";
    out += "<description>&lt;p&gt;Résumé " + id + " &lt;img src=\"/img" + id +
           ".png\"&gt;&lt;/p&gt;</description><enclosure url=\"" + base + "/son" + id +
           ".mp3\" type=\"audio/mpeg\"/></item>";
    return out;
}

// Both the length and the filler letter depend on n, so two pictures cannot be confused when
// contents are compared: n = 3 gives 8 + 503 bytes, filled with 'd'. Only the signature is that of
// a PNG; there is no image to decode.
QByteArray png(int n) {
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(500 + n, char('a' + n % 26));
}

// Thrown from the step hook to stand for a kill. It does not derive from std::exception, so a
// handler for that type would not stop it on its way up to the test.
struct Coupure {};

} // namespace

// The helpers come before the private slots section, because Qt Test runs private slots as tests.
// The server is shared by the tests, while the program folder and its catalogue belong to a Site
// local to the test.
class TestArchives : public QObject {
    Q_OBJECT

    // A program folder with its catalogue and a clock of its own, and a server holding the feeds.
    struct Site {
        // Declared before the catalogue, and so destroyed after it: the database is released
        // before the temporary folder is deleted.
        QTemporaryDir dir;
        std::unique_ptr<CatalogueStore> catalogue = std::make_unique<CatalogueStore>();
        TestRunHost host{5000};
        TestHttpServer &server;
        // The time the runs see. It moves only when a test assigns it, so all that happens within
        // one run carries the same time.
        QDateTime maintenant = kDebut;

        // With copieDe, the folder starts as a copy of another one. The copy has to come before
        // ouvrir, so that the catalogue opened is the copied one rather than a new one.
        explicit Site(TestHttpServer &serveur, const QString &copieDe = QString()) : server(serveur) {
            if (!copieDe.isEmpty())
                copierDossier(copieDe, dir.path());
            catalogue->ouvrir(ProgramFolder(dir.path()));
            host.entries = int(catalogue->lireFlux().size());
        }
        // The feed's address is built from the path on the server, and the catalogue's rows are
        // found by that address, not by the name. The last setting, jours, is the number of days
        // items are kept; 0 turns the option off. The host's entry count is brought back in line
        // with the catalogue after the addition.
        void ajouter(const QString &nom, const QString &path, int jours, int web = 1, int mp3 = 1) {
            const QString adresse = server.url(path).toString();
            inscrireFlux(*catalogue, nom, adresse, FeedSettings{QString(), QString(), web, mp3, 1, 1, jours});
            host.entries = int(catalogue->lireFlux().size());
        }
        // Builds a new Synchroniser for the run, so what passes from one run to the next goes
        // through the catalogue and the folder. The clock is a lambda that reads maintenant when
        // called, so a test sets the time before calling this.
        Synchroniser::Fin lancer() {
            Synchroniser run(host, *catalogue, ProgramFolder(dir.path()));
            run.setHorloge([this] { return maintenant; });
            return run.synchroniser();
        }
        QString chemin(const QString &relative) const { return QDir(dir.path()).filePath(relative); }
        QString dossier(const QString &flux) const { return ProgramFolder(dir.path()).dossierDuFlux(flux); }
        QStringList index(const QString &flux) const {
            return textfile::lireLignes(dossier(flux) + QStringLiteral("/index.html"));
        }
        // Rows still marked actuel are items the feed currently lists; removing them leaves the
        // archived ones.
        QList<KeptItem> archivees(const QString &path) const {
            QList<KeptItem> rows = catalogue->lireArticles(server.url(path).toString());
            rows.removeIf([](const KeptItem &a) { return a.actuel; });
            return rows;
        }
        // Hidden entries are listed too, so a dot folder left by an interrupted move appears here
        // and makes the comparison in verifierAccord fail. A missing archives folder gives an
        // empty list.
        QStringList dossiersArchives(const QString &flux) const {
            return QDir(dossier(flux) + QStringLiteral("/archives"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        }
    };

    TestHttpServer server;

    // Drops the final slash, since the callers append paths that start with one.
    QByteArray base() const { return server.url("/").toString().chopped(1).toUtf8(); }

    // Publishes a document listing these items in this order, along with their pages, pictures and
    // enclosures. Publishing again on the same path replaces the document, which is how an item
    // leaves the feed. The files of an item that left stay on the server, and a given number
    // yields the same bytes each time.
    void servir(const QByteArray &path, const QList<int> &numeros, bool guid = true) {
        QByteArray items;
        for (int n : numeros) {
            items += article(n, base(), guid);
            const QByteArray id = QByteArray::number(n);
            server.setBody("/page" + id + ".html",
                           "<html><body><p>Page " + id + "</p><img src=\"/img" + id + ".png\"></body></html>",
                           "text/html; charset=utf-8");
            server.setBody("/img" + id + ".png", png(n), "image/png");
            server.setBody("/son" + id + ".mp3", "ID3" + QByteArray(2000, char('0' + n % 10)), "audio/mpeg");
        }
        server.setBody(path, rss("F", items));
    }

    // Every archived row has its folder (when it has files) holding exactly its files, and archives/ holds
    // nothing else: no folder left half moved.
    static void verifierAccord(const Site &s, const QString &flux, const QString &path) {
        QStringList attendus;
        for (const KeptItem &a : s.archivees(path)) {
            const QString nom = ItemArchive::nomArchive(a.identite);
            // An item kept with no files must have no folder, so its name is left out of the
            // expected list.
            if (a.fichiers.isEmpty())
                continue;
            attendus.append(nom);
            const QString racine = s.dossier(flux) + QStringLiteral("/archives/") + nom;
            QStringList presents = fichiers(racine).keys();
            QStringList listes = a.fichiers;
            presents.sort();
            listes.sort();
            QCOMPARE(presents, listes);
            qint64 taille = 0;
            for (const QString &f : a.fichiers)
                taille += QFileInfo(racine + u'/' + f).size();
            // The size stored in the row must equal the sum of the file sizes on disk.
            QCOMPARE(a.taille, taille);
        }
        attendus.sort();
        QCOMPARE(s.dossiersArchives(flux), attendus);
    }

private slots:
    // Qt Test pairs this slot with identity() by its _data suffix and runs identity() once per
    // row. The rows cover the order of choice: the guid with its outer spaces trimmed, then the
    // link, then the title and description joined by a line break.
    void identity_data() {
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("lien");
        QTest::addColumn<QString>("attendue");
        QTest::newRow("guid") << " urn:1 "
                              << "http://a/1"
                              << "urn:1";
        QTest::newRow("link without guid") << ""
                                           << "http://a/1"
                                           << "http://a/1";
        QTest::newRow("title and description") << ""
                                               << ""
                                               << "T\nD";
    }
    void identity() {
        QFETCH(QString, guid);
        QFETCH(QString, lien);
        QFETCH(QString, attendue);
        FeedItem item{QStringLiteral("T"), QStringLiteral("D"), lien, QString(), guid};
        QCOMPARE(ItemArchive::identite(item), attendue);
        // The folder's name is stable and cannot be a numbered page.
        QCOMPARE(ItemArchive::nomArchive(attendue), ItemArchive::nomArchive(attendue));
        QVERIFY(ItemArchive::nomArchive(attendue).startsWith(u'a'));
    }

    void guidIsRead() {
        XmlDocument document;
        QVERIFY(
            document.loadXml(rss("F", "<item><title>T</title><guid isPermaLink='false'>x-1</guid></item>")));
        // The isPermaLink attribute must not change what is read: the identifier is the element's
        // text alone.
        QCOMPARE(lireItem(noeudsItems(document).value(0)).identifiant, QStringLiteral("x-1"));
    }

    void optionSavedAndRemovedWithItsFeed() {
        Site s(server);
        s.ajouter("F", "/f.xml", 45);
        s.ajouter("G", "/g.xml", 0);
        QCOMPARE(s.catalogue->lireFlux("F").value(0).JOURS_RSS, 45);
        QCOMPARE(s.catalogue->lireFlux("G").value(0).JOURS_RSS, 0);
        // No run takes place in this test, so an archived row is put into the table by hand, under
        // F's address. Once the feed is removed, no row may remain under that address.
        s.catalogue->enregistrerArticles({KeptItem{
            s.server.url("/f.xml").toString(), "i", "t", "l", "d", "", QVariant(), {}, 0, 1, false}});
        // The add command gives the defaults: the option off.
        s.catalogue->remplacerFlux("F", s.server.url("/f.xml").toString());
        QCOMPARE(s.catalogue->lireFlux("F").value(0).JOURS_RSS, 0);
        s.catalogue->enregistrerReglages("F", FeedSettings{QString(), QString(), 1, 0, 1, 0, 7});
        QCOMPARE(s.catalogue->lireFlux("F").value(0).JOURS_RSS, 7);
        s.catalogue->retirerFlux("F");
        QCOMPARE(s.catalogue->lireArticles(s.server.url("/f.xml").toString()).size(), 0);
        // Adding F back must not bring back its earlier 7 days: the option is off again. G has
        // been there throughout, hence two feeds in the end.
        s.catalogue->ajouterFluxAbsents({FeedEntry{"F", s.server.url("/f.xml").toString()}});
        QCOMPARE(s.catalogue->lireFlux("F").value(0).JOURS_RSS, 0);
        QCOMPARE(s.catalogue->lireFlux().size(), 2);
    }

    // Items that leave the feed keep their page, picture and enclosure under archives/, listed after the
    // current ones (whose lines are those of a feed without the option), newest first, with their date.
    void leavingItemsAreArchived() {
        Site s(server);
        servir("/f.xml", {1, 2, 3});
        s.ajouter("F", "/f.xml", 30);
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        // The files as they were before the move, keyed by path relative to the feed's folder. An
        // archived item keeps the same relative paths below its own folder, so images/x is looked
        // up as archives/<name>/images/x after the second run.
        const QMap<QString, QByteArray> avant = fichiers(s.dossier("F"));
        QCOMPARE(s.archivees("/f.xml").size(), 0);

        s.maintenant = kDebut.addSecs(3600);
        // Items 1 and 2 leave, 3 stays and 4 is new, so two archived rows are expected.
        servir("/f.xml", {3, 4});
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        const QList<KeptItem> archivees = s.archivees("/f.xml");
        QCOMPARE(archivees.size(), 2);
        verifierAccord(s, "F", "/f.xml");
        // The files moved as they were.
        const QMap<QString, QByteArray> apres = fichiers(s.dossier("F"));
        for (const KeptItem &a : archivees) {
            // "Article " is eight characters long, so what follows is the number: "Article 2"
            // gives 2.
            const int n = a.titre.mid(8).toInt();
            QVERIFY(n == 1 || n == 2);
            QCOMPARE(a.page, QString::number(n) + QStringLiteral(".html"));
            // The time kept is when the item was first seen, not when it was archived an hour
            // later.
            QCOMPARE(a.vuLe, kDebut.toSecsSinceEpoch());
            for (const QString &f : a.fichiers)
                QCOMPARE(
                    apres.value(QStringLiteral("archives/") + ItemArchive::nomArchive(a.identite) + u'/' + f),
                    avant.value(f));
            QVERIFY(a.fichiers.contains(QStringLiteral("son") + QString::number(n) + QStringLiteral(".mp3")));
            QVERIFY(std::any_of(a.fichiers.cbegin(), a.fichiers.cend(),
                                [](const QString &f) { return f.startsWith(QLatin1String("images/")); }));
        }

        // The same document in a feed without the option gives the current lines.
        QStringList index = s.index("F");
        // The page ends with the current items, this heading, one line per archived item and a
        // closing line. With two archived items, the closing line is therefore at entete + 3.
        const qsizetype entete = index.indexOf(sitepages::ligneArticlesPrecedents());
        QVERIFY(entete > 0);
        QCOMPARE(index.count(sitepages::ligneArticlesPrecedents()), 1);
        QVERIFY(index.at(entete - 1).contains(QLatin1String("Article 4")));
        const QString ligne1 = index.at(entete + 1);
        const QString ligne2 = index.at(entete + 2);
        // Items 1 and 2 were first seen in the same run, so the test accepts them in either order.
        QVERIFY2(ligne1.contains(QLatin1String("Article 1")) || ligne1.contains(QLatin1String("Article 2")),
                 qPrintable(ligne1));
        QVERIFY(ligne1.contains(QStringLiteral("vu le 2 mars 2026")));
        for (const QString &ligne : {ligne1, ligne2}) {
            // Since the order is open, the row is matched to the line by its title before the
            // links are checked. The page, enclosure and picture links must all lead into the
            // archive folder, as the files are no longer in the feed's own.
            const KeptItem &a = ligne.contains(archivees[0].titre) ? archivees[0] : archivees[1];
            const QString dossier = QStringLiteral("archives/") + ItemArchive::nomArchive(a.identite) + u'/';
            QVERIFY2(ligne.contains(QStringLiteral("href='") + dossier + a.page + u'\''), qPrintable(ligne));
            QVERIFY(ligne.contains(dossier + a.enclosure.toString()));
            QVERIFY2(ligne.contains(QStringLiteral("src=\"") + dossier + QStringLiteral("images/")),
                     qPrintable(ligne));
        }
        QCOMPARE(index.at(entete + 3), sitepages::derniereLigneIndex());

        // An item listed again is current once more, shown once.
        s.maintenant = kDebut.addSecs(7200);
        servir("/f.xml", {1, 3, 4});
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        index = s.index("F");
        // In an index line the title is followed by a tag or by a quote. The two counts adding up
        // to 1 shows that the article is not listed both as current and as archived.
        QCOMPARE(index.filter(QStringLiteral("Article 1<")).size() +
                     index.filter(QStringLiteral("Article 1\"")).size(),
                 1);
        QCOMPARE(s.archivees("/f.xml").size(), 1);
        QVERIFY(s.archivees("/f.xml").value(0).titre == QStringLiteral("Article 2"));
        verifierAccord(s, "F", "/f.xml");
        // Its first-seen time is kept.
        for (const KeptItem &a : s.catalogue->lireArticles(server.url("/f.xml").toString()))
            if (a.titre == QStringLiteral("Article 1"))
                QCOMPARE(a.vuLe, kDebut.toSecsSinceEpoch());
    }

    void currentLinesUnchanged() {
        // Two feeds serving the same document, one with the option: their index pages agree up to the
        // archived items.
        Site s(server);
        servir("/same.xml", {1, 2});
        s.ajouter("Avec", "/same.xml", 30);
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        servir("/same.xml", {2, 3});
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        const QStringList avec = s.index("Avec");

        // The second site uses the same feed name, address and time, so that the option and the
        // earlier run are the only differences between the two index pages.
        Site t(server);
        t.ajouter("Avec", "/same.xml", 0);
        QCOMPARE(t.lancer(), Synchroniser::Fin::Normale);
        const QStringList sans = t.index("Avec");
        const qsizetype entete = avec.indexOf(sitepages::ligneArticlesPrecedents());
        QVERIFY(entete > 0);
        // Without the option, the page is the current lines and the closing line. Taking off that
        // last line must leave exactly what precedes the heading in the other page.
        QCOMPARE(avec.mid(0, entete), sans.mid(0, sans.size() - 1));
        QCOMPARE(avec.last(), sans.last());
        QVERIFY(!QFileInfo::exists(t.dossier("Avec") + QStringLiteral("/archives")));
        QVERIFY(!contenu(t.chemin("mesrss/index.html")).contains("Articles précédents"));
        QVERIFY(contenu(s.chemin("mesrss/index.html")).contains("Articles précédents gardés : 1"));
    }

    // Archived items older than the feed's days go at the next run, whether the feed changed or not.
    void expiredItemsGo() {
        Site s(server);
        s.ajouter("F", "/e.xml", 2);
        servir("/e.xml", {1, 2});
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        s.maintenant = kDebut.addDays(1);
        servir("/e.xml", {3});
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        QCOMPARE(s.archivees("/e.xml").size(), 2);
        // Unchanged feed, past the days of items 1 and 2.
        s.maintenant = kDebut.addDays(2).addSecs(60);
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        QCOMPARE(s.archivees("/e.xml").size(), 0);
        QCOMPARE(s.dossiersArchives("F"), QStringList());
        const QStringList index = s.index("F");
        QCOMPARE(index.filter(QStringLiteral("Article 1")).size(), 0);
        QCOMPARE(index.count(sitepages::ligneArticlesPrecedents()), 0);
        QVERIFY(index.filter(QStringLiteral("Article 3")).size() == 1);
        QCOMPARE(index.last(), sitepages::derniereLigneIndex());
        // Changed feed: item 3, first seen a day after, goes once past its days.
        s.maintenant = kDebut.addDays(3).addSecs(120);
        servir("/e.xml", {4});
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        QCOMPARE(s.archivees("/e.xml").size(), 0);
        QCOMPARE(s.catalogue->lireArticles(server.url("/e.xml").toString()).size(), 1);
    }

    void optionTurnedOffForgets() {
        Site s(server);
        s.ajouter("F", "/o.xml", 30);
        servir("/o.xml", {1, 2});
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        servir("/o.xml", {2});
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        QCOMPARE(s.archivees("/o.xml").size(), 1);
        s.catalogue->enregistrerReglages("F", FeedSettings{QString(), QString(), 1, 1, 1, 1, 0});
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        // With the option off, the table keeps no row at all for the feed, not even for item 2,
        // which it still lists.
        QCOMPARE(s.catalogue->lireArticles(server.url("/o.xml").toString()).size(), 0);
        QVERIFY(!QFileInfo::exists(s.dossier("F") + QStringLiteral("/archives")));
        QVERIFY(!contenu(s.dossier("F") + QStringLiteral("/index.html")).contains("Articles précédents"));
    }

    // Over the limit, the oldest archived items of the whole site go first, and the new enclosure is kept.
    void limitEvictsOldestFirst() {
        Site s(server);
        // Each enclosure is 300 KiB. Three come to 900 KiB and fit within the limit, whereas a
        // fourth would make 1200 KiB, so room has to be made when item 4 arrives.
        s.host.limit = QStringLiteral("1");
        const QByteArray gros(300 * 1024, 'x');
        auto flux = [&](const QByteArray &path, const QList<int> &numeros) {
            QByteArray items;
            for (int n : numeros) {
                const QByteArray id = QByteArray::number(n);
                items += "<item><title>Gros " + id + "</title><guid>g" + id + "</guid><enclosure url=\"" +
                         base() + "/gros" + id + ".bin\"/></item>";
                server.setBody("/gros" + id + ".bin", gros, "application/octet-stream");
            }
            server.setBody(path, rss("F", items));
        };
        s.ajouter("A", "/a.xml", 30, 0);
        s.ajouter("B", "/b.xml", 30, 0);
        flux("/a.xml", {1});
        flux("/b.xml", {2});
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        s.maintenant = kDebut.addSecs(60);
        flux("/a.xml", {3});
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        // Items 1 and 2 archived (first seen at the start), 3 current: 900 Ko.
        QCOMPARE(s.archivees("/a.xml").size(), 1);
        // B's document did not change in this run, so item 2 is still current there.
        QCOMPARE(s.archivees("/b.xml").size(), 0);
        s.maintenant = kDebut.addSecs(120);
        flux("/b.xml", {4});
        QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        // B's item 2 archived and item 4 fetched would pass 1 Mo: the oldest archived item of the site (item
        // 1, in A) goes, not the new enclosure.
        QVERIFY(QFileInfo::exists(s.dossier("B") + QStringLiteral("/gros4.bin")));
        // Items 1 and 2 were first seen in the same run, so this also settles which of the two
        // goes: the one in A, although the space is needed by B.
        QCOMPARE(s.archivees("/a.xml").size(), 0);
        QCOMPARE(s.archivees("/b.xml").size(), 1);
        QCOMPARE(s.archivees("/b.xml").value(0).titre, QStringLiteral("Gros 2"));
        verifierAccord(s, "A", "/a.xml");
        verifierAccord(s, "B", "/b.xml");
        // A's index, not rebuilt in this run, no longer lists the item that went.
        QCOMPARE(s.index("A").filter(QStringLiteral("Gros 1")).size(), 0);
        QCOMPARE(s.index("A").count(sitepages::ligneArticlesPrecedents()), 0);
        QCOMPARE(s.index("A").last(), sitepages::derniereLigneIndex());
        QVERIFY(contenu(s.chemin("mesrss/index.html")).contains("Articles précédents gardés : 1"));
    }

    // A run killed after any step leaves the table and the files in agreement; the next run finishes the
    // work and gives the site an uninterrupted run gives.
    void killedRunLosesNothing() {
        // Holds the state from which the reference run and the interrupted runs all start: items 2
        // and 4 current, 1 and 3 archived.
        QTemporaryDir depart;
        QMap<QString, QByteArray> reference;
        QList<KeptItem> archiveesReference;
        int etapes = 0;
        {
            Site s(server);
            s.ajouter("F", "/k.xml", 30);
            servir("/k.xml", {1, 2, 3});
            QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
            s.maintenant = kDebut.addSecs(3600);
            servir("/k.xml", {2, 4});
            QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
            // The catalogue is closed while its folder is copied, so the snapshot is not taken
            // from a database in use, then reopened for the reference run.
            s.catalogue->fermer();
            copierDossier(s.dir.path(), depart.path());
            s.catalogue->ouvrir(ProgramFolder(s.dir.path()));

            // Item 2 goes, 1 comes back, 3 leaves with 4.
            s.maintenant = kDebut.addSecs(7200);
            servir("/k.xml", {1, 5});
            // Counts the steps of an uninterrupted run, which gives the number of places to cut.
            // The hook is static and captures a local variable, so it must be cleared before that
            // variable goes out of scope.
            ItemArchive::setApresEtape([&] { ++etapes; });
            QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
            ItemArchive::setApresEtape({});
            // The bin may still be emptying when the run returns, so it is polled instead of being
            // checked once.
            QTRY_VERIFY(!QFileInfo::exists(s.chemin("mesrss/.corbeille")) ||
                        QDir(s.chemin("mesrss/.corbeille")).isEmpty());
            reference = fichiers(s.dossier("F"));
            archiveesReference = s.archivees("/k.xml");
            // Item 3 was archived already and stays so, 2 and 4 have just left, and 1 is current
            // again: three archived items.
            QCOMPARE(archiveesReference.size(), 3);
        }
        // Without steps the loop below would have nothing to cut and would pass without testing
        // anything.
        QVERIFY(etapes > 10);
        for (int coupure = 1; coupure <= etapes; ++coupure) {
            Site s(server, depart.path());
            // The same time as the reference run, for both the killed run and the one that
            // recovers. A later time would give item 5 another first-seen date and could change
            // the pages compared at the end.
            s.maintenant = kDebut.addSecs(7200);
            int compte = 0;
            // Throws after step number coupure, so successive passes stop the run after its first
            // step, its second, and so on up to the last.
            ItemArchive::setApresEtape([&] {
                if (++compte == coupure)
                    throw Coupure{};
            });
            bool coupe = false;
            {
                // The killed run's catalogue is never closed: what it kept aside is lost with it.
                auto *tue = new CatalogueStore;
                tue->ouvrir(ProgramFolder(s.dir.path()));
                // Built directly instead of through lancer(), which would use the Site's own
                // catalogue. The checks that follow read s.catalogue, a separate object opened on
                // the same folder, so they do not depend on what tue holds in memory.
                Synchroniser run(s.host, *tue, ProgramFolder(s.dir.path()));
                run.setHorloge([&] { return s.maintenant; });
                try {
                    run.synchroniser();
                } catch (const Coupure &) {
                    coupe = true;
                }
            }
            ItemArchive::setApresEtape({});
            // Confirms that the cut was reached. If the run ended before step coupure, the pass
            // would prove nothing about an interruption.
            QVERIFY2(coupe, qPrintable(QString::number(coupure)));
            // Right after the kill, every archived item's files are in its folder or its hidden one.
            for (const KeptItem &a : s.archivees("/k.xml")) {
                const QString nom = ItemArchive::nomArchive(a.identite);
                for (const QString &f : a.fichiers)
                    QVERIFY2(QFileInfo::exists(s.dossier("F") + "/archives/" + nom + u'/' + f) ||
                                 QFileInfo::exists(s.dossier("F") + "/archives/." + nom + u'/' + f),
                             qPrintable(QStringLiteral("coupure %1 : %2").arg(coupure).arg(f)));
            }
            QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
            verifierAccord(s, "F", "/k.xml");
            QCOMPARE(s.archivees("/k.xml").size(), archiveesReference.size());
            QTRY_VERIFY(!QFileInfo::exists(s.chemin("mesrss/.corbeille")) ||
                        QDir(s.chemin("mesrss/.corbeille")).isEmpty());
            // Compares paths and contents across the feed's whole folder, index page included, so
            // a stray file or a line out of place fails as surely as a missing archive.
            QCOMPARE(fichiers(s.dossier("F")), reference);
        }
    }

    // A feed replacing its 20 items every hour for 72 hours keeps them all, within its days.
    void rotationKeepsEveryItem() {
        Site s(server);
        s.ajouter("R", "/r.xml", 30, 0, 0);
        for (int heure = 0; heure < 72; ++heure) {
            QByteArray items;
            for (int i = 0; i < 20; ++i) {
                // Each hour gets 20 new numbers: hour 0 has 0 to 19, hour 70 has 1400 to 1419 and
                // hour 71 has 1420 to 1439. No item is ever repeated, so each run archives the
                // whole previous batch.
                const QByteArray id = QByteArray::number(heure * 20 + i);
                items += "<item><title>Dépêche " + id + "</title><guid>d" + id +
                         "</guid><description>Texte " + id + "</description></item>";
            }
            server.setBody("/r.xml", rss("R", items));
            s.maintenant = kDebut.addSecs(qint64(heure) * 3600);
            QCOMPARE(s.lancer(), Synchroniser::Fin::Normale);
        }
        const QList<KeptItem> rows = s.catalogue->lireArticles(server.url("/r.xml").toString());
        QCOMPARE(rows.size(), 72 * 20);
        QCOMPARE(s.archivees("/r.xml").size(), 71 * 20);
        const QStringList index = s.index("R");
        QSet<QString> titres;
        for (const QString &ligne : index.filter(QStringLiteral("Dépêche ")))
            titres.insert(ligne.section(u'"', 0, 0));
        QCOMPARE(titres.size(), 72 * 20);
        // Newest first after the current items.
        const qsizetype entete = index.indexOf(sitepages::ligneArticlesPrecedents());
        // The last batch, from 1420 on, is current, so the newest archived batch is that of hour
        // 70. Within a batch the feed's order is kept, which puts 1400 first.
        QVERIFY2(index.at(entete + 1).startsWith(QStringLiteral("<hr />Dépêche 1400\"")),
                 qPrintable(index.at(entete + 1)));
        QVERIFY(index.at(entete + 1).contains(QStringLiteral("vu le 5 mars 2026")));
        // The line before the closing one is the oldest archived item, from hour 0.
        QVERIFY(index.at(index.size() - 2).contains(QStringLiteral("vu le 2 mars 2026")));
    }
};

// The tests need no window, so a main without a GUI application is enough. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestArchives)
#include "tst_archives.moc"
