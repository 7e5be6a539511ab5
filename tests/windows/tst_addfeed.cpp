/*
 * Tests the adding of a feed: an address answered at a prompt is loaded, the feed's name is read
 * from the document's channel title, and one row with default settings replaces the earlier rows
 * of that address. A test puts its answer into the recorded dialogs before the add asks for it,
 * then reads back the messages, the local server's hit counts and the catalogue rows. Two tests go
 * through the main window's buttons, the others call ajouterFlux directly. Three start an add
 * while a synchronisation is waiting on the server, to show that neither disturbs the other.
 */
#include "catalogue/AddFeed.h"
#include "catalogue/CatalogueStore.h"
#include "program/ProgramFolder.h"
#include "support/TestDialogs.h"
#include "support/TestHttpServer.h"
#include "support/TestProgramFolder.h"
#include "sync/Synchroniser.h"
#include "windows/MainWindowFixture.h"
#include "windows/StatusBar.h"
#include "windows/frmMain.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// The argument is pasted in as it stands, so callers pass well-formed XML, with special characters
// already escaped.
QByteArray rss(const QByteArray &channel) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\">" + channel + "</rss>";
}

// The item carries a title of its own, "Un". A test that expects the channel's title therefore
// also shows that an item's title isn't taken for the feed's name.
QByteArray canal(const QByteArray &title) {
    return "<channel><title>" + title +
           "</title><link>http://exemple.fr/</link><item><title>Un</title></item>"
           "</channel>";
}

} // namespace

// Each test builds its own folder, catalogue and server, so rows and hit counts start from
// nothing. The process environment is the one thing the tests share, and cleanup() restores it.
class TestAddFeed : public QObject {
    Q_OBJECT

    // A program folder with its catalogue, the prompts answered by the test, a host without a window and a
    // local server.
    struct Dossier : TestProgramFolder {
        TestDialogs dialogues;
        // Receives the address as answered, even when the add is then refused or fails.
        QString sUrlCourante;

        Dossier() : TestProgramFolder(2000) {}
        // Replaces the queued answers with this one and runs the add to its end, waiting included.
        // The result is true when the feed's row was written.
        bool ajouter(const QString &answer) {
            dialogues.answers = {answer};
            return ajouterFlux(catalogue, dialogues, host, nullptr, &sUrlCourante);
        }
    };

    // Expects the row of a freshly added feed: the text columns hold empty strings, while
    // NBITEM_RSS is NULL. A failing QCOMPARE returns from this helper only, so the calling test is
    // marked as failed but carries on with its next line.
    static void verifierDefauts(const FeedRecord &flux, const QString &nom, const QString &url) {
        QCOMPARE(flux.NOM_RSS, nom);
        QCOMPARE(flux.URL_RSS, url);
        QCOMPARE(flux.CONTENU_RSS, QVariant(QString()));
        QCOMPARE(flux.RAMENERWEB_RSS, 1);
        QCOMPARE(flux.DEBUT_RSS, QVariant(QString()));
        QCOMPARE(flux.FIN_RSS, QVariant(QString()));
        QCOMPARE(flux.RAMENERMP3_RSS, 0);
        QCOMPARE(flux.RAMENERHTML_RSS, 0);
        QVERIFY(flux.NBITEM_RSS.isNull());
    }

private slots:
    // Qt Test runs this after each test function and each data row, even a failed one. Without it
    // the value set by the page-wait test would stay in the process and change how later tests
    // fetch.
    void cleanup() { qunsetenv("QUILLET_FETCH_AHEAD"); }

    void answersThatChangeNothing_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Cancel or empty") << "";
        QTest::newRow("untouched default") << "http://";
        QTest::newRow("default in capitals") << "HTTP://";
        QTest::newRow("default in mixed case") << "hTtP://";
    }
    void answersThatChangeNothing() {
        QFETCH(QString, answer);
        Dossier d;
        QVERIFY(!d.ajouter(answer));
        QCOMPARE(d.dialogues.prompts.size(), 1);
        QCOMPARE(d.dialogues.prompts[0].title, QString("Adresse du flux rss:"));
        QCOMPARE(d.dialogues.prompts[0].text, QString("|http://"));
        QCOMPARE(d.sUrlCourante, answer);
        QVERIFY(d.dialogues.messages.isEmpty());
        QVERIFY(d.catalogue.lireFlux().isEmpty());
        // The timer that bounds the load has to be at rest once the add returns. Tests below check
        // the same after a success, a failed load and a timeout.
        QVERIFY(!d.host.timer1.isActive());
    }

    void feedAddedWithItsNameAndDefaults_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("nom");
        QTest::newRow("channel title") << rss(canal("Le Journal")) << "Le Journal";
        QTest::newRow("title with a quote") << rss(canal("l'actualité")) << "l'actualité";
        QTest::newRow("title element in capitals")
            << rss("<channel><TITLE>Majuscules</TITLE></channel>") << "Majuscules";
        // The channel's only title is dc:title. Matching on the local name alone would give
        // "Préfixé"; the expected name is empty, and the feed is added all the same.
        QTest::newRow("prefixed title not taken")
            << rss("<channel xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Préfixé</dc:title>"
                   "</channel>")
            << "";
        QTest::newRow("two channels: the last title wins")
            << rss(canal("Premier") + canal("Second")) << "Second";
        QTest::newRow("channel without title")
            << rss("<channel><link>http://exemple.fr/</link></channel>") << "";
        // Any root element will do for the add to succeed, as long as the document parses. The
        // title of carnet lies outside a channel, so the name stays empty.
        QTest::newRow("XML document that is not a feed")
            << QByteArray("<?xml version=\"1.0\"?><carnet><title>Pas un flux</title></carnet>") << "";
    }
    void feedAddedWithItsNameAndDefaults() {
        QFETCH(QByteArray, body);
        QFETCH(QString, nom);
        Dossier d;
        d.server.setBody("/f", body);
        const QString url = d.url("/f");
        QVERIFY(d.ajouter(url));
        QVERIFY(d.dialogues.messages.isEmpty());
        const QList<FeedRecord> rows = d.catalogue.lireFlux();
        QCOMPARE(rows.size(), 1);
        verifierDefauts(rows[0], nom, url);
        QCOMPARE(d.sUrlCourante, url);
        QVERIFY(!d.host.timer1.isActive());
        // Adding writes to the catalogue alone; the feed's folder under mesrss appears when a run
        // brings the feed in.
        QVERIFY(!QDir(d.dir.path()).exists("mesrss"));
    }

    void addressWithAQuoteStoredAsTyped() {
        Dossier d;
        // A handler is used because the address carries a query string: it gives the same feed
        // whatever the request asks for.
        d.server.setHandler([](const TestHttpServer::Request &) {
            return TestHttpServer::Reply{200, rss(canal("Cité")), {{"Content-Type", "text/xml"}}};
        });
        const QString typed = d.url("/f") + "?t=l'actu";
        QVERIFY(d.ajouter(typed));
        QCOMPARE(d.server.requests().size(), 1);
        const QList<FeedRecord> rows = d.catalogue.lireFlux();
        QCOMPARE(rows.size(), 1);
        // The quote would end a string literal in SQL put together by hand. Reading the row back
        // with the address exactly as typed shows that it was neither cut short nor altered.
        verifierDefauts(rows[0], "Cité", typed);
    }

    // Only the whole answer is compared with the default: with a blank in front it is loaded, and fails
    // there.
    void defaultWithABlankInFrontGoesOnToTheLoad() {
        Dossier d;
        QVERIFY(!d.ajouter(" http://"));
        QCOMPARE(d.dialogues.messages.size(), 1);
        QCOMPARE(d.dialogues.messages[0].title, QString("ERREUR"));
        QVERIFY(d.dialogues.messages[0].text.startsWith("Le doc  http:// n'est pas au format XML"));
        QVERIFY(d.catalogue.lireFlux().isEmpty());
    }

    void addressAlreadyPresentReplacesItsRow() {
        Dossier d;
        d.server.setBody("/f", rss(canal("Nouveau nom")));
        const QString url = d.url("/f");
        // Two rows of the address, as another program may have left them.
        FeedRecord ancien = ligneRss("Ancien", url, QString("<rss/>"));
        // Values unlike the defaults, so that a setting carried over from an old row would make
        // verifierDefauts fail.
        ancien.DEBUT_RSS = QString("<div>");
        ancien.FIN_RSS = QString("</div>");
        ancien.RAMENERMP3_RSS = 1;
        ancien.RAMENERHTML_RSS = 1;
        ancien.NBITEM_RSS = 7;
        d.ecrireLigne(ancien);
        ancien.DEBUT_RSS = QString("d");
        ancien.FIN_RSS = QString("f");
        ancien.NBITEM_RSS = QVariant();
        d.ecrireLigne(ancien);
        d.inscrireFlux("Autre", "http://ailleurs/", FeedSettings{"d", "f", 0, 1, 1}, "x");
        QVERIFY(QDir(d.dir.path()).mkpath("mesrss/ancien"));

        QVERIFY(d.ajouter(url));
        const QList<FeedRecord> rows = d.catalogue.lireFlux();
        // Three rows before the add, two after: both rows of the address went and one came in. The
        // new row stands last, which is why "Autre", written third, is now at index 0.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].NOM_RSS, QString("Autre"));
        QCOMPARE(rows[0].CONTENU_RSS, QVariant(QString("x")));
        verifierDefauts(rows[1], "Nouveau nom", url);
        // Replacing a row leaves the folders on disk alone, even one named after the old feed.
        QVERIFY(QDir(d.dir.path()).exists("mesrss/ancien"));
    }

    // Two kinds of failure are told apart by their message. An answer from the server that yields
    // no XML document is reported as empty, whereas an address that can't be loaded at all gives
    // the reason for it.
    void documentThatCannotBeHad_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("suffix"); // after "Le doc <address>"
        QTest::newRow("answer that is not XML") << "html"
                                                << " est vide.";
        QTest::newRow("empty answer") << "empty"
                                      << " est vide.";
        QTest::newRow("HTTP error") << "404"
                                    << " est vide.";
        QTest::newRow("unknown scheme fails at once")
            << "ftp"
            << " n'est pas au format XML pour la raison suivante: \r\n"
               "Le protocole « ftp » n'est pas pris en charge.";
        QTest::newRow("missing local file fails at once")
            << "file"
            << " n'est pas au format XML pour la raison suivante: \r\nLe fichier est introuvable.";
    }
    void documentThatCannotBeHad() {
        QFETCH(QString, kind);
        QFETCH(QString, suffix);
        Dossier d;
        d.server.setBody("/html", "pas du XML, <p>ni une page</p>", "text/html");
        d.server.setBody("/empty", "");
        // The kinds html, empty and 404 double as paths on the local server. Nothing is registered
        // for /404, so that request ends in the HTTP error the row is named after.
        QString address = kind == "ftp"    ? QStringLiteral("ftp://exemple.fr/flux.xml")
                          : kind == "file" ? d.chemin("absent.xml")
                                           : d.url("/" + kind.toLatin1());
        QVERIFY(!d.ajouter(address));
        QCOMPARE(d.dialogues.messages.size(), 1);
        QCOMPARE(d.dialogues.messages[0].title, QString("ERREUR"));
        QCOMPARE(d.dialogues.messages[0].text, "Le doc " + address + suffix);
        QVERIFY(d.catalogue.lireFlux().isEmpty());
        QVERIFY(!d.host.timer1.isActive());
    }

    void timer1EndsTheWait() {
        Dossier d;
        // Shortens the wait so that the test ends quickly. The timeout then gives the same message
        // as an empty answer.
        d.host.timer1.setInterval(200);
        d.server.setReply("/lent", TestHttpServer::Reply{200, {}, {}, 0, true});
        QVERIFY(!d.ajouter(d.url("/lent")));
        QCOMPARE(d.dialogues.messages.size(), 1);
        QVERIFY(d.dialogues.messages[0].text.endsWith(" est vide."));
        QVERIFY(!d.host.timer1.isActive());
    }

    void waitKeepsEventsFlowingAndDoesNotStopOnQuit() {
        Dossier d;
        d.server.setReply("/f", TestHttpServer::Reply{200, rss(canal("Lent")), {}, 300, false});
        // Set before the add starts: a pending quit must not cut the wait short, so the feed is
        // still expected in the catalogue.
        d.host.quit = true;
        bool tick = false;
        // Fires after 20 ms, well before the delayed reply. Nothing after the add runs the event
        // loop, so tick can only become true if the wait itself lets events through.
        QTimer::singleShot(20, [&tick] { tick = true; });
        QVERIFY(d.ajouter(d.url("/f")));
        QVERIFY(tick);
        QCOMPARE(d.catalogue.lireFlux().value(0).NOM_RSS, QString("Lent"));
        QVERIFY(!d.host.timer1.isActive());
    }

    void failingInsertLeavesTheOldRow() {
        Dossier d;
        d.server.setBody("/f", rss(canal("Nouveau")));
        const QString url = d.url("/f");
        d.inscrireFlux("Ancien", url, FeedSettings{"d", "f", 0, 1, 1}, "c");
        // The trigger makes SQLite refuse the insert after the old row may already have been
        // deleted. The row can only survive if both steps succeed or fail together.
        d.executerSql(
            "CREATE TRIGGER refus BEFORE INSERT ON RSS BEGIN SELECT RAISE(ABORT, 'insertion refusée'); END");
        QVERIFY(!d.ajouter(url));
        QCOMPARE(d.dialogues.messages.size(), 1);
        QCOMPARE(d.dialogues.messages[0].title, QString("ERREUR"));
        QVERIFY(d.dialogues.messages[0].text.startsWith("Le flux " + url + " n'a pas pu être ajouté."));
        QVERIFY(d.dialogues.messages[0].text.contains("insertion refusée"));
        const QList<FeedRecord> rows = d.catalogue.lireFlux();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].NOM_RSS, QString("Ancien"));
        // The old row kept its settings too: an add would have written 0 here.
        QCOMPARE(rows[0].RAMENERMP3_RSS, 1);
    }

    void closedCatalogueIsReported() {
        Dossier d;
        d.server.setBody("/f", rss(canal("F")));
        d.catalogue.fermer();
        QVERIFY(!d.ajouter(d.url("/f")));
        QCOMPARE(d.dialogues.messages.size(), 1);
        QCOMPARE(d.dialogues.messages[0].title, QString("ERREUR"));
    }

    // A run waiting on its first feed lets an add run in between; the run goes on with the feeds it read.
    void addDuringARunLeavesTheRunsPassIntact() {
        Dossier d;
        d.server.setReply("/a", TestHttpServer::Reply{200, rss(canal("A")), {}, 200, false});
        d.server.setBody("/b", rss(canal("B")));
        // Slower than /a, so the run's own reply arrives while the add is still waiting for its
        // document.
        d.server.setReply("/c", TestHttpServer::Reply{200, rss(canal("C")), {}, 400, false});
        d.inscrireFlux("A", d.url("/a"), FeedSettings{"", "", 0, 0, 1});
        d.inscrireFlux("B", d.url("/b"), FeedSettings{"", "", 0, 0, 1});
        bool added = false;
        d.host.onEvents = [&] {
            // Waits until the run has asked for /a, so that it has already read its list of feeds.
            // The flag is raised before the add, so an event point reached inside the add's own
            // wait doesn't start a second one.
            if (added || d.server.hits("/a") == 0)
                return;
            added = true;
            d.dialogues.answers = {d.url("/c")};
            QVERIFY(ajouterFlux(d.catalogue, d.dialogues, d.host));
        };
        QCOMPARE(Synchroniser(d.host, d.catalogue, d.dossier()).synchroniser(), Synchroniser::Fin::Normale);
        QVERIFY(added);
        QVERIFY(d.dialogues.messages.isEmpty());
        QCOMPARE(d.server.hits("/b"), 1);
        QCOMPARE(d.server.hits("/c"), 1); // by the add only
        QVERIFY(QFile::exists(d.chemin("mesrss/a/index.html")));
        QVERIFY(QFile::exists(d.chemin("mesrss/b/index.html")));
        QVERIFY(!QDir(d.dir.path()).exists("mesrss/c"));
        const QList<FeedRecord> rows = d.catalogue.lireFlux();
        QCOMPARE(rows.size(), 3);
        QVERIFY(!rows[0].CONTENU_RSS.toString().isEmpty());
        QVERIFY(!rows[1].CONTENU_RSS.toString().isEmpty());
        // The third row still has its defaults, with empty content: the run stored nothing for a
        // feed it hadn't taken.
        verifierDefauts(rows[2], "C", d.url("/c"));
    }

    // An add made while the run waits for an item's page: the pictures of that page are still read against
    // the page's own address, not the address the add was typed with.
    void addDuringAPageWaitLeavesThePagesPictures_data() {
        QTest::addColumn<bool>("anticiper");
        QTest::newRow("fetching ahead") << true;
        QTest::newRow("without fetching ahead") << false;
    }
    void addDuringAPageWaitLeavesThePagesPictures() {
        QFETCH(bool, anticiper);
        // Set before the run is built, so that the whole run works in one mode.
        qputenv("QUILLET_FETCH_AHEAD", anticiper ? "1" : "0");
        Dossier d;
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p');
        d.server.setReply("/articles/page.html",
                          TestHttpServer::Reply{200,
                                                "<html><body><img src=\"img/p.png\"></body></html>",
                                                {{"Content-Type", "text/html"}},
                                                300,
                                                false});
        d.server.setBody("/articles/img/p.png", png, "image/png");
        d.server.setBody("/autre/img/p.png", png, "image/png");
        d.server.setBody("/autre/flux.xml", rss(canal("Autre")));
        d.server.setBody("/f", rss("<channel><title>F</title><item><title>Un</title><link>" +
                                   d.url("/articles/page.html").toUtf8() + "</link></item></channel>"));
        d.inscrireFlux("F", d.url("/f"), FeedSettings{"", "", 1, 0, 1, 1});
        bool added = false;
        // The run's first event point once it has begun the feed's folder is in the wait for its page.
        d.host.onEvents = [&] {
            if (added || !QFile::exists(d.chemin("mesrss/f/index.html")))
                return;
            added = true;
            // Shows that the request counted at the end comes from the add made here and from
            // nothing earlier.
            QCOMPARE(d.server.hits("/autre/flux.xml"), 0);
            d.dialogues.answers = {d.url("/autre/flux.xml")};
            QVERIFY(ajouterFlux(d.catalogue, d.dialogues, d.host));
        };
        QCOMPARE(Synchroniser(d.host, d.catalogue, d.dossier()).synchroniser(), Synchroniser::Fin::Normale);
        QVERIFY(added);
        QCOMPARE(d.server.hits("/autre/flux.xml"), 1);
        QVERIFY(QFile::exists(d.chemin("mesrss/f/1.html")));
        QVERIFY(d.server.hits("/articles/img/p.png") >= 1);
        QCOMPARE(d.server.hits("/autre/img/p.png"), 0);
        QCOMPARE(QDir(d.chemin("mesrss/f/images")).entryList(QDir::Files).size(), 1);
    }

    // The window's add at an event point of the window's own run: the add reloads the list, closing and
    // reopening the catalogue the run reads and stores into; the run goes on with the feeds it took, and the
    // new feed is in the catalogue and the list, for the next run.
    void windowAddDuringItsRunReopensTheCatalogueUnderIt() {
        MainWindowFixture f;
        TestHttpServer server;
        server.setReply("/a", TestHttpServer::Reply{200, rss(canal("A")), {}, 200, false});
        server.setBody("/b", rss(canal("B")));
        server.setReply("/c", TestHttpServer::Reply{200, rss(canal("C")), {}, 400, false});
        // The rows are written before Form_Load, which has to find them when it fills the list.
        inscrireFlux(f.dir.path(), "A", server.url("/a").toString(), FeedSettings{"", "", 0, 0, 1});
        inscrireFlux(f.dir.path(), "B", server.url("/b").toString(), FeedSettings{"", "", 0, 0, 1});
        QVERIFY(f.window->Form_Load());
        f.dialogues->answers = {server.url("/c").toString()};
        bool added = false;
        QTimer clic;
        // The click on CmdRafraichir returns only when the run is over, so the add has to come
        // from a timer that fires in the run's own waits. It polls every 5 ms until /a has been
        // requested.
        connect(&clic, &QTimer::timeout, this, [&] {
            if (added || server.hits("/a") == 0)
                return;
            added = true;
            f.window->CmdAjout->click();
        });
        clic.start(5);
        f.window->CmdRafraichir->click();
        clic.stop();

        QVERIFY(added);
        QVERIFY(f.dialogues->messages.isEmpty());
        QVERIFY2(f.window->StatusBar1->textePanneau(1).startsWith("Synchro terminé à : "),
                 qPrintable(f.window->StatusBar1->textePanneau(1)));
        QVERIFY(f.window->CmdRafraichir->isEnabled());
        QCOMPARE(server.hits("/b"), 1);
        QCOMPARE(server.hits("/c"), 1); // by the add only
        const QDir site(QDir(f.dir.path()).filePath("mesrss"));
        QVERIFY(site.exists("a/index.html"));
        QVERIFY(site.exists("b/index.html"));
        QVERIFY(!site.exists("c"));
        QCOMPARE(f.window->LstRSS->count(), 3);
        const QList<FeedRecord> rows = f.window->catalogue().lireFlux();
        QCOMPARE(rows.size(), 3);
        // The content of A and B was stored although the catalogue had been closed and reopened in
        // mid-run, so the results went into the reopened catalogue and weren't lost.
        QVERIFY(rows[0].CONTENU_RSS.toString().contains("<title>A</title>"));
        QVERIFY(rows[1].CONTENU_RSS.toString().contains("<title>B</title>"));
        verifierDefauts(rows[2], "C", server.url("/c").toString());
    }

    void windowAddsReloadsTheListAndFocusesRefresh() {
        QTemporaryDir dir;
        TestHttpServer server;
        server.setBody("/f", rss(canal("Le Journal")));
        frmMain window(ProgramFolder(dir.path()));
        auto owned = std::make_unique<TestDialogs>();
        TestDialogs *dialogues = owned.get();
        window.setDialogues(std::move(owned));
        window.setTerminer([] {});
        QVERIFY(window.Form_Load());
        dialogues->answers = {server.url("/f").toString()};
        window.CmdAjout->click();
        QCOMPARE(window.LstRSS->count(), 1);
        QCOMPARE(window.LstRSS->item(0)->text(), QString("Le Journal"));
        QCOMPARE(window.focusWidget(), window.CmdRafraichir);
        QVERIFY(!window.Timer1->isActive());
        QCOMPARE(window.sUrlCourante, server.url("/f").toString());

        // A message leaves the list as it was.
        window.CmdDel->setFocus();
        dialogues->answers = {server.url("/absent").toString()};
        window.CmdAjout->click();
        QCOMPARE(dialogues->messages.size(), 1);
        QCOMPARE(window.LstRSS->count(), 1);
        QCOMPARE(window.focusWidget(), window.CmdDel);
        QCOMPARE(window.sUrlCourante, server.url("/absent").toString());
    }
};

// The tests create widgets, so they need the QApplication that this macro sets up when Qt Widgets
// is in use. The moc file is included because the Q_OBJECT class is declared in a source file, not
// a header.
QTEST_MAIN(TestAddFeed)
#include "tst_addfeed.moc"
