/*
 * Runs whole synchronisations in a throw-away program folder against a local HTTP server, then
 * compares what they leave behind with exact expectations. A test registers its feeds in the
 * catalogue through Dossier, sets replies on the server, and calls lancer, which builds a new run
 * on the same host and catalogue. The results are then read from three places: the pages under
 * mesrss, the texts recorded by the host's panels and message boxes, and the feed text stored in
 * the catalogue. Because folder and catalogue outlive a run, a second lancer on the same Dossier
 * shows what the run does with feeds it already has. Item pages come from a function instead of a
 * real capture, so their size and content are chosen by the test.
 */
#include "catalogue/CatalogueStore.h"
#include "platform/io/Error.h"
#include "platform/io/ProfileString.h"
#include "program/ProgramFolder.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestProgramFolder.h"
#include "sync/DocumentLoader.h"
#include "sync/FileDownloader.h"
#include "sync/PageCapture.h"
#include "sync/Synchroniser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The UTF-8 byte order mark. The pages checked to the byte start with it, so expected texts have
// to be built on it.
const QByteArray kBom = "\xEF\xBB\xBF";

QByteArray rss(const QByteArray &title, const QByteArray &items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>" + title +
           "</title><link>http://exemple.fr/</link>" + items + "</channel></rss>";
}

// A null title or description leaves its element out, whereas an empty but non-null one would
// write an empty element. The default arguments are null, so item("Un") has no description at all
// and item(QByteArray(), QByteArray()) is a bare item.
QByteArray item(const QByteArray &title, const QByteArray &description = {}, const QByteArray &extra = {}) {
    QByteArray out = "<item>";
    if (!title.isNull())
        out += "<title>" + title + "</title>";
    if (!description.isNull())
        out += "<description>" + description + "</description>";
    return out + extra + "</item>";
}

QByteArray lire(const QString &path) {
    return contenu(path, "<absent>");
}

// Item pages from a table instead of the network.
class CaptureFixe : public PageCapture {
public:
    // The function receives the link as the run hands it over; the integer argument of capturer is
    // ignored, so no waiting is simulated.
    explicit CaptureFixe(std::function<QString(const QString &)> page) : m_page(std::move(page)) {}
    QString capturer(const QString &lien, int) override { return m_page(lien); }

private:
    std::function<QString(const QString &)> m_page;
};

} // namespace

class TestSynchroniser : public QObject {
    Q_OBJECT

    // A program folder with its catalogue, and the run's host.
    struct Dossier : TestProgramFolder {
        // Replaced at the end of each lancer, so it holds nothing from earlier runs.
        QList<FeedFailure> nonObtenus; // of the last run

        Dossier() : TestProgramFolder(2000) {}
        void ajouter(const QString &nom, const QString &url, int web = 0, int html = 0,
                     const QString &debut = {}, const QString &fin = {}) {
            // The braces fill FeedSettings by position, so a change in the order of its fields has
            // to be followed here. The fourth value stays 0 for every feed these tests add.
            inscrireFlux(nom, url, FeedSettings{debut, fin, web, 0, html});
        }
        // Each call makes a new Synchroniser, but host and catalogue are kept. Stored feed texts
        // and recorded panel texts therefore carry over to the next call, and a test that compares
        // only the second run's panels has to clear them first. Without a capture the run keeps
        // its own.
        Synchroniser::Fin lancer(std::unique_ptr<PageCapture> capture = nullptr) {
            Synchroniser run(host, catalogue, dossier());
            if (capture)
                run.setPageCapture(std::move(capture));
            const Synchroniser::Fin fin = run.synchroniser();
            nonObtenus = run.fluxNonObtenus();
            return fin;
        }
    };

private slots:
    // The expected sizes are written with a decimal comma, as in "3,00 Ko", so the locale is fixed
    // here instead of depending on the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }

    void emptyCatalogue() {
        Dossier d;
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QCOMPARE(lire(d.chemin("mesrss/index.html")),
                 kBom + "<html><body>SOMMAIRE<hr />\r\n</body></html>\r\n");
        // panels is indexed from 0 and keeps the successive texts, while panel(n) counts from 1
        // and gives a single text: panels[1] here and panel(2) elsewhere are the same panel. With
        // no feed the counter goes from "0/0" straight to the empty text.
        QCOMPARE(d.host.panels[1], QStringList({"0/0", ""}));
        QVERIFY(d.host.panel(1).startsWith("Synchro terminé à : "));
        QString buffer;
        profile::GetPrivateProfileString("PARAM", "SYNCHRO", "", buffer, 255, d.chemin("param.ini"));
        QVERIFY(d.host.panel(1).endsWith(buffer));
        // This check matters because endsWith accepts an empty string: without it the previous
        // line would pass even if SYNCHRO had not been written to param.ini.
        QVERIFY(!buffer.isEmpty());
    }

    // Covers the mapping from names to folders ("Le Journal" gives lejournal, "Radio 2" gives
    // radio2) and the form of an item line. A description follows a br with its escaped markup
    // decoded, so &lt;b> comes out as a real tag; an item without description, like "Deux", gets
    // no br.
    void summaryAndIndexPagesToTheByte() {
        TestHttpServer server;
        server.setBody("/journal", rss("Le Journal", item("Un", "&lt;b>premier&lt;/b>") + item("Deux")));
        server.setBody("/radio", rss("Radio 2", ""));
        Dossier d;
        d.ajouter("Le Journal", server.url("/journal").toString(), 0, 1);
        d.ajouter("Radio 2", server.url("/radio").toString(), 0, 1);
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QCOMPARE(lire(d.chemin("mesrss/index.html")),
                 kBom + "<html><body>SOMMAIRE<hr />\r\n"
                        "<a href='lejournal/index.html'>Le Journal</a><hr />\r\n"
                        "<a href='radio2/index.html'>Radio 2</a><hr />\r\n"
                        "</body></html>\r\n");
        QCOMPARE(lire(d.chemin("mesrss/lejournal/index.html")),
                 kBom + "<html><body>Le Journal<hr /><a href='../index.html'>Sommaire</a>\r\n"
                        "<hr />Un\"<br /><b>premier</b>\r\n"
                        "<hr />Deux\"\r\n"
                        "<hr /><a href='../index.html'>Sommaire</a></body></html>\r\n");
        // The counter starts at 0, moves once for each feed and is emptied at the end of the run.
        QCOMPARE(d.host.panels[1], QStringList({"0/2", "1/2", "2/2", ""}));
        QVERIFY(d.host.panels[0].contains("Le Journal -> Deux"));
        QVERIFY(d.host.panel(3).endsWith(",00 Ko"));
        QVERIFY(d.contenu(server.url("/journal").toString()).contains("premier"));
    }

    // With html at 0 the index gets an outer HTML and BODY pair. The closing pair comes before the
    // last line, so the final link to the summary stands after it; the expected text fixes that
    // order to the byte.
    void textModeWrapsIndexBeforeItsLastLine() {
        TestHttpServer server;
        server.setBody("/f", rss("F", item("Un")));
        Dossier d;
        d.ajouter("F", server.url("/f").toString(), 0, 0);
        d.lancer();
        QCOMPARE(
            lire(d.chemin("mesrss/f/index.html")),
            kBom + "<HTML><BODY>\r\n<html><body>F<hr /><a href='../index.html'>Sommaire</a>\r\n<hr />Un\"\r\n"
                   "</BODY></HTML>\r\n<hr /><a href='../index.html'>Sommaire</a></body></html>\r\n");
    }

    // The served body is 3186 bytes, a little over 3 Ko, and the panel shows "3,00 Ko": the figure
    // is cut to whole Ko before its two decimals are written.
    void unchangedFeedIsNotRewrittenButCounted() {
        TestHttpServer server;
        server.setBody("/f", rss("F", item("Un", QByteArray(3000, 'x'))));
        Dossier d;
        d.ajouter("F", server.url("/f").toString(), 0, 1);
        d.lancer();
        // Mark the page: an unchanged feed must leave it as it is.
        QFile page(d.chemin("mesrss/f/index.html"));
        QVERIFY(page.open(QIODevice::Append));
        page.write("marque");
        page.close();
        // Clears what the first run recorded, so that the size compared below comes from the
        // second run alone.
        d.host.panels = {};
        d.lancer();
        QVERIFY(lire(d.chemin("mesrss/f/index.html")).endsWith("marque"));
        QCOMPARE(d.host.panels[2], QStringList({"3,00 Ko"}));
        // Leaving the page alone does not mean skipping the download: the feed is requested in
        // both runs, and its size counts in both.
        QCOMPARE(server.hits("/f"), 2);
    }

    void itemsFoundWherever_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("lines"); // the item lines of the index page
        QTest::newRow("items beside the channel")
            << QByteArray("<rdf><channel><title>x</title></channel><item><title>A</title></item>"
                          "<item><title>B</title></item></rdf>")
            << QByteArray("<hr />A\"\r\n<hr />B\"\r\n");
        QTest::newRow("entries of a feed without a namespace, read as Atom's")
            << QByteArray("<feed><title>x</title><entry><title>A</title></entry></feed>")
            << QByteArray("<hr />A\"\r\n");
        // The element name item is matched in any case, but title and description only in lower
        // case. The second item therefore loses its Title "B" and keeps its description, which
        // gives an empty title followed by "d".
        QTest::newRow("item in any case, children in lower case only")
            << rss("x",
                   "<ITEM><title>A</title></ITEM><Item><Title>B</Title><description>d</description></Item>")
            << QByteArray("<hr />A\"\r\n<hr />\"<br />d\r\n");
        // The second item is empty. Its line must be empty too, not filled with the "A" and "da"
        // of the item before it.
        QTest::newRow("an item without title after one with a title")
            << rss("x", item("A", "da") + item(QByteArray(), QByteArray()))
            << QByteArray("<hr />A\"<br />da\r\n<hr />\"\r\n");
        // Of the two unprefixed titles the later one, "B", replaces "A". The dc:title between them
        // does not count, even though its local name is the same.
        QTest::newRow("last child of a name counts, prefixed names passed over")
            << rss("x",
                   "<item><title>A</title><dc:title xmlns:dc='urn:dc'>C</dc:title><title>B</title></item>")
            << QByteArray("<hr />B\"\r\n");
    }
    void itemsFoundWherever() {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, lines);
        TestHttpServer server;
        server.setBody("/f", document);
        Dossier d;
        d.ajouter("F", server.url("/f").toString(), 0, 1);
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QCOMPARE(lire(d.chemin("mesrss/f/index.html")),
                 kBom + "<html><body>F<hr /><a href='../index.html'>Sommaire</a>\r\n" + lines +
                     "<hr /><a href='../index.html'>Sommaire</a></body></html>\r\n");
        // Whatever its shape, a document that gave an index page must also have been stored in the
        // catalogue.
        QVERIFY(!d.contenu(server.url("/f").toString()).isEmpty());
    }

    // The number of a page is the item's position in the feed, not a count of pages written. "B"
    // has no link, so 2.html does not exist and "C" still gets 3.html, which its index line has to
    // point to.
    void itemPagesAreNumberedWithGaps() {
        TestHttpServer server;
        server.setBody("/f", rss("F", item("A", {}, "<link>http://p/1</link>") + item("B") +
                                          item("C", {}, "<link>http://p/3</link>")));
        Dossier d;
        d.ajouter("F", server.url("/f").toString(), 1, 1, "<div>", "</div>");
        d.lancer(std::make_unique<CaptureFixe>(
            [](const QString &lien) { return "<p>avant<div>page " + lien + "</div>après</p>"; }));
        QCOMPARE(lire(d.chemin("mesrss/f/1.html")), kBom + "<div>page p/1\r\n");
        QVERIFY(!QFile::exists(d.chemin("mesrss/f/2.html")));
        QCOMPARE(lire(d.chemin("mesrss/f/3.html")), kBom + "<div>page p/3\r\n");
        QVERIFY(lire(d.chemin("mesrss/f/index.html")).contains("<hr /><a href='3.html'>C</a>\"\r\n"));
    }

    // The limit is 1 Mo, 1,048,576 bytes, and a captured page is 307,200 characters. Feed a writes
    // three, 921,600 in all, and stays below; the first page of b brings the total to 1,228,800.
    // So a is complete, b stops after 1.html, and c is not begun.
    void limitReachedDuringSecondOfThreeFeeds() {
        TestHttpServer server;
        for (const QByteArray path : {"/a", "/b", "/c"})
            server.setBody(path, rss(path.mid(1), item("1", {}, "<link>http://p/1</link>") +
                                                      item("2", {}, "<link>http://p/2</link>") +
                                                      item("3", {}, "<link>http://p/3</link>")));
        Dossier d;
        d.host.limit = "1";
        for (const QString name : {"a", "b", "c"})
            d.ajouter(name, server.url("/" + name).toString(), 1, 0);
        // Each captured page is about 300 Ko: the second feed passes 1 Mo on its first item.
        d.lancer(std::make_unique<CaptureFixe>([](const QString &) { return QString(300 * 1024, u'x'); }));
        // The counter stops at "2/3": the feed during which the limit was passed is still counted,
        // the one after it is not.
        QCOMPARE(d.host.panels[1], QStringList({"0/3", "1/3", "2/3", ""}));
        QVERIFY(QFile::exists(d.chemin("mesrss/a/3.html")));
        QVERIFY(QFile::exists(d.chemin("mesrss/b/1.html")));
        QVERIFY(!QFile::exists(d.chemin("mesrss/b/2.html")));
        QVERIFY(!QDir(d.chemin("mesrss/c")).exists());
        // The feed cut short by the limit still has its text stored, while the one that was not
        // begun leaves no text, no folder and no summary line.
        QVERIFY(!d.contenu(server.url("/b").toString()).isEmpty());
        QVERIFY(d.contenu(server.url("/c").toString()).isEmpty());
        QVERIFY(!lire(d.chemin("mesrss/index.html")).contains("c/index.html"));
    }

    void unreachableFeedKeepsItsPages_data() {
        QTest::addColumn<TestHttpServer::Reply>("second");
        TestHttpServer::Reply notFound;
        notFound.status = 404;
        TestHttpServer::Reply hang;
        hang.hang = true;
        TestHttpServer::Reply broken;
        broken.body = "<rss><channel>";
        QTest::newRow("404") << notFound;
        QTest::newRow("time limit") << hang;
        QTest::newRow("does not parse") << broken;
    }
    // The first run succeeds and sets the reference; the second gets the failing reply for the
    // same address. Index page and stored text must be identical afterwards, and the rewritten
    // summary must still link to the feed, as its old pages remain readable.
    void unreachableFeedKeepsItsPages() {
        QFETCH(TestHttpServer::Reply, second);
        TestHttpServer server;
        server.setBody("/f", rss("F", item("Un")));
        Dossier d;
        // Shortens the wait for a reply to 300 ms, so the row whose server hangs ends quickly.
        d.host.timer1.setInterval(300);
        d.ajouter("F", server.url("/f").toString(), 0, 1);
        d.lancer();
        const QByteArray index = lire(d.chemin("mesrss/f/index.html"));
        const QString stored = d.contenu(server.url("/f").toString());
        server.setReply("/f", second);
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QCOMPARE(lire(d.chemin("mesrss/f/index.html")), index);
        QCOMPARE(d.contenu(server.url("/f").toString()), stored);
        QVERIFY(lire(d.chemin("mesrss/index.html")).contains("<a href='f/index.html'>F</a><hr />"));
    }

    void feedNotHadIsReportedWithItsReason_data() {
        QTest::addColumn<TestHttpServer::Reply>("reponse");
        QTest::addColumn<QString>("raison");
        TestHttpServer::Reply notFound;
        notFound.status = 404;
        TestHttpServer::Reply hang;
        hang.hang = true;
        TestHttpServer::Reply broken;
        // The closing tag that does not match is on the third line, which is the line number the
        // reported reason has to carry.
        broken.body = "<rss>\n<channel>\n<title>F</titre>";
        QTest::newRow("HTTP status") << notFound << "erreur HTTP 404";
        QTest::newRow("time limit") << hang << "pas de réponse dans le temps imparti";
        QTest::newRow("parse error with its line") << broken << "ligne 3";
    }
    void feedNotHadIsReportedWithItsReason() {
        QFETCH(TestHttpServer::Reply, reponse);
        QFETCH(QString, raison);
        TestHttpServer server;
        server.setBody("/a", rss("A", item("Un")));
        server.setReply("/f", reponse);
        Dossier d;
        d.host.timer1.setInterval(300);
        d.ajouter("A", server.url("/a").toString());
        d.ajouter("F", server.url("/f").toString());
        // The expected warning has to be announced before the run. QTest also fails the test if
        // the message does not come, so this checks the log as well as silencing it. The reason is
        // escaped because it goes into a regular expression.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Flux « F » .* gardé tel quel : .*" +
                                                              QRegularExpression::escape(raison)));
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        // Feed A succeeds in the same run, so a list of exactly one entry shows that only the
        // failing feed is reported.
        QCOMPARE(d.nonObtenus.size(), 1);
        QCOMPARE(d.nonObtenus[0].nom, QString("F"));
        QCOMPARE(d.nonObtenus[0].adresse, server.url("/f").toString());
        QVERIFY2(d.nonObtenus[0].raison.contains(raison), qPrintable(d.nonObtenus[0].raison));
    }

    // An address that cannot even be requested is treated differently from a feed that fails to
    // arrive: the run stops with a message box instead of going on. The summary is left as it was
    // at that moment, with A's link, without C's and without its closing tags, and param.ini is
    // not written.
    void immediateFailureEndsWithMessageBox() {
        TestHttpServer server;
        server.setBody("/a", rss("A", ""));
        server.setBody("/c", rss("C", ""));
        Dossier d;
        d.ajouter("A", server.url("/a").toString());
        d.ajouter("B l'autre", "gopher://nulle/part");
        d.ajouter("C", server.url("/c").toString());
        QCOMPARE(d.lancer(), Synchroniser::Fin::EchecImmediat);
        QCOMPARE(d.host.messages.size(), 1);
        // The host records a message as its title and its text joined by a bar.
        QVERIFY(d.host.messages[0].startsWith(
            "ERREUR SUR B l'autre|Le doc gopher://nulle/part n'est pas au format "
            "XML pour la raison suivante: \r\n"));
        const QByteArray summary = lire(d.chemin("mesrss/index.html"));
        QVERIFY(summary.contains("a/index.html"));
        QVERIFY(!summary.contains("c/index.html"));
        QVERIFY(!summary.contains("</body></html>"));
        QVERIFY(!QFile::exists(d.chemin("param.ini")));
    }

    void errorAfterRebuildStartsEndsTheRun() {
        TestHttpServer server;
        server.setBody("/f", rss("F", item("Un")));
        Dossier d;
        d.ajouter("F", server.url("/f").toString(), 0, 1);
        // A file where the feed's folder should be: the folder cannot be made, the first page write fails.
        QDir().mkpath(d.chemin("mesrss"));
        QFile blocker(d.chemin("mesrss/f"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(d.lancer(), Synchroniser::Fin::Erreur);
        QVERIFY(!d.host.panel(1).isEmpty());
        QVERIFY(!d.host.panel(1).startsWith("Synchro"));
        // The feed's text is not stored when its pages could not be written, so the catalogue does
        // not record a rebuild that failed.
        QVERIFY(d.contenu(server.url("/f").toString()).isEmpty());
        QVERIFY(!QFile::exists(d.chemin("param.ini")));
    }

    // A name made of blanks gives no folder name, and a path built from it would be mesrss itself.
    // The neighbouring folder must survive, and the only file directly in mesrss must be the
    // summary, with no item pages beside it.
    void feedWithoutFolderNameTouchesNothing() {
        TestHttpServer server;
        server.setBody("/f", rss("x", item("Un")));
        Dossier d;
        d.ajouter("   ", server.url("/f").toString(), 0, 1);
        QDir().mkpath(d.chemin("mesrss/autre"));
        QFile other(d.chemin("mesrss/autre/index.html"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QVERIFY(QFile::exists(d.chemin("mesrss/autre/index.html")));
        QCOMPARE(QDir(d.chemin("mesrss")).entryList(QDir::Files), QStringList({"index.html"}));
    }

    // The removal goes through a second store opened on the same folder, while the run is handling
    // events. B must still be fetched and written although its row has gone, so the run may not
    // depend on reading the catalogue again between feeds.
    void runKeepsItsPassWhenTheCatalogueChanges() {
        TestHttpServer server;
        server.setBody("/a", rss("A", item("Un")));
        server.setBody("/b", rss("B", item("Un")));
        Dossier d;
        d.ajouter("A", server.url("/a").toString(), 0, 1);
        d.ajouter("B", server.url("/b").toString(), 0, 1);
        CatalogueStore other;
        other.ouvrir(ProgramFolder(d.dir.path()));
        // Once the run has taken its first feed, every row goes, as a removal from the window would do.
        d.host.onEvents = [&] {
            if (server.hits("/a") == 0)
                return;
            other.retirerFlux("A");
            other.retirerFlux("B");
        };
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QVERIFY2(QFile::exists(d.chemin("mesrss/b/index.html")), qPrintable(d.host.panel(1)));
    }

    // The flag is raised from the event callback once the counter shows "1/2". The run must notice
    // it before taking B, and still end as Normale, since stopping on request is not an error.
    void stopFlagEndsBeforeTheNextFeed() {
        TestHttpServer server;
        server.setBody("/a", rss("A", ""));
        server.setBody("/b", rss("B", ""));
        Dossier d;
        d.ajouter("A", server.url("/a").toString());
        d.ajouter("B", server.url("/b").toString());
        d.host.onEvents = [&] {
            if (d.host.panel(2) == "1/2")
                d.host.quit = true;
        };
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QVERIFY(!lire(d.chemin("mesrss/index.html")).contains("b/index.html"));
    }

    void unreadableLimitDoesNotStart_data() {
        QTest::addColumn<QString>("limit");
        QTest::newRow("letters") << "dix";
        // Made of digits only, yet refused: the value also has to lie within the range the run
        // accepts.
        QTest::newRow("too large") << "40000";
        QTest::newRow("empty") << "";
    }
    void unreadableLimitDoesNotStart() {
        QFETCH(QString, limit);
        Dossier d;
        d.host.limit = limit;
        QCOMPARE(d.lancer(), Synchroniser::Fin::LimiteIllisible);
        QVERIFY(d.host.panel(1).contains("limite"));
        // The limit is checked before anything is written, so an existing summary would not be
        // lost to a run that cannot start.
        QVERIFY(!QFile::exists(d.chemin("mesrss/index.html")));
    }

    // Zero is a readable limit, unlike the values in the test above: the run starts and ends
    // normally, but without sending a single request.
    void limitOfZeroTakesNoFeed() {
        TestHttpServer server;
        server.setBody("/a", rss("A", ""));
        Dossier d;
        d.host.limit = "0";
        d.ajouter("A", server.url("/a").toString());
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QCOMPARE(server.hits("/a"), 0);
    }

    // At midnight the time is left out, and milliseconds are dropped before that is decided. So
    // 00:00:00.400 still counts as midnight, and 23:59:59.999 stays at 23:59:59 instead of
    // rounding up to the next day.
    void dateText_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("text");
        QTest::newRow("afternoon") << QDateTime(QDate(2026, 12, 15), QTime(14, 5, 9))
                                   << "15/12/2026 14:05:09";
        QTest::newRow("midnight") << QDateTime(QDate(2026, 12, 15), QTime(0, 0)) << "15/12/2026";
        QTest::newRow("midnight and 400 ms")
            << QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0, 400)) << "15/12/2026";
        QTest::newRow("last millisecond of the day")
            << QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59, 999)) << "15/12/2026 23:59:59";
        QTest::newRow("a second after")
            << QDateTime(QDate(2026, 1, 2), QTime(0, 0, 1)) << "02/01/2026 00:00:01";
    }
    void dateText() {
        QFETCH(QDateTime, moment);
        QFETCH(QString, text);
        QCOMPARE(Synchroniser::dateHeure(moment), text);
    }
};

// Runs the tests on a QCoreApplication, without a display. The moc file is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestSynchroniser)
#include "tst_synchroniser.moc"
