/*
 * Runs the Synchroniser against local servers with scripted replies and checks the site it writes,
 * the texts in its panels and the requests the servers saw, with and without fetching ahead. A
 * test usually scripts its servers, registers feeds in a Dossier, calls lancer() or
 * lancerJointsEnAvance(), then reads folder, catalogue and request counts; conditionalDocument
 * drives XmlDocument alone. The order of events is set by reply delays and by replies that never
 * come, so a delay often carries the meaning of a test. The environment variable and the servers'
 * overall counts outlive a single test, and are reset where they matter.
 */
#include "catalogue/CatalogueStore.h"
#include "catalogue/Fingerprint.h"
#include "platform/io/PerHostNetworkManager.h"
#include "platform/io/XmlDocument.h"
#include "program/ProgramFolder.h"
#include "support/HostileServer.h"
#include "support/TestFeeds.h"
#include "support/TestHttpServer.h"
#include "support/TestProgramFolder.h"
#include "sync/NetworkFileDownloader.h"
#include "sync/Synchroniser.h"
#include "sync/ahead/BrowserPageCapture.h"
#include "sync/ahead/FetchAhead.h"
#include "sync/ahead/FetchAheadDocumentLoader.h"
#include "sync/ahead/FetchAheadFileDownloader.h"
#include "sync/ahead/NetworkSeams.h"

#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Every file under a folder, by relative path, with its bytes.
QMap<QString, QByteArray> contenuDuDossier(const QString &root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // Keys are relative to the root, so maps taken from two different temporary folders can be
        // compared with each other.
        files.insert(QDir(root).relativeFilePath(path), file.readAll());
    }
    return files;
}

// Builds a scripted reply in one expression; delayMs is the wait in milliseconds that the tests
// use to order one answer after another.
TestHttpServer::Reply reponse(int status, const QByteArray &body = {},
                              QList<QPair<QByteArray, QByteArray>> headers = {}, int delayMs = 0) {
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers = std::move(headers);
    reply.delayMs = delayMs;
    return reply;
}

} // namespace

class TestFetchAhead : public QObject {
    Q_OBJECT

    // A program folder with its catalogue, its run host and the network seams under test.
    struct Dossier : TestProgramFolder {
        Dossier() : TestProgramFolder(3000) {}
        // The arguments come as web, html, mp3, but FeedSettings takes mp3 before html. A call
        // ending in 1, 1, 0 therefore sets web and html to 1 and mp3 to 0; swapping two of these
        // integers would compile without complaint.
        void ajouter(const QString &nom, const QString &url, int web = 0, int html = 0, int mp3 = 0,
                     const QString &debut = {}, const QString &fin = {}) {
            inscrireFlux(nom, url, FeedSettings{debut, fin, web, mp3, html});
        }
        // anticiper false: the seams without fetching ahead, one request at a time when the run asks for it.
        Synchroniser::Fin lancer(bool anticiper = true) {
            // Declared before the run, so it is destroyed after it: the loader, the capture and
            // the downloader handed to the run are all built on a pointer to this manager.
            QNetworkAccessManager network;
            Synchroniser run(host, catalogue, dossier());
            if (anticiper) {
                // Only the loader and the capture are taken from these seams. The downloader is
                // left behind and the plain one below is installed in both modes, so enclosures
                // are fetched ahead only through lancerJointsEnAvance().
                NetworkSeams seams = seamsReseau(host, &network, dossier());
                run.setDocumentLoader(std::move(seams.loader));
                run.setPageCapture(std::move(seams.capture));
            } else {
                run.setDocumentLoader(
                    std::make_unique<FetchAheadDocumentLoader>(&network, nullptr, dossier()));
                run.setPageCapture(std::make_unique<BrowserPageCapture>(host, &network));
            }
            run.setFileDownloader(std::make_unique<NetworkFileDownloader>(&network));
            return run.synchroniser();
        }
        // The run with every seam fetching ahead, enclosures included, under a watchdog: a wait inside the
        // run that never ends aborts the test program with a message instead of holding it until ctest's
        // timeout.
        Synchroniser::Fin lancerJointsEnAvance() {
            PerHostNetworkManager network;
            Synchroniser run(host, catalogue, dossier());
            NetworkSeams seams = seamsReseau(host, &network, dossier());
            run.setDocumentLoader(std::move(seams.loader));
            run.setPageCapture(std::move(seams.capture));
            run.setFileDownloader(std::move(seams.downloader));
            // The timer fires only while events are processed, so it catches a wait that runs an
            // event loop, not a busy loop. Being local, it is gone when the run returns and cannot
            // abort a later test.
            QTimer garde;
            garde.setSingleShot(true);
            QObject::connect(&garde, &QTimer::timeout, [] { qFatal("The run has not ended within 30 s"); });
            garde.start(30000);
            return run.synchroniser();
        }
    };

    // A feed that answers with its validators, and 304 to a request that carries them.
    static void fluxAvecValidateurs(TestHttpServer &server, const QByteArray &path, const QByteArray &body,
                                    const QByteArray &etag, const QByteArray &modifie) {
        // The lambda keeps its own copies of the arguments, so they need not outlive the call.
        // Calling this again on the same server swaps the handler, which is how tests change the
        // feed's text while keeping its validators.
        server.setHandler([=](const TestHttpServer::Request &request) {
            if (request.path != path)
                return reponse(404);
            // The emptiness check matters: looking up a missing header gives an empty value, which
            // would equal an empty etag, and a plain request would then get a 304. The date below
            // is guarded for the same reason.
            const bool memeEtag = !etag.isEmpty() && request.headers.value("if-none-match") == etag;
            const bool memeDate = !modifie.isEmpty() && request.headers.value("if-modified-since") == modifie;
            QList<QPair<QByteArray, QByteArray>> headers;
            if (!etag.isEmpty())
                headers.append({"ETag", etag});
            if (!modifie.isEmpty())
                headers.append({"Last-Modified", modifie});
            // One matching validator is enough for a 304, even when the feed has both. The 304
            // repeats the validators but carries no body, so a run that needed the text would get
            // nothing from it.
            if (memeEtag || memeDate)
                return reponse(304, {}, headers);
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/rss+xml")));
            return reponse(200, body, headers);
        });
    }

    // Looks for the names in lower case, as every header lookup in these tests does.
    static bool conditionnelle(const TestHttpServer::Request &request) {
        return request.headers.contains("if-none-match") || request.headers.contains("if-modified-since");
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }
    // Runs before each test and each data row, so the value set by
    // plainRequestWhenTheStoredTextIsNotTheValidatedOne does not leak into the tests that follow.
    void init() { qunsetenv("QUILLET_FETCH_AHEAD"); }

    // Builds the same five feeds twice, first without and then with fetching ahead, and compares
    // the two sites byte for byte and the panels text by text. The feeds mix slow, absent,
    // failing, repeated and differently encoded pages, a missing feed and a local file.
    void siteIsTheSameWithAndWithoutFetchingAhead() {
        TestHttpServer pages;
        TestHttpServer autre;
        // A page that fails on its first request in each run and answers on the second.
        QHash<QByteArray, int> essais;
        pages.setHandler([&essais](const TestHttpServer::Request &request) {
            // The count rises only for this path, since && stops at the first false test. In one
            // pass the first request makes it 1 and gets 500, the second makes it 2 and gets the
            // page.
            if (request.path == "/capricieuse" && ++essais[request.path] == 1)
                return reponse(500);
            if (request.path == "/capricieuse")
                return reponse(200, "<html><body><div id='a'>enfin</div></body></html>",
                               {{"Content-Type", "text/html"}});
            return reponse(404);
        });
        pages.setReply("/lente", reponse(200, "<html><body><div id='a'>lente</div><p>pied</p></body></html>",
                                         {{"Content-Type", "text/html; charset=utf-8"}}, 150));
        // The bytes e9 74 e9 are "été" in ISO-8859-1. The kept page is expected to hold the same
        // word in UTF-8, c3 a9 74 c3 a9, so the charset of the header has to be honoured in both
        // modes.
        pages.setReply("/latin",
                       reponse(200, "<html><body><div id='a'>\xe9t\xe9</div><p>fin</p></body></html>",
                               {{"Content-Type", "text/html; charset=iso-8859-1"}}));
        pages.setReply(
            "/texte",
            reponse(200, "<html><body><p>Bonjour   le</p><script>x=1</script><p>monde</p></body></html>",
                    {{"Content-Type", "text/html"}}));
        pages.setBody("/son.mp3", QByteArray(3000, 's'), "audio/mpeg");
        const QByteArray p = pages.url("").toEncoded();
        // Pages are numbered by the place of their item, so "Capricieuse" gives pages/3.html and
        // "Latin" pages/4.html, which the checks at the end rely on. "/lente" is listed twice on
        // purpose, and the last item has no link.
        autre.setBody("/html",
                      rss("Pages", item("Lente", p + "/lente") + item("Absente", p + "/absente") +
                                       item("Capricieuse", p + "/capricieuse") + item("Latin", p + "/latin") +
                                       item("Lente encore", p + "/lente") + item("Sans lien")));
        autre.setBody("/texte", rss("Texte", item("Un", p + "/texte") + item("Deux", p + "/absente")));
        autre.setBody("/simple", rss("Simple", item("A", p + "/lente", p + "/son.mp3") + item("B")));
        TestHttpServer::Reply absent;
        absent.status = 404;
        autre.setReply("/disparu", absent);

        QList<QMap<QString, QByteArray>> sites;
        QList<std::array<QStringList, 3>> panneaux;
        // The mode without fetching ahead comes first, so index 0 of both lists is the reference
        // and index 1 the result under test.
        for (const bool anticiper : {false, true}) {
            // A new folder for each mode: the second one must not start from the catalogue and
            // pages left by the first.
            Dossier d;
            d.ajouter("Pages", autre.url("/html").toString(), 1, 1, 0, "<div id='a'>", "</div>");
            d.ajouter("Texte", autre.url("/texte").toString(), 1, 0);
            d.ajouter("Simple", autre.url("/simple").toString(), 0, 1, 1);
            d.ajouter("Disparu", autre.url("/disparu").toString(), 1, 1);
            d.ajouter("Local", QUrl::fromLocalFile(QUILLET_FIXTURES "/xml/feed.xml").toString(), 0, 1);
            // The second pass runs over a catalogue and a site that already exist, so the
            // comparison covers an update as well as a first run.
            for (int passe = 0; passe < 2; ++passe) {
                // Without this the count would go on from the pass before, and the page would
                // answer at once instead of failing first.
                essais.clear();
                QCOMPARE(d.lancer(anticiper), Synchroniser::Fin::Normale);
            }
            sites.append(contenuDuDossier(d.chemin("mesrss")));
            // The date and time of each run's end differ.
            d.host.panels[0].removeIf([](const QString &text) { return text.startsWith("Synchro terminé"); });
            // Each Dossier lives in its own temporary directory, so its path is replaced by a
            // fixed word before the panels are compared.
            for (QStringList &textes : d.host.panels)
                textes.replaceInStrings(d.dir.path(), "<dossier>");
            panneaux.append(d.host.panels);
        }
        // The names are compared first because value() returns empty bytes for an absent file: the
        // loop below alone would take a missing file for an empty one.
        QCOMPARE(sites[1].keys(), sites[0].keys());
        for (auto it = sites[0].cbegin(); it != sites[0].cend(); ++it)
            QCOMPARE(sites[1].value(it.key()), it.value());
        // Two sites that failed in the same way would also be equal. These three checks make sure
        // the retried page, the converted page and the enclosure really arrived.
        QVERIFY(sites[0].value("pages/3.html").contains("enfin"));
        QVERIFY(sites[0].value("pages/4.html").contains("\xc3\xa9t\xc3\xa9"));
        QVERIFY(sites[0].contains("simple/son.mp3"));
        for (int n = 0; n < 3; ++n)
            QCOMPARE(panneaux[1][n], panneaux[0][n]);
    }

    // The rows cover an ETag alone, a date alone, and both with a weak ETag. An empty value means
    // that the server does not send that validator.
    void notModifiedLeavesTheFeedUntouched_data() {
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("modifie");
        QTest::newRow("ETag") << QByteArray("\"v1\"") << QByteArray();
        QTest::newRow("Last-Modified") << QByteArray() << QByteArray("Tue, 01 Apr 2025 08:00:00 GMT");
        QTest::newRow("les deux") << QByteArray("W/\"v1\"") << QByteArray("Tue, 01 Apr 2025 08:00:00 GMT");
    }

    // The first run stores the feed with its validators and the second must send them back
    // exactly. The server's text changes in between, so the stored text stays the same only if the
    // 304 was obtained and obeyed.
    void notModifiedLeavesTheFeedUntouched() {
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, modifie);
        TestHttpServer server;
        fluxAvecValidateurs(server, "/f", rss("F", item("Un") + item("Deux")), etag, modifie);
        Dossier d;
        const QString url = server.url("/f").toString();
        d.ajouter("F", url);
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        const QString stocke = d.contenu(url);
        QVERIFY(stocke.contains("Deux"));
        const QMap<QString, QByteArray> site = contenuDuDossier(d.chemin("mesrss"));
        // Nothing is stored at the first run, so there is no validator to send.
        QVERIFY(!conditionnelle(server.requests().last()));

        // The feed now answers another text to a plain request: only a 304 can leave it as it is.
        fluxAvecValidateurs(server, "/f", rss("F", item("Autre")), etag, modifie);
        QFile::remove(d.chemin("mesrss/f/index.html")); // an unchanged feed is not rewritten
        // Cleared so that the check on "F -> Un" below sees only what the second run wrote.
        d.host.panels = {};
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        const TestHttpServer::Request dernier = server.requests().last();
        // For a validator the row leaves empty, the header must be absent or empty, since a
        // missing header reads as an empty value.
        QCOMPARE(dernier.headers.value("if-none-match"), etag);
        QCOMPARE(dernier.headers.value("if-modified-since"), modifie);
        QCOMPARE(d.contenu(url), stocke);
        QVERIFY(!QFile::exists(d.chemin("mesrss/f/index.html")));
        QVERIFY(!d.host.panels[0].contains("F -> Un"));
        QCOMPARE(contenuDuDossier(d.chemin("mesrss")).value("index.html"), site.value("index.html"));
    }

    void plainRequestWhenTheStoredTextIsNotTheValidatedOne_data() {
        QTest::addColumn<QString>("contenu");
        QTest::addColumn<bool>("anticiper");
        QTest::newRow("vidé par les paramètres") << QString("") << true;
        QTest::newRow("vidé, sans anticipation") << QString("") << false;
        QTest::newRow("remplacé") << QString("<rss><channel><title>F</title></channel></rss>") << true;
    }

    // Changes the stored document behind the validators' back, then expects a request without
    // them. If they were sent, the server would answer 304 and the run would be left with the
    // emptied or foreign text.
    void plainRequestWhenTheStoredTextIsNotTheValidatedOne() {
        QFETCH(QString, contenu);
        QFETCH(bool, anticiper);
        // lancer() is called without an argument throughout this test, so the variable is the only
        // thing that carries the row's choice. It has to be set before the first run.
        qputenv("QUILLET_FETCH_AHEAD", anticiper ? "1" : "0");
        TestHttpServer server;
        fluxAvecValidateurs(server, "/f", rss("F", item("Un")), "\"v1\"", "Tue, 01 Apr 2025 08:00:00 GMT");
        Dossier d;
        const QString url = server.url("/f").toString();
        d.ajouter("F", url);
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        // The document emptied as the settings dialog does, or replaced as a run does.
        if (contenu.isEmpty()) {
            d.catalogue.enregistrerReglages("F", FeedSettings{"", "", 0, 0, 0});
        } else {
            d.catalogue.stockerDocument(url, contenu.toUtf8());
            d.catalogue.validerStockage();
        }
        // Removed so that its return proves that the second run rebuilt the page.
        QFile::remove(d.chemin("mesrss/f/index.html"));

        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QVERIFY(!conditionnelle(server.requests().last()));
        QVERIFY(QFile::exists(d.chemin("mesrss/f/index.html"))); // rebuilt from the whole answer
        QVERIFY(d.contenu(url).contains("Un"));
        // Stored again with its validators: the next request is conditional.
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QVERIFY(conditionnelle(server.requests().last()));
    }

    // A stored text large enough to be fingerprinted on the thread pool before the request leaves: the same
    // request and the same outcome as for a small one.
    void largeStoredDocumentIsAskedAsASmallOne_data() {
        QTest::addColumn<bool>("anticiper");
        QTest::addColumn<bool>("remplace");
        QTest::newRow("en avance") << true << false;
        QTest::newRow("sans anticipation") << false << false;
        QTest::newRow("remplacé, en avance") << true << true;
        QTest::newRow("remplacé, sans anticipation") << false << true;
    }
    // Each row makes two runs with the server's text changed in between. If the stored text is
    // untouched, the second request is conditional, gets 304 and leaves text and page alone; if it
    // was replaced, the request is plain, gets 200 and brings "Autre" and a new page.
    void largeStoredDocumentIsAskedAsASmallOne() {
        QFETCH(bool, anticiper);
        QFETCH(bool, remplace);
        // The filler alone is kEmpreinteAPart characters long, so the tags and the rest of the
        // feed push the stored text past that size, as the check on stocke confirms.
        const QByteArray grand =
            "<description>" + QByteArray(CatalogueStore::kEmpreinteAPart, 'x') + "</description>";
        TestHttpServer server;
        fluxAvecValidateurs(server, "/f", rss("F", grand + item("Un")), "\"v1\"", {});
        Dossier d;
        const QString url = server.url("/f").toString();
        d.ajouter("F", url);
        QCOMPARE(d.lancer(anticiper), Synchroniser::Fin::Normale);
        QVERIFY(!conditionnelle(server.requests().last()));
        if (remplace) {
            // The stored text now says "Ailleurs", which the server never sent, so its fingerprint
            // can no longer match the one kept with the validators.
            d.catalogue.stockerDocument(url, rss("F", grand + item("Ailleurs")));
            d.catalogue.validerStockage();
        }
        const QString stocke = d.contenu(url);
        QVERIFY(stocke.size() > CatalogueStore::kEmpreinteAPart);
        QFile::remove(d.chemin("mesrss/f/index.html"));

        fluxAvecValidateurs(server, "/f", rss("F", grand + item("Autre")), "\"v1\"", {});
        QCOMPARE(d.lancer(anticiper), Synchroniser::Fin::Normale);
        // One request for each run: working out the fingerprint first must not lead to a second
        // request for the same feed.
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(conditionnelle(server.requests().last()), !remplace);
        QCOMPARE(QFile::exists(d.chemin("mesrss/f/index.html")), remplace);
        if (remplace)
            QVERIFY(d.contenu(url).contains("Autre"));
        else
            QCOMPARE(d.contenu(url), stocke);
    }

    // Reads the database through a connection of its own, so the checks bear on what was really
    // written and not on what the catalogue object reports.
    void validatorsAreKeptPerAddressBesideTheCatalogue() {
        TestHttpServer server;
        fluxAvecValidateurs(server, "/f", rss("F", item("Un")), "\"v1\"", {});
        Dossier d;
        const QString url = server.url("/f").toString();
        d.ajouter("F", url);
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        {
            // The connection and the query live in this inner block because Qt requires both to be
            // gone before removeDatabase() is called on the connection's name.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "verification");
            db.setDatabaseName(d.chemin("rss.mdb"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec("SELECT URL_RSS, ETAG_RSS, EMPREINTE_RSS FROM VALIDATEURS_RSS"));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toString(), url);
            QCOMPARE(query.value(1).toString(), QString("\"v1\""));
            // The fingerprint is taken over the UTF-8 bytes of the stored text. Computing it over
            // another encoding would make the texts differ at the next run and turn every request
            // into a plain one.
            QCOMPARE(query.value(2).toByteArray(), empreinteTexte(d.contenu(url).toUtf8()));
            QVERIFY(!query.next());
            // The RSS table must still have its nine columns: the validators go in a table of
            // their own and add nothing to this one.
            QVERIFY(query.exec("SELECT COUNT(*) FROM pragma_table_info('RSS')") && query.next());
            QCOMPARE(query.value(0).toInt(), 9);
        }
        QSqlDatabase::removeDatabase("verification");
    }

    // The first page is over the limit by itself, so the run ends inside the first feed while
    // requests for other pages and feeds are still open. Those never answer, so they can only
    // disappear by being aborted.
    void requestsAreAbortedWhenTheLimitEndsTheRun() {
        TestHttpServer server;
        // The filler is 1100 KB, more than the 1024 KB allowed by the limit of "1" set below.
        server.setReply("/grande",
                        reponse(200, "<html><body>" + QByteArray(1100 * 1024, 'x') + "</body></html>",
                                {{"Content-Type", "text/html"}}, 100));
        server.setReply("/bloquee", TestHttpServer::Reply::never());
        server.setReply("/suivant", TestHttpServer::Reply::never());
        server.setReply("/dernier", TestHttpServer::Reply::never());
        const QByteArray base = server.url("").toEncoded();
        // The feed's 200 ms leave time for the requests of the two later feeds to reach the server
        // before the limit ends the run.
        server.setReply("/premier", reponse(200,
                                            rss("Premier", item("Un", base + "/grande") +
                                                               item("Deux", base + "/bloquee") +
                                                               item("Trois", base + "/bloquee")),
                                            {{"Content-Type", "text/xml"}}, 200));
        Dossier d;
        d.host.limit = "1";
        d.ajouter("A premier", server.url("/premier").toString(), 1, 1);
        d.ajouter("B suivant", server.url("/suivant").toString());
        d.ajouter("C dernier", server.url("/dernier").toString());
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        // The progress stops at one feed of three and is then cleared. Reaching the limit still
        // counts as a normal end.
        QCOMPARE(d.host.panels[1], QStringList({"0/3", "1/3", ""}));
        // The feeds after the limit and the pages after the last item taken had been asked for ahead ...
        QCOMPARE(server.hits("/suivant"), 1);
        QCOMPARE(server.hits("/dernier"), 1);
        // Two items share this address and each has its own request: equal addresses are not
        // merged.
        QCOMPARE(server.hits("/bloquee"), 2);
        // ... and none of them is left open.
        QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 0, 5000);
        // The page that crosses the limit is kept; the item after it gets no page.
        QVERIFY(QFile::exists(d.chemin("mesrss/apremier/1.html")));
        QVERIFY(!QFile::exists(d.chemin("mesrss/apremier/2.html")));
    }

    void stopFlagAbortsWhatIsUnderWay() {
        TestHttpServer server;
        server.setReply("/bloque", TestHttpServer::Reply::never());
        Dossier d;
        // Three rows of one address, as another program may write them.
        for (const char *nom : {"A", "B", "C"})
            d.ecrireLigne(ligneRss(nom, server.url("/bloque").toString()));
        // The flag is raised only once the three requests are open together. None of them is ever
        // answered, so the run can end in good time only by noticing the flag while it waits.
        d.host.onEvents = [&d, &server] {
            if (server.inFlight() == 3)
                d.host.quit = true;
        };
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        d.host.onEvents = nullptr;
        QCOMPARE(server.hits("/bloque"), 3);
        // The server learns of an abort only when the connection closes, a little after the run
        // has returned, hence the wait instead of a direct comparison.
        QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 0, 5000);
    }

    // Eight servers with ten feeds each make 80 feeds, and the very first feed adds ten pages on
    // its own host. This is enough work to press against both the bound for one host and the bound
    // for all.
    void boundsPerHostAndInAll() {
        std::vector<std::unique_ptr<TestHttpServer>> hotes;
        Dossier d;
        const QByteArray pages = "<html><body>page</body></html>";
        for (int h = 0; h < 8; ++h) {
            hotes.push_back(std::make_unique<TestHttpServer>());
            TestHttpServer &server = *hotes.back();
            QByteArray items;
            for (int i = 0; i < 10; ++i) {
                // Each reply takes 60 ms so that requests overlap; with immediate answers the
                // highest counts would say little about the bounds.
                server.setReply("/p" + QByteArray::number(i),
                                reponse(200, pages, {{"Content-Type", "text/html"}}, 60));
                items += item("I" + QByteArray::number(i), server.url("/p" + QString::number(i)).toEncoded());
            }
            for (int f = 0; f < 10; ++f) {
                const QByteArray path = "/f" + QByteArray::number(f);
                server.setReply(path, reponse(200, rss("F", h == 0 && f == 0 ? items : QByteArray()),
                                              {{"Content-Type", "text/xml"}}, 60));
                d.ajouter(QString("H%1 F%2").arg(h).arg(f), server.url(path).toString(), 1, 1);
            }
        }
        // These counts are shared by every server of the program, so those left by earlier tests
        // must be cleared before the run.
        TestHttpServer::resetCountsEverywhere();
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        int plusGrand = 0;
        for (const auto &server : hotes) {
            QVERIFY2(server->maxInFlight() <= FetchAhead::kParHote,
                     qPrintable(QString::number(server->maxInFlight())));
            plusGrand = qMax(plusGrand, server->maxInFlight());
        }
        // The bound must be reached by at least one host, not merely respected: requests sent one
        // at a time would pass the checks above.
        QCOMPARE(plusGrand, FetchAhead::kParHote);
        QVERIFY(TestHttpServer::maxInFlightEverywhere() <= FetchAhead::kEnVol);
        // More requests open than one host may have proves that several hosts were served at the
        // same time.
        QVERIFY2(TestHttpServer::maxInFlightEverywhere() > FetchAhead::kParHote,
                 qPrintable(QString::number(TestHttpServer::maxInFlightEverywhere())));
        // Ten pages and the feed's index.html make eleven files.
        QCOMPARE(contenuDuDossier(d.chemin("mesrss/h0f0")).size(), 11);
    }

    // The enclosure step takes an enclosure still in line behind a later feed's pages on its host, once
    // another enclosure's size is known: it leaves at once with the run's bound, and the step gets it.
    void enclosureStillInLineLeavesWhenTheRunTakesIt() {
        TestHttpServer joints;
        TestHttpServer autre;
        // Seven pages of the later feed hold the host of b.mp3 (six at a time) past the run's need of it; the
        // feed of b.mp3 comes after them.
        QByteArray pages;
        for (int i = 0; i < 7; ++i) {
            const QByteArray chemin = "/p" + QByteArray::number(i);
            // Six pages leave at about 0 ms and hold their places until about 1200 ms, with the
            // seventh in line. The feed naming b.mp3 arrives at about 400 ms, so the enclosure
            // lines up behind them.
            joints.setReply(chemin, reponse(200, "<html><body>page</body></html>",
                                            {{"Content-Type", "text/html"}}, 1200));
            pages +=
                item("Page " + QByteArray::number(i), joints.url(QString::fromLatin1(chemin)).toEncoded());
        }
        joints.setBody("/b.mp3", QByteArray(5000, 'b'), "audio/mpeg");
        autre.setBody("/a.mp3", QByteArray(1000, 'a'), "audio/mpeg");
        autre.setReply("/joints", reponse(200,
                                          rss("Joints", item("A", {}, autre.url("/a.mp3").toEncoded()) +
                                                            item("B", {}, joints.url("/b.mp3").toEncoded())),
                                          {{"Content-Type", "text/xml"}}, 400));
        autre.setBody("/pages", rss("Pages", pages));
        Dossier d;
        d.ajouter("A joints", autre.url("/joints").toString(), 0, 0, 1);
        d.ajouter("B pages", autre.url("/pages").toString(), 1, 1);
        QCOMPARE(d.lancerJointsEnAvance(), Synchroniser::Fin::Normale);
        // b.mp3 was in line behind the pages when the run took it, and was asked for once.
        const QList<TestHttpServer::Request> demandes = joints.requests();
        QVERIFY(demandes.size() > 6);
        // The first six requests being pages shows that b.mp3 was not sent early, without which
        // the test would not reach the case it is about.
        for (int i = 0; i < 6; ++i)
            QVERIFY2(demandes[i].path.startsWith("/p"), demandes[i].path.constData());
        QCOMPARE(joints.hits("/b.mp3"), 1);
        QCOMPARE(QFileInfo(d.chemin("mesrss/ajoints/a.mp3")).size(), 1000);
        QCOMPARE(QFileInfo(d.chemin("mesrss/ajoints/b.mp3")).size(), 5000);
    }

    // Before any size is known, one enclosure is asked for ahead and the others wait for its size: announced,
    // they all go; unannounced, they go once it has come whole, unless the limit then leaves too little
    // beside it, and the run fetches them itself. What was asked for ahead is not asked for again. (The
    // server closes each connection at once: Qt may send a request twice, so hits are counted as seen.)
    void enclosuresWaitForTheFirstSize_data() {
        // enAvance is how many of the three enclosures must have been asked for before the run
        // reaches the second feed.
        QTest::addColumn<bool>("annonce");
        QTest::addColumn<QString>("limite");
        QTest::addColumn<int>("enAvance");
        QTest::newRow("taille annoncée, limite juste") << true << "1" << 3;
        QTest::newRow("taille inconnue, de la place") << false << "10" << 3;
        QTest::newRow("taille inconnue, limite juste") << false << "1" << 1;
    }
    // Counts the requests for each enclosure when the run reaches B and again at the end, which
    // separates what was fetched ahead from what the run fetched itself.
    void enclosuresWaitForTheFirstSize() {
        QFETCH(bool, annonce);
        QFETCH(QString, limite);
        QFETCH(int, enAvance);
        HostileServer joints;
        HostileServer::Behaviour joint;
        joint.contentType = "audio/mpeg";
        // Three bodies make 768000 bytes, under the 1 MB of the tightest row, so all three files
        // must be complete in every row whatever was done ahead.
        joint.body = QByteArray(256000, 'j');
        joint.announce = annonce;
        const QList<QByteArray> noms = {"/1.mp3", "/2.mp3", "/3.mp3"};
        QByteArray items;
        for (const QByteArray &nom : noms) {
            joints.setBehaviour(nom, joint);
            items += item(nom, {}, joints.url(QString::fromLatin1(nom)).toEncoded());
        }
        TestHttpServer flux;
        // The first feed comes late: what the second one's enclosures do meanwhile is done ahead of the run.
        flux.setReply("/a", reponse(200, rss("A", item("Seul")), {{"Content-Type", "text/xml"}}, 600));
        flux.setBody("/b", rss("B", items));
        Dossier d;
        d.host.limit = limite;
        d.ajouter("A lent", flux.url("/a").toString(), 0, 1, 1);
        d.ajouter("B joints", flux.url("/b").toString(), 0, 1, 1);
        QList<int> avantB; // the hits of each when the run reaches B
        // "1/2" means that the first feed is done and the second is starting. The test on avantB
        // being empty makes this a single sample, taken the first time that text is seen.
        d.host.onEvents = [&] {
            if (avantB.isEmpty() && d.host.panel(2) == u"1/2")
                for (const QByteArray &nom : noms)
                    avantB.append(joints.hits(nom));
        };
        QCOMPARE(d.lancerJointsEnAvance(), Synchroniser::Fin::Normale);
        // The hook refers to avantB, which is declared after d and so destroyed before it; it must
        // not stay attached to the host.
        d.host.onEvents = nullptr;
        // Fails cleanly if the hook never took its sample, before the loop indexes the list.
        QCOMPARE(avantB.size(), noms.size());
        for (int i = 0; i < noms.size(); ++i) {
            const QByteArray &nom = noms[i];
            if (i < enAvance) {
                QVERIFY2(avantB[i] > 0, nom.constData());
                // An equal count at the end means that the run used the download already made.
                // Comparing with 1 would be wrong here, as a single request may be seen twice.
                QCOMPARE(joints.hits(nom), avantB[i]);
            } else {
                QVERIFY2(avantB[i] == 0, nom.constData());
                QVERIFY(joints.hits(nom) > 0);
            }
            QCOMPARE(QFileInfo(d.chemin("mesrss/bjoints" + QString::fromLatin1(nom))).size(), 256000);
        }
    }

    // The first enclosure asked for ahead is a later feed's, whose server never answers: the earlier feed's
    // enclosures are held back behind it until the run reaches them, then go as the run's own.
    void heldBackEnclosureGoesWhenTheRunTakesIt() {
        TestHttpServer joints;
        joints.setBody("/b1.mp3", QByteArray(3000, 'b'), "audio/mpeg");
        joints.setBody("/b2.mp3", QByteArray(2000, 'c'), "audio/mpeg");
        joints.setReply("/c.mp3", TestHttpServer::Reply::never());
        TestHttpServer flux;
        flux.setReply("/a", reponse(200, rss("A", item("Seul")), {{"Content-Type", "text/xml"}}, 400));
        flux.setReply("/b", reponse(200,
                                    rss("B", item("Un", {}, joints.url("/b1.mp3").toEncoded()) +
                                                 item("Deux", {}, joints.url("/b2.mp3").toEncoded())),
                                    {{"Content-Type", "text/xml"}}, 200));
        flux.setBody("/c", rss("C", item("Pendant", {}, joints.url("/c.mp3").toEncoded())));
        Dossier d;
        d.ajouter("A lent", flux.url("/a").toString(), 0, 1, 1);
        d.ajouter("B joints", flux.url("/b").toString(), 0, 1, 1);
        d.ajouter("C pendant", flux.url("/c").toString(), 0, 1, 1);
        // -1 stands for "not sampled yet". The check for 0 after the run therefore also fails if
        // the hook never saw "1/3".
        int avantB = -1;
        d.host.onEvents = [&] {
            if (avantB < 0 && d.host.panel(2) == u"1/3")
                avantB = joints.hits("/b1.mp3") + joints.hits("/b2.mp3");
            // The run stops after B: C's enclosure would only wait for its inactivity bound.
            if (d.host.panel(2) == u"2/3")
                d.host.quit = true;
        };
        QCOMPARE(d.lancerJointsEnAvance(), Synchroniser::Fin::Normale);
        d.host.onEvents = nullptr;
        // Neither enclosure of B was asked for before the run got there, yet both files are whole
        // at the end: being held back delays them and does not lose them.
        QCOMPARE(avantB, 0);
        QCOMPARE(joints.hits("/c.mp3"), 1);
        QCOMPARE(QFileInfo(d.chemin("mesrss/bjoints/b1.mp3")).size(), 3000);
        QCOMPARE(QFileInfo(d.chemin("mesrss/bjoints/b2.mp3")).size(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(TestHttpServer::inFlightEverywhere(), 0, 5000);
    }

    // A later feed's document comes first and its enclosures take every place ahead, the first one awaited
    // and the others held back; the earlier feed's document comes while they are held: its enclosures take
    // their places, and are asked for ahead as soon as the first size is known.
    void heldBackPlacesGoToAnEarlierFeed() {
        TestHttpServer joints;
        TestHttpServer autres;
        TestHttpServer flux;
        QByteArray itemsC;
        // The bound is included, so the feed has one enclosure more than there are places ahead.
        // The first answers after 500 ms and the rest at once, which keeps the others waiting for
        // a size when B's document comes at about 150 ms.
        for (int i = 0; i <= FetchAheadFileDownloader::kJointsEnAvance; ++i) {
            const QByteArray chemin = "/c" + QByteArray::number(i) + ".mp3";
            autres.setReply(chemin, reponse(200, QByteArray(100, 'c'), {{"Content-Type", "audio/mpeg"}},
                                            i == 0 ? 500 : 0));
            itemsC +=
                item("C" + QByteArray::number(i), {}, autres.url(QString::fromLatin1(chemin)).toEncoded());
        }
        joints.setBody("/b1.mp3", QByteArray(3000, 'b'), "audio/mpeg");
        joints.setBody("/b2.mp3", QByteArray(2000, 'd'), "audio/mpeg");
        // The run stays on this feed until about 800 ms, some 300 ms after the first size is
        // known: time for B's enclosures to be asked for before "1/3" is shown.
        flux.setReply("/a", reponse(200, rss("A", item("Seul")), {{"Content-Type", "text/xml"}}, 800));
        flux.setReply("/b", reponse(200,
                                    rss("B", item("Un", {}, joints.url("/b1.mp3").toEncoded()) +
                                                 item("Deux", {}, joints.url("/b2.mp3").toEncoded())),
                                    {{"Content-Type", "text/xml"}}, 150));
        flux.setBody("/c", rss("C", itemsC));
        Dossier d;
        d.ajouter("A lent", flux.url("/a").toString(), 0, 1, 1);
        d.ajouter("B joints", flux.url("/b").toString(), 0, 1, 1);
        d.ajouter("C joints", flux.url("/c").toString(), 0, 1, 1);
        QList<int> avantB;
        d.host.onEvents = [&] {
            if (avantB.isEmpty() && d.host.panel(2) == u"1/3")
                avantB = {joints.hits("/b1.mp3"), joints.hits("/b2.mp3")};
        };
        QCOMPARE(d.lancerJointsEnAvance(), Synchroniser::Fin::Normale);
        d.host.onEvents = nullptr;
        QCOMPARE(avantB.size(), 2);
        // Both must have left before the run reached B. With C still holding every place, these
        // counts would be 0.
        QVERIFY2(avantB[0] > 0 && avantB[1] > 0, qPrintable(QString("%1 %2").arg(avantB[0]).arg(avantB[1])));
        QCOMPARE(QFileInfo(d.chemin("mesrss/bjoints/b1.mp3")).size(), 3000);
        QCOMPARE(QFileInfo(d.chemin("mesrss/bjoints/b2.mp3")).size(), 2000);
        // The last of C's enclosures when kJointsEnAvance is 32, a name written out here and not
        // derived from the constant. Giving up places to B must not cost C any file.
        QCOMPARE(QFileInfo(d.chemin("mesrss/cjoints/c32.mp3")).size(), 100);
    }

    // An enclosure under way ahead has received more than the limit allows once the page of the item before
    // it is kept: the run's bound ends it when the step takes it, and the run goes on without it.
    void enclosurePastTheRunsBoundWhenTakenEnds() {
        HostileServer joints;
        HostileServer::Behaviour bloque;
        bloque.kind = HostileServer::Behaviour::Stalled;
        bloque.contentType = "audio/mpeg";
        // The 400 KB fit under the 1024 KB limit while nothing else is kept. Once the 800 KB page
        // is in, about 224 KB remain, less than what has already been received.
        bloque.body = QByteArray(400 * 1024, 'b');
        joints.setBehaviour("/b.mp3", bloque);
        TestHttpServer pages;
        // The page comes after the enclosure's bytes, and leaves about 200 KB under the limit.
        pages.setReply("/page", reponse(200, "<html><body>" + QByteArray(800 * 1024, 'x') + "</body></html>",
                                        {{"Content-Type", "text/html"}}, 400));
        pages.setBody("/flux", rss("Joints", item("Un", pages.url("/page").toEncoded()) +
                                                 item("Deux", {}, joints.url("/b.mp3").toEncoded())));
        Dossier d;
        d.host.limit = "1";
        d.ajouter("Joints", pages.url("/flux").toString(), 1, 1, 1);
        QCOMPARE(d.lancerJointsEnAvance(), Synchroniser::Fin::Normale);
        QCOMPARE(joints.hits("/b.mp3"), 1);
        QVERIFY(QFile::exists(d.chemin("mesrss/joints/1.html")));
        // The enclosure that was cut off leaves no partial file under its name, and the run still
        // ends normally.
        QVERIFY(!QFile::exists(d.chemin("mesrss/joints/b.mp3")));
        QTRY_COMPARE_WITH_TIMEOUT(joints.openConnections(), 0, 5000);
    }

    // status is what the server answers, whatever the request says; xml and etag are what the
    // document must hold afterwards.
    void conditionalDocument_data() {
        QTest::addColumn<bool>("conditionnel");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QByteArray>("etag");
        QTest::newRow("304 à une requête conditionnelle") << true << 304 << "" << QByteArray("\"e2\"");
        QTest::newRow("304 à une requête simple") << false << 304 << "" << QByteArray();
        QTest::newRow("200 à une requête conditionnelle")
            << true << 200 << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<neuf/>\n"
            << QByteArray("\"e2\"");
    }

    // Exercises XmlDocument without a run. The server always answers with the row's status, which
    // allows a 304 to a request that never asked for one.
    void conditionalDocument() {
        QFETCH(bool, conditionnel);
        QFETCH(int, status);
        QFETCH(QString, xml);
        QFETCH(QByteArray, etag);
        TestHttpServer server;
        server.setReply("/d", reponse(status, status == 200 ? "<neuf/>" : "", {{"ETag", "\"e2\""}}));
        XmlDocument document;
        // The spy is in place before the load starts, so the signal cannot be missed.
        QSignalSpy completed(&document, &XmlDocument::completed);
        if (conditionnel)
            document.loadConditional(server.url("/d").toString(), "\"e1\"", {});
        else
            document.load(server.url("/d").toString());
        QVERIFY(completed.wait(5000));
        // A 304 has no body, and that emptiness must not be reported as a parse error.
        QCOMPARE(document.parseError().errorCode, 0);
        QCOMPARE(document.xml(), xml);
        // A 304 counts as "not modified" only if the request was conditional; after a plain one
        // there is no earlier text that it could refer to.
        QCOMPARE(document.notModified(), conditionnel && status == 304);
        // The server sends "e2" in every row, but after a 304 to a plain request the document must
        // not keep it: a validator without a text would make the next request conditional on
        // nothing.
        QCOMPARE(document.etag(), etag);
        QCOMPARE(server.requests().first().headers.value("if-none-match"),
                 conditionnel ? QByteArray("\"e1\"") : QByteArray());
    }
};

// Supplies main() with the application object that timers and network replies need. The .moc file
// is included after the class because a Q_OBJECT class defined in a .cpp file needs its generated
// code in the same unit.
QTEST_MAIN(TestFetchAhead)
#include "tst_fetchahead.moc"
