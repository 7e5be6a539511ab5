#include "catalogue/CatalogueStore.h"
#include "platform/io/XmlDocument.h"
#include "program/ProgramFolder.h"
#include "program/RunHost.h"
#include "support/TestFeeds.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestProgramFolder.h"
#include "sync/FolderDisposal.h"
#include "sync/Synchroniser.h"
#include "sync/ahead/FetchAheadFileDownloader.h"

#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

// The site a run writes when it fetches item pages and enclosures ahead across feeds and parses its documents
// on the thread pool, against the one it writes without either (QUILLET_FETCH_AHEAD=0, parsing on the run's
// thread), its past items kept by one feed; what a run leaves when a limit, a stop or its end abandons what
// was fetched ahead; the documents it stores, kept aside and written together.

namespace {

TestHttpServer::Reply reponse(int status, const QByteArray &body = {}, const QByteArray &type = "text/html",
                              int delayMs = 0) {
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.body = body;
    if (!type.isEmpty())
        reply.headers.append({"Content-Type", type});
    reply.delayMs = delayMs;
    return reply;
}

QByteArray page(const QByteArray &texte) {
    return "<html><head><title>t</title></head><body><p>en-tête</p><div id='a'>" + texte +
           "</div><p>pied</p></body></html>";
}

// The folders and files of the site's root whose name starts with a dot: what a run keeps aside.
QStringList cachesDuSite(const QString &site) {
    return QDir(site)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression("^\\."));
}

// Whether the folder of emptied feeds is gone or empty: its thread has deleted them.
bool corbeilleVide(const QString &site) {
    const QDir corbeille(QDir(site).filePath(FolderDisposal::kCorbeille));
    return !corbeille.exists() ||
           corbeille.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
               .isEmpty();
}

// CONTENU_RSS of every row, by address, read through a connection of its own: what is in the file.
QMap<QString, QString> contenusDansLeFichier(const QString &catalogue) {
    QMap<QString, QString> contenus;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "lecture-directe");
        db.setDatabaseName(catalogue);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec("SELECT URL_RSS, CONTENU_RSS, DEBUT_RSS FROM RSS");
            while (query.next())
                contenus.insert(query.value(0).toString(), query.value(1).toString());
        }
    }
    QSqlDatabase::removeDatabase("lecture-directe");
    return contenus;
}

// Every row of ARTICLES_RSS but the time its item was first seen, read through a connection of its own.
QStringList articlesDansLeFichier(const QString &catalogue) {
    QStringList articles;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "lecture-articles");
        db.setDatabaseName(catalogue);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(
                "SELECT URL_RSS, IDENTITE_RSS, TITRE_RSS, LIEN_RSS, DESCRIPTION_RSS, PAGE_RSS, "
                "ENCLOSURE_RSS, FICHIERS_RSS, TAILLE_RSS, ACTUEL_RSS FROM ARTICLES_RSS ORDER BY URL_RSS, "
                "IDENTITE_RSS");
            while (query.next()) {
                QStringList colonnes;
                for (int i = 0; i < 10; ++i)
                    colonnes.append(query.isNull(i) ? QStringLiteral("<Null>") : query.value(i).toString());
                articles.append(colonnes.join(u'|'));
            }
        }
    }
    QSqlDatabase::removeDatabase("lecture-articles");
    return articles;
}

} // namespace

class TestAheadSite : public QObject {
    Q_OBJECT

    // A program folder with its catalogue and the run's host; the run uses its own network seams.
    struct Dossier : TestProgramFolder {
        QList<FeedFailure> nonObtenus; // of the last run

        explicit Dossier(int timer1Ms = 3000) : TestProgramFolder(timer1Ms) {}
        void ajouter(const QString &nom, const QString &url, int web = 0, int html = 0, int mp3 = 0,
                     const QString &debut = {}, const QString &fin = {}, int jours = 0) {
            inscrireFlux(nom, url, FeedSettings{debut, fin, web, mp3, html, 0, jours});
        }
        Synchroniser::Fin lancer(bool anticiper = true, bool enArrierePlan = true) {
            qputenv("QUILLET_FETCH_AHEAD", anticiper ? "1" : "0");
            XmlDocument::setParseInBackground(enArrierePlan);
            CatalogueStore::setEcritureEnArrierePlan(enArrierePlan);
            setTravailAPart(enArrierePlan);
            Synchroniser run(host, catalogue, dossier());
            run.setHorloge([this] { return maintenant; });
            const Synchroniser::Fin fin = run.synchroniser();
            nonObtenus = run.fluxNonObtenus();
            return fin;
        }
        QString site() const { return chemin("mesrss"); }
        // The run's clock: the items kept are ordered by when they were first seen, which must not depend on
        // the second a run happens to cross.
        QDateTime maintenant = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    };

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }
    void cleanup() {
        qunsetenv("QUILLET_FETCH_AHEAD");
        XmlDocument::setParseInBackground(true);
        CatalogueStore::setEcritureEnArrierePlan(true);
        setTravailAPart(true);
    }

    // Two runs over feeds on three hosts, without fetching ahead and with the documents parsed on the run's
    // thread, then with fetching ahead and the documents parsed on the thread pool, then with fetching ahead
    // alone: every file of the site, every stored document and kept item, every panel text and what was not
    // obtained are the same.
    void siteIsByteIdenticalWithAndWithoutFetchingAheadAndParsingAside() {
        TestHttpServer flux; // the feed documents
        TestHttpServer b;    // pages and enclosures
        TestHttpServer c;
        const QByteArray B = b.url("").toEncoded();
        const QByteArray C = c.url("").toEncoded();
        int passe = 0;
        QHash<QByteArray, int> essais; // of the page that fails once in each run
        const auto pages = [&essais](const TestHttpServer::Request &request) {
            if (request.path == "/capricieuse")
                return ++essais[request.path] == 1 ? reponse(500) : reponse(200, page("enfin"));
            return reponse(404);
        };
        b.setHandler(pages);
        c.setHandler(pages);
        b.setReply("/lente", reponse(200, page("lente"), "text/html; charset=utf-8", 150));
        b.setReply("/a2", reponse(200, page("deux <b>gras</b> http://ailleurs.fr/x")));
        // Large enough to be filtered aside, with active content to cut.
        QByteArray grande;
        while (grande.size() < 2 * Synchroniser::kFiltreAPart)
            grande += "<p onclick='x()'>grande page http://ici.fr/</p><script>y()</script>\n";
        b.setReply("/grande", reponse(200, page(grande)));
        c.setReply("/latin", reponse(200, page("\xe9t\xe9"), "text/html; charset=iso-8859-1"));
        c.setReply("/texte", reponse(200, "<html><body><p>Bonjour   le</p><script>x=1</script><p>monde</p>"
                                          "</body></html>"));
        b.setReply("/son.mp3", reponse(200, QByteArray(3000, 's'), "audio/mpeg"));
        b.setReply("/double.mp3", reponse(200, QByteArray(1500, 'd'), "audio/mpeg"));
        c.setReply("/page.html", reponse(200, "<html><body>joint</body></html>"));
        c.setReply("/autre.ogg", reponse(200, QByteArray(2500, 'o'), "audio/ogg"));
        flux.setHandler([&](const TestHttpServer::Request &request) {
            const QByteArray &p = request.path;
            if (p == "/actualites")
                return reponse(200,
                               rss("Actualités", item("Lente", B + "/lente") + item("Deux", B + "/a2") +
                                                     item("Absente", C + "/absente") +
                                                     item("Capricieuse", B + "/capricieuse") +
                                                     item("Latin", C + "/latin") + item("Sans lien") +
                                                     item("Grande", B + "/grande")),
                               "text/xml");
            if (p == "/balado") // changed between the runs
                return reponse(200,
                               passe == 0
                                   ? rss("Balado", item("Un", C + "/latin", B + "/son.mp3") +
                                                       item("Joint page", {}, C + "/page.html") +
                                                       item("Nom refusé", {}, B + "/sons/..") +
                                                       item("Manquant", B + "/lente", C + "/manque.mp3") +
                                                       item("Double", {}, B + "/double.mp3") +
                                                       item("Double encore", B + "/a2", B + "/double.mp3"))
                                   : rss("Balado", item("Autre", B + "/a2", C + "/autre.ogg") +
                                                       item("Un", C + "/latin", B + "/son.mp3")),
                               "text/xml");
            if (p == "/carnet")
                return reponse(200,
                               rss("Carnet", item("Texte", C + "/texte") + item("Absente", B + "/absente") +
                                                 (passe == 0 ? QByteArray() : item("Neuf", B + "/a2"))),
                               "text/xml");
            if (p == "/depeches") { // 304 to the request that carries its validator
                if (request.headers.value("if-none-match") == "\"v1\"")
                    return reponse(304, {}, {});
                TestHttpServer::Reply reply =
                    reponse(200, rss("Dépêches", item("Une", C + "/latin")), "application/rss+xml");
                reply.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"v1\"")));
                return reply;
            }
            if (p == "/echo")
                return reponse(200, rss("Écho", item("Toujours", B + "/a2")), "text/xml");
            if (p == "/tolere") // read leniently
                return reponse(200,
                               "<rss><channel><title>Tol&eacute;r&eacute;</title>" +
                                   item("Caf&eacute;", B + "/a2") + item("Coupé", C + "/latin") +
                                   "</channel></rss>",
                               "text/xml");
            if (p == "/gros") // large enough to be written to the catalogue aside
                return reponse(200,
                               rss("Gros", "<item><title>Gros</title><description>" +
                                               QByteArray(CatalogueStore::kOctetsLot, 'g') +
                                               QByteArray::number(passe) + "</description></item>"),
                               "text/xml");
            if (p == "/json")
                return reponse(200,
                               "{\"version\": \"https://jsonfeed.org/version/1.1\", \"title\": \"Jason\", "
                               "\"items\": [{\"id\": \"1\", \"title\": \"Un\", \"url\": \"" +
                                   B + "/a2\", \"content_html\": \"<p>Bonjour</p>\"}]}",
                               "application/feed+json");
            return reponse(404);
        });

        struct Resultat {
            QList<QMap<QString, QByteArray>> sites; // after each run
            QMap<QString, QString> contenus;
            QStringList articles;
            std::array<QStringList, 3> panneaux;
            QStringList nonObtenus;
            QList<Synchroniser::Fin> fins;
            QByteArray synchro;
            int pagesSuivantesAvantLaPremiere = -1; // requests of later feeds' pages before the first item
        };
        QList<Resultat> resultats;
        for (const auto &[anticiper, enArrierePlan] :
             {std::pair{false, false}, {true, true}, {true, false}}) {
            Resultat r;
            Dossier d;
            d.ajouter("Actualités", flux.url("/actualites").toString(), 1, 1, 0, "<div id='a'>", "</div>");
            // Its past items are kept: the second run archives those the feed no longer lists.
            d.ajouter("Balado", flux.url("/balado").toString(), 1, 1, 1, {}, {}, 30);
            d.ajouter("Carnet", flux.url("/carnet").toString(), 1, 0);
            d.ajouter("Dépêches", flux.url("/depeches").toString(), 1, 1);
            d.ajouter("Disparu", flux.url("/disparu").toString(), 1, 1);
            d.ajouter("Écho", flux.url("/echo").toString(), 1, 1);
            d.ajouter("Toléré", flux.url("/tolere").toString(), 1, 1);
            d.ajouter("Jason", flux.url("/json").toString(), 1, 1);
            d.ajouter("Gros", flux.url("/gros").toString());
            d.host.onEvents = [&] {
                if (r.pagesSuivantesAvantLaPremiere < 0 &&
                    d.host.panel(1).startsWith(QStringLiteral("Actualités -> ")))
                    r.pagesSuivantesAvantLaPremiere = c.hits("/texte") + b.hits("/son.mp3");
            };
            for (passe = 0; passe < 2; ++passe) {
                essais.clear();
                d.maintenant = QDateTime(QDate(2026, 6, 1 + passe), QTime(12, 0), Qt::UTC);
                r.fins.append(d.lancer(anticiper, enArrierePlan));
                for (const FeedFailure &echec : std::as_const(d.nonObtenus))
                    r.nonObtenus.append(echec.nom + u'|' + echec.raison);
                // The folders a run emptied are deleted aside; nothing else is kept aside, and nothing of
                // what was fetched ahead is left.
                QTRY_VERIFY_WITH_TIMEOUT(corbeilleVide(d.site()), 5000);
                const QStringList caches = cachesDuSite(d.site());
                QVERIFY2(caches.isEmpty() || caches == QStringList(FolderDisposal::kCorbeille),
                         qPrintable(caches.join(", ")));
                r.sites.append(fichiers(d.site()));
            }
            d.host.onEvents = nullptr;
            r.contenus = contenusDansLeFichier(d.chemin("rss.mdb"));
            r.articles = articlesDansLeFichier(d.chemin("rss.mdb"));
            // The time of each run's end differs; the rest of the panels does not.
            d.host.panels[0].removeIf([](const QString &text) { return text.startsWith("Synchro terminé"); });
            for (QStringList &textes : d.host.panels)
                textes.replaceInStrings(QDir::toNativeSeparators(d.dir.path()), "<dossier>");
            r.panneaux = d.host.panels;
            r.synchro = contenu(d.chemin("param.ini"));
            resultats.append(r);
        }
        const Resultat &sans = resultats[0];
        const Resultat &avec = resultats[1];
        QCOMPARE(sans.fins, QList<Synchroniser::Fin>(2, Synchroniser::Fin::Normale));
        for (const Resultat &autre : {resultats[1], resultats[2]}) {
            QCOMPARE(autre.fins, sans.fins);
            for (int n = 0; n < 2; ++n) {
                QCOMPARE(autre.sites[n].keys(), sans.sites[n].keys());
                for (auto it = sans.sites[n].cbegin(); it != sans.sites[n].cend(); ++it)
                    QCOMPARE(autre.sites[n].value(it.key()), it.value());
            }
            QCOMPARE(autre.contenus.keys(), sans.contenus.keys());
            for (auto it = sans.contenus.cbegin(); it != sans.contenus.cend(); ++it)
                QCOMPARE(autre.contenus.value(it.key()), it.value());
            QCOMPARE(autre.articles, sans.articles);
            for (int n = 0; n < 3; ++n)
                QCOMPARE(autre.panneaux[n], sans.panneaux[n]);
            QCOMPARE(autre.nonObtenus, sans.nonObtenus);
            QVERIFY(autre.synchro.contains("SYNCHRO="));
        }

        // What the comparison covers: pages and enclosures of every kind, each outcome of the waits.
        const QMap<QString, QByteArray> &premier = sans.sites[0];
        QVERIFY(premier.value("actualit_s/1.html").contains("lente"));
        QVERIFY(!premier.contains("actualit_s/3.html")); // 404
        QVERIFY(premier.value("actualit_s/4.html").contains("enfin"));
        QVERIFY(premier.value("actualit_s/5.html").contains("\xc3\xa9t\xc3\xa9"));
        const QByteArray &grandeEcrite = premier.value("actualit_s/7.html");
        QCOMPARE(grandeEcrite.count("grande page"), grande.count("grande page"));
        QVERIFY(!grandeEcrite.contains("<script") && !grandeEcrite.contains("onclick"));
        QCOMPARE(premier.value("balado/son.mp3"), QByteArray(3000, 's'));
        QCOMPARE(premier.value("balado/double.mp3"), QByteArray(1500, 'd'));
        QVERIFY(premier.contains("balado/page.html.txt")); // served as a page: kept under an inert name
        QVERIFY(!premier.contains("balado/manque.mp3"));
        QVERIFY(premier.value("balado/index.html").contains("<a href='..'>..</a>")); // refused, linked
        QVERIFY(premier.value("carnet/1.html").contains("Bonjour"));
        const QMap<QString, QByteArray> &second = sans.sites[1];
        QCOMPARE(second.value("balado/autre.ogg"), QByteArray(2500, 'o'));
        QVERIFY(!second.contains("balado/double.mp3")); // archived with its item, out of the feed's folder
        QVERIFY(std::any_of(second.keyBegin(), second.keyEnd(), [](const QString &chemin) {
            return chemin.startsWith("balado/archives/") && chemin.endsWith("/double.mp3");
        }));
        QVERIFY(std::any_of(sans.articles.cbegin(), sans.articles.cend(),
                            [](const QString &article) { return article.endsWith("|0"); })); // archived
        QVERIFY(second.value("carnet/3.html").contains("deux"));
        QCOMPARE(second.value("actualit_s/1.html"), premier.value("actualit_s/1.html"));
        QCOMPARE(sans.nonObtenus.size(), 2);
        // A feed read leniently and a JSON Feed are among those compared.
        const QString tous = QString::fromUtf8(QStringList(premier.keys()).join(u' ').toUtf8());
        QVERIFY2(std::any_of(premier.cbegin(), premier.cend(),
                             [](const QByteArray &fichier) { return fichier.contains("Caf\xc3\xa9"); }),
                 qPrintable(tous));
        QVERIFY2(std::any_of(premier.cbegin(), premier.cend(),
                             [](const QByteArray &fichier) { return fichier.contains("Bonjour</p>"); }),
                 qPrintable(tous));
        QVERIFY(sans.panneaux[2].last().endsWith(" Ko"));
        // Without fetching ahead nothing of a later feed is asked for before the first feed's first item is
        // written; with it, the pages and enclosures of other feeds are already under way.
        QCOMPARE(sans.pagesSuivantesAvantLaPremiere, 0);
        QVERIFY2(avec.pagesSuivantesAvantLaPremiere > 0,
                 qPrintable(QString::number(avec.pagesSuivantesAvantLaPremiere)));
    }
    // A limit, a stop or an end of the run on an error leaves pages and enclosures of later items and
    // feeds requested ahead: none is left in flight, nothing of them stays in the site, and no file is
    // under a local name unless it is whole.
    void abandonedRequestsLeaveNothingBehind_data() {
        QTest::addColumn<QString>("limite");
        QTest::addColumn<bool>("arret");
        QTest::addColumn<QString>("adresseB"); // the second feed: "" fails at once, "bloque" cannot be built
        QTest::addColumn<int>("fin");
        QTest::newRow("limite dépassée") << "1" << false << "/b" << int(Synchroniser::Fin::Normale);
        QTest::newRow("arrêt") << "10" << true << "/b" << int(Synchroniser::Fin::Normale);
        QTest::newRow("erreur") << "10" << false << "bloque" << int(Synchroniser::Fin::Erreur);
        QTest::newRow("échec immédiat") << "10" << false << "" << int(Synchroniser::Fin::EchecImmediat);
    }

    void abandonedRequestsLeaveNothingBehind() {
        QFETCH(QString, limite);
        QFETCH(bool, arret);
        QFETCH(QString, adresseB);
        QFETCH(int, fin);
        TestHttpServer flux;
        TestHttpServer p; // the first feed's pages and enclosures
        TestHttpServer q; // the last feed's
        const QByteArray P = p.url("").toEncoded();
        const QByteArray Q = q.url("").toEncoded();
        const QByteArray grande = page(QByteArray(1100 * 1024, 'x'));
        p.setReply("/grande", reponse(200, grande, "text/html", 100));
        p.setReply("/a.mp3", reponse(200, QByteArray(2000, 'a'), "audio/mpeg"));
        p.setReply("/pend", TestHttpServer::Reply::never());
        p.setReply("/pend.mp3", TestHttpServer::Reply::never());
        q.setReply("/pend", TestHttpServer::Reply::never());
        q.setReply("/pend.mp3", TestHttpServer::Reply::never());
        q.setReply("/ok", reponse(200, page("ok")));
        q.setReply("/ok.mp3", reponse(200, QByteArray(1000, 'o'), "audio/mpeg"));
        // The first feed comes late, so that the last one's requests are under way before the run needs it.
        flux.setReply("/a", reponse(200,
                                    rss("A", item("Grande", P + "/grande", P + "/a.mp3") +
                                                 item("Pendante", P + "/pend")),
                                    "text/xml", 150));
        flux.setReply("/b", reponse(200, rss("B", item("Seul")), "text/xml"));
        flux.setReply("/c", reponse(200,
                                    rss("C", item("Pendante", Q + "/pend", Q + "/pend.mp3") +
                                                 item("Bonne", Q + "/ok", Q + "/ok.mp3")),
                                    "text/xml"));

        Dossier d(300);
        d.host.limit = limite;
        d.ajouter("A", flux.url("/a").toString(), 1, 1, 1);
        d.ajouter("B", adresseB.isEmpty() ? QString() : flux.url("/b").toString(), 1, 1);
        d.ajouter("C", flux.url("/c").toString(), 1, 1, 1);
        // A file where the second feed's folder goes: rebuilding it fails.
        if (adresseB == u"bloque") {
            QVERIFY(QDir().mkpath(d.site()));
            creerFichier(QDir(d.site()).filePath("b"), "un fichier où le dossier du flux irait");
        }
        if (arret)
            d.host.onEvents = [&] {
                if (q.inFlight() >= 2 && p.hits("/pend") >= 1)
                    d.host.quit = true;
            };
        QCOMPARE(int(d.lancer()), fin);
        d.host.onEvents = nullptr;

        // The last feed's page and enclosure were asked for ahead, and the first feed's last page ...
        QCOMPARE(q.hits("/pend"), 1);
        QCOMPARE(q.hits("/pend.mp3"), 1);
        QVERIFY(p.hits("/pend") >= 1);
        // ... and none is left open.
        QTRY_COMPARE_WITH_TIMEOUT(TestHttpServer::inFlightEverywhere(), 0, 5000);
        QVERIFY(!QFile::exists(QDir(d.site()).filePath("c")));
        QCOMPARE(cachesDuSite(d.site()), QStringList());
        const QMap<QString, QByteArray> site = fichiers(d.site());
        for (auto it = site.cbegin(); it != site.cend(); ++it)
            QVERIFY2(!QFileInfo(it.key()).fileName().startsWith(u'.'), qPrintable(it.key()));
        QVERIFY(!site.contains("a/pend.mp3"));
        if (site.contains("a/a.mp3"))
            QCOMPARE(site.value("a/a.mp3"), QByteArray(2000, 'a'));
        if (limite == u"1") { // the first item passes the limit: the feed's other items are left
            QVERIFY(site.contains("a/1.html"));
            QCOMPARE(site.value("a/index.html").count("<hr />"), 3); // first line, one item, last line
        }
    }

    // A request the run waits for is not held behind requests made ahead for a later feed, whose host
    // never answers them: here the later feed's pages fill every slot of the host before the earlier feed's
    // document arrives.
    void theRunsRequestGoesBeforeHangingRequestsOfLaterFeeds_data() {
        QTest::addColumn<bool>("joint");
        QTest::newRow("page") << false;
        QTest::newRow("fichier joint") << true;
    }

    void theRunsRequestGoesBeforeHangingRequestsOfLaterFeeds() {
        QFETCH(bool, joint);
        TestHttpServer flux;
        TestHttpServer h;
        const QByteArray H = h.url("").toEncoded();
        h.setReply("/page", reponse(200, page("attendue")));
        h.setReply("/son.mp3", reponse(200, QByteArray(4000, 's'), "audio/mpeg"));
        h.setReply("/pend", TestHttpServer::Reply::never());
        flux.setReply(
            "/a", reponse(200, rss("A", joint ? item("Son", {}, H + "/son.mp3") : item("Page", H + "/page")),
                          "text/xml", 300));
        QByteArray pendantes;
        for (int i = 0; i < 8; ++i)
            pendantes += item("P" + QByteArray::number(i), H + "/pend");
        flux.setReply("/b", reponse(200, rss("B", pendantes), "text/xml"));

        Dossier d(2000);
        d.ajouter("A", flux.url("/a").toString(), joint ? 0 : 1, 1, joint ? 1 : 0);
        d.ajouter("B", flux.url("/b").toString(), 1, 1);
        // The run stops after the first feed: the second one's pages would only wait for the time limit.
        d.host.onEvents = [&d] {
            if (d.host.panel(2) == u"1/2")
                d.host.quit = true;
        };
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QVERIFY(h.hits("/pend") >= 6); // every slot of the host was taken before the run needed one
        if (joint)
            QCOMPARE(contenu(QDir(d.site()).filePath("a/son.mp3")), QByteArray(4000, 's'));
        else
            QVERIFY(contenu(QDir(d.site()).filePath("a/1.html")).contains("attendue"));
        QTRY_COMPARE_WITH_TIMEOUT(TestHttpServer::inFlightEverywhere(), 0, 5000);
    }

    // The documents a run stores are kept aside and written together: all of them are in rss.mdb once the
    // run has ended, normally or on a stop, and those of the feeds not taken are untouched.
    void storedDocumentsAreInTheFileAfterTheRun_data() {
        QTest::addColumn<int>("arretApres"); // feeds taken before the stop; 0: no stop
        QTest::newRow("fin normale") << 0;
        QTest::newRow("arrêt") << 3;
    }

    void storedDocumentsAreInTheFileAfterTheRun() {
        QFETCH(int, arretApres);
        TestHttpServer flux;
        Dossier d;
        constexpr int kFlux = 8;
        for (int i = 0; i < kFlux; ++i) {
            const QByteArray nom = "F" + QByteArray::number(i);
            flux.setBody("/" + nom, rss(nom, item("Titre de " + nom)));
            d.ajouter(nom, flux.url("/" + nom).toString());
        }
        if (arretApres > 0)
            d.host.onEvents = [&d, arretApres] {
                if (d.host.panel(2) == QStringLiteral("%1/%2").arg(arretApres).arg(kFlux))
                    d.host.quit = true;
            };
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        const QMap<QString, QString> contenus = contenusDansLeFichier(d.chemin("rss.mdb"));
        const int pris = arretApres > 0 ? arretApres : kFlux;
        for (int i = 0; i < kFlux; ++i) {
            const QString texte = contenus.value(flux.url(QStringLiteral("/F%1").arg(i)).toString());
            if (i < pris)
                QVERIFY2(texte.contains(QStringLiteral("Titre de F%1").arg(i)), qPrintable(texte));
            else
                QCOMPARE(texte, QString(""));
        }
    }

    // A statement run after stores sees them: the settings of a feed saved while the run goes on (from an
    // event point, after its document was stored) win over that store, and the catalogue's own statements
    // see the stored text.
    void aStatementAfterStoresSeesThem() {
        TestHttpServer flux;
        Dossier d;
        for (const char *nom : {"F1", "F2", "F3"}) {
            flux.setBody(QByteArray("/") + nom, rss(nom, item(QByteArray("Titre de ") + nom)));
            d.ajouter(nom, flux.url(QString("/") + nom).toString());
        }
        bool enregistre = false;
        d.host.onEvents = [&] {
            if (!enregistre && d.host.panel(2) == u"2/3") {
                enregistre = true;
                d.catalogue.enregistrerReglages("F1", FeedSettings{"<div>", "</div>", 1, 0, 1});
            }
        };
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QVERIFY(enregistre);
        const QMap<QString, QString> contenus = contenusDansLeFichier(d.chemin("rss.mdb"));
        QCOMPARE(contenus.value(flux.url("/F1").toString()), QString(""));
        QVERIFY(contenus.value(flux.url("/F2").toString()).contains("Titre de F2"));
        QVERIFY(contenus.value(flux.url("/F3").toString()).contains("Titre de F3"));

        // Any other write commits the stores kept aside first: in the file once it is done, and written
        // before it (the settings saved after a store empty the document).
        const QString adresse = flux.url("/F2").toString();
        d.catalogue.stockerDocument(adresse, "<rss>stocké</rss>");
        d.catalogue.retirerFlux("F3");
        QCOMPARE(contenusDansLeFichier(d.chemin("rss.mdb")).value(adresse), QString("<rss>stocké</rss>"));
        d.catalogue.stockerDocument(adresse, "<rss>encore</rss>");
        d.catalogue.enregistrerReglages("F2", FeedSettings{"", "", 0, 0, 0});
        QCOMPARE(d.catalogue.lireFlux("F2").value(0).CONTENU_RSS.toString(), QString(""));
    }

    // A store the catalogue refuses ends the run on its error; the documents of that batch are not in the
    // file, and the next run rebuilds their feeds (their validators do not make it ask conditionally).
    void aRefusedStoreIsReportedAndTheNextRunRebuilds() {
        TestHttpServer flux;
        flux.setHandler([](const TestHttpServer::Request &request) {
            if (request.headers.value("if-none-match") == "\"v1\"")
                return reponse(304, {}, {});
            TestHttpServer::Reply reply = reponse(200, rss(request.path, item("Un")), "text/xml");
            reply.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"v1\"")));
            return reply;
        });
        Dossier d;
        for (const char *nom : {"F1", "F2", "F3"})
            d.ajouter(nom, flux.url(QString("/") + nom).toString());
        d.executerSql("CREATE TRIGGER refus BEFORE UPDATE OF CONTENU_RSS ON RSS WHEN NEW.NOM_RSS = 'F2' "
                      "BEGIN SELECT RAISE(ABORT, 'stockage refusé'); END");
        QCOMPARE(d.lancer(), Synchroniser::Fin::Erreur);
        QVERIFY2(d.host.panel(1).contains("stockage refusé"), qPrintable(d.host.panel(1)));
        QVERIFY(!contenusDansLeFichier(d.chemin("rss.mdb")).value(flux.url("/F2").toString()).contains("Un"));

        d.executerSql("DROP TRIGGER refus");
        const QMap<QString, QString> avant = contenusDansLeFichier(d.chemin("rss.mdb"));
        QStringList aRefaire;
        for (const char *nom : {"f1", "f2", "f3"}) {
            const QString index = QDir(d.site()).filePath(QString(nom) + "/index.html");
            if (!avant.value(flux.url(QString("/F") + nom[1]).toString()).contains("Un")) {
                aRefaire.append(nom);
                QFile::remove(index);
            }
        }
        QVERIFY(aRefaire.contains("f2"));
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        for (const QString &nom : std::as_const(aRefaire))
            QVERIFY2(QFile::exists(QDir(d.site()).filePath(nom + "/index.html")), qPrintable(nom));
        const QMap<QString, QString> apres = contenusDansLeFichier(d.chemin("rss.mdb"));
        for (const char *nom : {"/F1", "/F2", "/F3"})
            QVERIFY(apres.value(flux.url(nom).toString()).contains("Un"));
    }

    // What a run killed midway keeps aside (emptied feed folders, enclosures fetched ahead) goes with the
    // next run, counts in no total and shows nowhere in the site; a folder of emptied feeds that is a link
    // to elsewhere is never emptied.
    void leftoversOfAnInterruptedRunGoWithTheNextOne_data() {
        QTest::addColumn<bool>("lien");
        QTest::newRow("dossier") << false;
        QTest::newRow("lien vers ailleurs") << true;
    }

    void leftoversOfAnInterruptedRunGoWithTheNextOne() {
        QFETCH(bool, lien);
        TestHttpServer flux;
        flux.setBody("/f", rss("F", item("Un")));
        Dossier d;
        d.ajouter("F", flux.url("/f").toString());
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        const QString total = d.host.panel(3);

        QTemporaryDir ailleurs;
        creerFichier(QDir(ailleurs.path()).filePath("precieux"), QByteArray(5000, 'p'));
        const QString corbeille = QDir(d.site()).filePath(FolderDisposal::kCorbeille);
        if (lien) {
            QVERIFY(QFile::link(ailleurs.path(), corbeille));
        } else {
            QVERIFY(QDir().mkpath(corbeille + "/abc123/sous"));
            creerFichier(corbeille + "/abc123/sous/1.html", QByteArray(5000, 'v'));
        }
        const QString avance = QDir(d.site()).filePath(FetchAheadFileDownloader::kPrefixeDossier + "xyz789");
        QVERIFY(QDir().mkpath(avance));
        creerFichier(avance + "/1", QByteArray(5000, 'm'));
        const QByteArray sommaire = contenu(QDir(d.site()).filePath("index.html"));

        // F unchanged: its files are counted; through a link, F changes, so that its folder is emptied.
        if (lien)
            flux.setBody("/f", rss("F", item("Deux")));
        d.host.panels = {};
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        if (!lien)
            QCOMPARE(d.host.panel(3), total);
        QCOMPARE(contenu(QDir(d.site()).filePath("index.html")), sommaire);
        QVERIFY(!QFile::exists(avance));
        if (lien) {
            QVERIFY(QFileInfo(corbeille).isSymLink());
            QCOMPARE(QDir(ailleurs.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList("precieux"));
            QVERIFY(contenu(QDir(d.site()).filePath("f/index.html")).contains("Deux"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(corbeilleVide(d.site()), 5000);
        }
    }
};

QTEST_MAIN(TestAheadSite)
#include "tst_aheadsite.moc"
