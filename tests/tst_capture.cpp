/*
 * Runs whole synchronisations against a local HTTP server and checks what they leave in the feed's
 * folder: numbered pages, the index and the enclosures. Each test prepares the server's replies,
 * then calls lancer, which publishes the feed, registers it again and returns once the run has
 * ended; the results are then read with lire or straight from the folder. The program folder is
 * shared by the tests while each test has its own server, so the exact folder listings hold only
 * if nothing remains from the run before.
 */
#include "catalogue/CatalogueStore.h"
#include "program/ProgramFolder.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestProgramFolder.h"
#include "sync/Synchroniser.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Item pages and enclosures fetched by a run from a local server.
class TestCapture : public QObject {
    Q_OBJECT

    TestProgramFolder m_programme;

    // A page of the site without its byte-order mark.
    QByteArray lire(const QString &relative) {
        // The three bytes skipped are the UTF-8 mark, so a page written without it would lose its
        // first three characters and fail the exact comparisons. A missing file gives a text of
        // its own, which can't be mistaken for an empty page.
        const QString path = m_programme.chemin(relative);
        return QFile::exists(path) ? contenu(path).mid(3) : QByteArray("<absent>");
    }

    // The items are wrapped in a channel served at /flux. debut and fin are the markers between
    // which a page is cut, both empty when the whole body is wanted; html is 1 for HTML pages and
    // 0 for text pages. The limit is handed to the host as text.
    Synchroniser::Fin lancer(TestHttpServer &server, const QByteArray &items, int html, const QString &debut,
                             const QString &fin, const QString &limit = "10") {
        server.setBody("/flux", "<rss><channel><title>F</title>" + items + "</channel></rss>");
        // The feed keeps the same name from test to test, but its address belongs to a server that
        // lives only as long as one test. Removing it first makes the new address and settings the
        // ones in force.
        m_programme.catalogue.retirerFlux("F");
        m_programme.inscrireFlux("F", server.url("/flux").toString(), FeedSettings{debut, fin, 1, 1, html});
        TestRunHost host(2000);
        host.limit = limit;
        host.entries = 1;
        return Synchroniser(host, m_programme.catalogue, m_programme.dossier()).synchroniser();
    }

    static QByteArray item(const QByteArray &title, const QByteArray &link,
                           const QByteArray &enclosure = {}) {
        // Values are pasted in without XML escaping, so callers pass text that is already valid
        // there. An apostrophe in the enclosure would close its attribute early. An empty link
        // gives an empty element, which the enclosure tests use for items without a page.
        QByteArray out = "<item><title>" + title + "</title><link>" + link + "</link>";
        // The type declared in the feed is audio/mpeg whatever the server sends, so a test that
        // depends on the type must set it in the server's reply.
        if (!enclosure.isEmpty())
            out += "<enclosure url='" + enclosure + "' type='audio/mpeg'/>";
        return out + "</item>";
    }

private slots:
    void htmlPageCutBetweenMarkers() {
        TestHttpServer server;
        server.setBody("/page",
                       "<html><head><title>t</title></head><body><div id='menu'>menu</div>"
                       "<div id='article'>Voir http://exemple.fr/a et https://exemple.fr/b</div>"
                       "<div id='footer'>pied</div></body></html>",
                       "text/html; charset=utf-8");
        QCOMPARE(lancer(server, item("Un", server.url("/page").toEncoded()), 1, "<div id='article'>",
                        "<div id='footer'>"),
                 Synchroniser::Fin::Normale);
        QCOMPARE(lire("mesrss/f/1.html"),
                 QByteArray("<div id='article'>Voir exemple.fr/a et https://exemple.fr/b</div>\r\n"));
        QVERIFY(lire("mesrss/f/index.html").contains("<hr /><a href='1.html'>Un</a>\""));
    }

    void textModeKeepsTheDisplayedText() {
        TestHttpServer server;
        server.setBody("/page",
                       "<html><body><script>var x = 1;</script><p>Bonjour   le</p><p>monde</p></body></html>",
                       "text/html; charset=utf-8");
        lancer(server, item("Un", server.url("/page").toEncoded()), 0, "", "");
        const QByteArray page = lire("mesrss/f/1.html");
        // The three spaces of the source come out as one. The checks look for fragments because
        // the separation between the two paragraphs is not part of what is tested.
        QVERIFY2(page.contains("Bonjour le"), page);
        QVERIFY(page.contains("monde"));
        QVERIFY(!page.contains("var x"));
        QVERIFY(!page.contains("<p>"));
    }

    void pageEmptyTwiceGivesNoPageAndTheRunGoesOn() {
        TestHttpServer server;
        TestHttpServer::Reply missing;
        missing.status = 404;
        server.setReply("/vide", missing);
        server.setBody("/page", "<html><body>deux</body></html>", "text/html");
        QCOMPARE(lancer(server,
                        item("Un", server.url("/vide").toEncoded()) +
                            item("Deux", server.url("/page").toEncoded()),
                        1, "", ""),
                 Synchroniser::Fin::Normale);
        // The failing page is asked for twice before it is given up. The second item still gets
        // 2.html, not 1.html: pages are numbered by the item's place in the feed, so a failure
        // doesn't shift the following names.
        QCOMPARE(server.hits("/vide"), 2);
        QCOMPARE(lire("mesrss/f/1.html"), QByteArray("<absent>"));
        QCOMPARE(lire("mesrss/f/2.html"), QByteArray("<body>deux</body>\r\n"));
    }

    void enclosuresWithinTheLimit() {
        TestHttpServer server;
        // Each file is 614,400 bytes and the limit passed below is "1". The first is kept; the
        // second, which would bring the total to 1,228,800, is not. The limit therefore bears on
        // the sum, and the sizes must be such that one file fits and two don't.
        server.setBody("/a/un.mp3", QByteArray(600 * 1024, 'a'), "audio/mpeg");
        server.setBody("/b/deux.mp3", QByteArray(600 * 1024, 'b'), "audio/mpeg");
        TestHttpServer::Reply missing;
        missing.status = 404;
        server.setReply("/c/absent.mp3", missing);
        QCOMPARE(lancer(server,
                        item("Un", "", server.url("/a/un.mp3").toEncoded()) +
                            item("Deux", "", server.url("/b/deux.mp3").toEncoded()),
                        1, "", "", "1"),
                 Synchroniser::Fin::Normale);
        QCOMPARE(QFileInfo(m_programme.chemin("mesrss/f/un.mp3")).size(), 600 * 1024);
        QVERIFY(!QFile::exists(m_programme.chemin("mesrss/f/deux.mp3")));
        // Nothing of the removed download is left, under any name.
        QCOMPARE(QDir(m_programme.chemin("mesrss/f")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({"index.html", "un.mp3"}));
        const QByteArray index = lire("mesrss/f/index.html");
        // Without a link the title stands as plain text. The index names both enclosures,
        // including deux.mp3, which is not on the disk.
        QVERIFY(index.contains("<hr />Un\"<br /><a href='un.mp3'>un.mp3</a>"));
        QVERIFY(index.contains("<hr />Deux\"<br /><a href='deux.mp3'>deux.mp3</a>"));
    }

    void failedDownloadIsStillLinkedAndBadNamesWriteNothing() {
        TestHttpServer server;
        TestHttpServer::Reply missing;
        missing.status = 404;
        server.setReply("/c/absent.mp3", missing);
        // Two addresses whose last part is no plain file name: one is "..", the other uses
        // backslashes as separators to climb folders. The feed's addresses are assembled by hand
        // below, so that these characters reach it exactly as written.
        server.setBody("/x/..", "evasion", "audio/mpeg");
        server.setBody("/x/a\\..\\..\\evade.mp3", "evasion", "audio/mpeg");
        QCOMPARE(
            lancer(
                server,
                item("Un", "", server.url("/c/absent.mp3").toEncoded()) +
                    item("Deux", "", "http://127.0.0.1:" + QByteArray::number(server.port()) + "/x/..") +
                    item("Trois", "",
                         "http://127.0.0.1:" + QByteArray::number(server.port()) + "/x/a\\..\\..\\evade.mp3"),
                1, "", ""),
            Synchroniser::Fin::Normale);
        QVERIFY(lire("mesrss/f/index.html").contains("<a href='absent.mp3'>absent.mp3</a>"));
        // The ".." address is refused from its name alone, before any request is made.
        QCOMPARE(server.hits("/x/.."), 0);
        QCOMPARE(QDir(m_programme.chemin("mesrss/f")).entryList(QDir::Files), QStringList({"index.html"}));
        QVERIFY(!QFile::exists(m_programme.chemin("evade.mp3")));
    }

    // Whatever item carries it, an enclosure named like a page of the feed's folder leaves every page as the
    // run wrote it, and is kept, byte for byte, under a name that no page has.
    void enclosureNeverTakesAPageName_data() {
        QTest::addColumn<QByteArray>("chemin"); // of the enclosure on the server
        QTest::addColumn<int>("porteur");       // the item that carries it
        QTest::addColumn<QString>("nomStocke");
        // The suffix is added after the whole name, so index.html becomes index.html.txt. The rows
        // vary the carrier because the page at risk may belong to an earlier item, the same item
        // or a later one: comparing only with the pages of items already handled would miss 2.html
        // carried by item 1.
        QTest::newRow("index page, first item") << QByteArray("/e/index.html") << 1 << "index.html.txt";
        QTest::newRow("index page, last item") << QByteArray("/e/index.html") << 2 << "index.html.txt";
        QTest::newRow("its own item's page") << QByteArray("/e/1.html") << 1 << "1.html.txt";
        QTest::newRow("an earlier item's page") << QByteArray("/e/1.html") << 2 << "1.html.txt";
        QTest::newRow("a later item's page") << QByteArray("/e/2.html") << 1 << "2.html.txt";
        // 2.HTML and 2.html are two files on a case-sensitive file system but a single one
        // elsewhere, so the comparison with page names has to ignore case.
        QTest::newRow("a page's name in capitals") << QByteArray("/e/2.HTML") << 1 << "2.HTML.txt";
    }
    void enclosureNeverTakesAPageName() {
        QFETCH(QByteArray, chemin);
        QFETCH(int, porteur);
        QFETCH(QString, nomStocke);
        TestHttpServer server;
        server.setBody("/page1", "<html><body>page un</body></html>", "text/html");
        server.setBody("/page2", "<html><body>page deux</body></html>", "text/html");
        // Its content differs from both pages, so a page overwritten by the enclosure, or the
        // reverse, shows in the comparisons below.
        const QByteArray joint = "<html><body><script>alert('joint')</script></body></html>";
        server.setBody(chemin, joint, "text/html");
        const QByteArray enclosure = server.url(chemin).toEncoded();
        // porteur selects the item that receives the enclosure; the other gets an empty value, for
        // which item() writes no enclosure element.
        QCOMPARE(
            lancer(
                server,
                item("Un", server.url("/page1").toEncoded(), porteur == 1 ? enclosure : QByteArray()) +
                    item("Deux", server.url("/page2").toEncoded(), porteur == 2 ? enclosure : QByteArray()),
                1, "", ""),
            Synchroniser::Fin::Normale);

        QCOMPARE(lire("mesrss/f/1.html"), QByteArray("<body>page un</body>\r\n"));
        QCOMPARE(lire("mesrss/f/2.html"), QByteArray("<body>page deux</body>\r\n"));
        const QByteArray lien = "<br /><a href='" + nomStocke.toUtf8() + "'>" + nomStocke.toUtf8() + "</a>";
        const QByteArray lignes[] = {"<hr /><a href='1.html'>Un</a>\"", "<hr /><a href='2.html'>Deux</a>\""};
        // The index is compared whole, so a misplaced or repeated link fails as well. With porteur
        // at 1, the link follows the first title on the same line, before the line break, and the
        // second line ends right after its title.
        QCOMPARE(lire("mesrss/f/index.html"),
                 "<html><body>F<hr /><a href='../index.html'>Sommaire</a>\r\n" + lignes[0] +
                     (porteur == 1 ? lien : QByteArray()) + "\r\n" + lignes[1] +
                     (porteur == 2 ? lien : QByteArray()) +
                     "\r\n<hr /><a href='../index.html'>Sommaire</a></body></html>\r\n");
        const QString dossier = m_programme.chemin("mesrss/f");
        QCOMPARE(contenu(dossier + "/" + nomStocke), joint);
        QStringList attendus = {"1.html", "2.html", "index.html", nomStocke};
        // Sorted by the same case-sensitive order as the folder listing: 2.HTML.txt comes before
        // 2.html, since capitals precede small letters.
        attendus.sort();
        QCOMPARE(QDir(dossier).entryList(QDir::Files | QDir::Hidden, QDir::Name), attendus);
    }

    // An enclosure a browser would open as a document, by its name, its served type or, without a known
    // extension, its bytes, is kept byte for byte under its name followed by ".txt", and linked so; every
    // other file keeps its name.
    void enclosureThatWouldRunIsKeptAsText_data() {
        QTest::addColumn<QByteArray>("chemin");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<QString>("nomStocke");
        const QByteArray page = "<!DOCTYPE html><html><body><script>alert(1)</script></body></html>";
        const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' onload='alert(1)'/>";
        // The length is given because the literal contains zero bytes; without it the array would
        // end after the fourth byte.
        const QByteArray mp3("ID3\x04\x00\x00\x00\x00\x00\x00\xFF\xFB", 12);
        // The first rows settle the matter by the name, the next ones by the served type and the
        // last by the bytes. pochette.SVG is served as application/octet-stream, so only its name
        // can give it away, and lecture.php has only its served type.
        QTest::newRow("HTML by its name")
            << QByteArray("/e/lecture.html") << QByteArray("text/html") << page << "lecture.html.txt";
        QTest::newRow("SVG by its name, any case")
            << QByteArray("/e/pochette.SVG") << QByteArray("application/octet-stream") << svg
            << "pochette.SVG.txt";
        QTest::newRow("XML by its name") << QByteArray("/e/flux.xml") << QByteArray("text/plain")
                                         << QByteArray("<rss/>") << "flux.xml.txt";
        QTest::newRow("served as HTML under another name")
            << QByteArray("/e/lecture.php") << QByteArray("text/html; charset=utf-8") << page
            << "lecture.php.txt";
        QTest::newRow("served as SVG without extension")
            << QByteArray("/e/pochette") << QByteArray("image/svg+xml") << svg << "pochette.txt";
        // The line break placed before the markup means that the look at the bytes has to pass
        // over leading blanks.
        QTest::newRow("markup without extension or type")
            << QByteArray("/e/lecture") << QByteArray("application/octet-stream") << "\r\n" + page
            << "lecture.txt";

        // From here on the stored name equals the original. An enclosure without extension also
        // keeps its name when neither its type nor its bytes point to a document, as "episode"
        // does.
        QTest::newRow("audio") << QByteArray("/e/show.mp3") << QByteArray("audio/mpeg") << mp3 << "show.mp3";
        QTest::newRow("audio without extension")
            << QByteArray("/e/episode") << QByteArray("audio/mpeg") << mp3 << "episode";
        QTest::newRow("raster image") << QByteArray("/e/photo.jpg") << QByteArray("image/jpeg")
                                      << QByteArray("\xFF\xD8\xFF\xE0 JFIF") << "photo.jpg";
        QTest::newRow("PDF") << QByteArray("/e/guide.pdf") << QByteArray("application/pdf")
                             << QByteArray("%PDF-1.7\n<< /Type /Catalog >>") << "guide.pdf";
        // The same page as in the HTML rows, but under a known harmless extension: its bytes don't
        // lead to a new name.
        QTest::newRow("text with markup inside")
            << QByteArray("/e/notes.txt") << QByteArray("text/plain") << page << "notes.txt";
    }
    void enclosureThatWouldRunIsKeptAsText() {
        QFETCH(QByteArray, chemin);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, octets);
        QFETCH(QString, nomStocke);
        TestHttpServer server;
        server.setBody(chemin, octets, type);
        // Drops the leading "/e/", so every path in the data table must start with those three
        // characters: "/e/show.mp3" gives "show.mp3".
        const QString nom = QString::fromUtf8(chemin.mid(3));
        // Switches on the category's information messages before the run, since the message
        // expected below can't be matched if it is filtered out.
        QLoggingCategory::setFilterRules("quillet.sync.info=true");
        // An announced message that never comes makes QtTest fail the test, so a change of name
        // has to be logged, with both names. They are escaped because their dots would otherwise
        // match any character.
        if (nomStocke != nom)
            QTest::ignoreMessage(QtInfoMsg,
                                 QRegularExpression("^Fichier joint .*" + QRegularExpression::escape(nom) +
                                                    " gardé sous « " + QRegularExpression::escape(nomStocke) +
                                                    " » : "));
        // The result is kept aside and compared only after the filter rules are reset: a failed
        // QCOMPARE leaves the function at once and would let the rules reach the following tests.
        const Synchroniser::Fin fin =
            lancer(server, item("Un", "", server.url(chemin).toEncoded()), 1, "", "");
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(fin, Synchroniser::Fin::Normale);

        const QString dossier = m_programme.chemin("mesrss/f");
        QCOMPARE(contenu(dossier + "/" + nomStocke), octets);
        QStringList attendus = {"index.html", nomStocke};
        attendus.sort();
        QCOMPARE(QDir(dossier).entryList(QDir::Files | QDir::Hidden, QDir::Name), attendus);
        QVERIFY(lire("mesrss/f/index.html")
                    .contains("<hr />Un\"<br /><a href='" + nomStocke.toUtf8() + "'>" + nomStocke.toUtf8() +
                              "</a>"));
    }

    void hostileFeedAndPagesLeaveNoActiveContent_data() {
        QTest::addColumn<int>("html");
        QTest::newRow("HTML pages") << 1;
        QTest::newRow("text pages") << 0;
    }
    void hostileFeedAndPagesLeaveNoActiveContent() {
        QFETCH(int, html);
        TestHttpServer server;
        // Besides the live script, the frame and the click handler, the page holds an escaped
        // script inside pre. It must stay text: a conversion that decoded the entities without
        // encoding them again would turn it into a real tag.
        server.setBody(
            "/page",
            "<html><body><p onclick='vol()'>texte</p><script>vol()</script>"
            "<pre>&lt;script&gt;vol()&lt;/script&gt;</pre><iframe src='http://x'></iframe></body></html>",
            "text/html");
        // Once the XML is decoded, the title holds a real b element with an event attribute. The
        // enclosure's address contains apostrophes, and index links are written between
        // apostrophes: pasted as it is, "x' onclick='vol().mp3" would close the href and add a
        // handler to the link. Its own attribute uses double quotes so that the XML stays valid.
        const QByteArray items = "<item><title>R&amp;D &lt;b onmouseover='vol()'>news&lt;/b></title>"
                                 "<description><![CDATA[<img src=x onerror=vol()><a "
                                 "href='javascript:vol()'>lien</a>]]></description>"
                                 "<link>" +
                                 server.url("/page").toEncoded() +
                                 "</link>"
                                 "<enclosure url=\"http://127.0.0.1:" +
                                 QByteArray::number(server.port()) +
                                 "/a/x' onclick='vol().mp3\"/>"
                                 "</item>";
        QCOMPARE(lancer(server, items, html, "", ""), Synchroniser::Fin::Normale);
        const QDir folder(m_programme.chemin("mesrss/f"));
        // Goes through every file listed rather than a fixed set of names, so a page added later
        // is checked too. Lowering the case first lets the plain searches below catch any spelling
        // of the tags.
        for (const QString &name : folder.entryList(QDir::Files)) {
            const QByteArray page = lire("mesrss/f/" + name).toLower();
            for (const char *active : {"<script", "javascript:", "<iframe"})
                QVERIFY2(!page.contains(active), qPrintable(name + ": " + page));
            // No event attribute inside a tag; the same words as text are harmless.
            QVERIFY2(!QString::fromUtf8(page).contains(QRegularExpression("<[^>]*\\son[a-z]+\\s*=")),
                     qPrintable(name + ": " + page));
        }
        // Cleaning must not go too far: the b element stays without its attribute, and the words
        // of the title and of the page remain.
        QVERIFY(lire("mesrss/f/index.html").contains("R&D <b>news</b>"));
        QVERIFY(lire("mesrss/f/1.html").contains("texte"));
    }
};

QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
