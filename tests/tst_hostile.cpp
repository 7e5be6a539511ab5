#include "catalogue/CatalogueStore.h"
#include "platform/io/Downloader.h"
#include "platform/io/Error.h"
#include "platform/io/PageBrowser.h"
#include "platform/io/PerHostNetworkManager.h"
#include "platform/io/XmlDocument.h"
#include "program/ProgramFolder.h"
#include "support/HostileServer.h"
#include "support/TestFeeds.h"
#include "support/TestHttpServer.h"
#include "support/TestProgramFolder.h"
#include "support/TestRunHost.h"
#include "sync/NetworkFileDownloader.h"
#include "sync/Synchroniser.h"
#include "sync/TextFile.h"
#include "sync/ahead/NetworkSeams.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Servers that misbehave on purpose: bodies that inflate without end, bytes one at a time, headers that never
// end, enclosures without a size under a limit, addresses of local files. Whatever they send, a run ends,
// reads a bounded number of bytes and writes nothing it should not.
class TestHostile : public QObject {
    Q_OBJECT

    // A program folder with its catalogue and a run host.
    struct Dossier {
        QTemporaryDir dir;
        CatalogueStore catalogue;
        TestRunHost host{3000};

        Dossier() { catalogue.ouvrir(ProgramFolder(dir.path())); }
        void ajouter(const QString &nom, const QString &url, int web = 0, int mp3 = 0, int images = 0) {
            inscrireFlux(catalogue, nom, url, FeedSettings{QString(), QString(), web, mp3, 1, images});
            host.entries = int(catalogue.lireFlux().size());
        }
        // The run with the network seams (fetching ahead unless QUILLET_FETCH_AHEAD is 0), or with this
        // downloader.
        Synchroniser::Fin lancer(std::unique_ptr<FileDownloader> downloader = nullptr) {
            auto network = std::make_unique<PerHostNetworkManager>();
            Synchroniser::Fin fin = Synchroniser::Fin::Normale;
            {
                Synchroniser run(host, catalogue, ProgramFolder(dir.path()));
                NetworkSeams seams = seamsReseau(host, network.get(), ProgramFolder(dir.path()));
                run.setDocumentLoader(std::move(seams.loader));
                run.setPageCapture(std::move(seams.capture));
                run.setFileDownloader(downloader ? std::move(downloader) : std::move(seams.downloader));
                fin = run.synchroniser();
                nonObtenus = run.fluxNonObtenus();
            }
            QElapsedTimer fermeture;
            fermeture.start();
            network.reset();
            fermetureMs = fermeture.elapsed();
            return fin;
        }
        QList<FeedFailure> nonObtenus;
        qint64 fermetureMs = 0; // how long the last run's network took to go
        QString chemin(const QString &relative) const { return QDir(dir.path()).filePath(relative); }
        QString contenu(const QString &url) {
            for (const FeedRecord &flux : catalogue.lireFlux())
                if (flux.URL_RSS == url)
                    return flux.CONTENU_RSS.toString();
            return "<absent>";
        }
        // The bytes of the files kept under mesrss.
        qint64 octetsGardes() const {
            qint64 total = 0;
            QDirIterator it(chemin("mesrss"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                total += it.fileInfo().size();
            }
            return total;
        }
    };

    static HostileServer::Behaviour sansFin(const QByteArray &encodage, const QByteArray &debut,
                                            const QByteArray &type) {
        HostileServer::Behaviour behaviour;
        behaviour.kind = HostileServer::Behaviour::EndlessBody;
        behaviour.contentEncoding = encodage;
        behaviour.head = debut;
        behaviour.contentType = type;
        return behaviour;
    }

private slots:
    void initTestCase() { qunsetenv("QUILLET_FETCH_AHEAD"); }

    // A body that inflates about 25:1 without end (below the decoder's own guard) is stopped once its bound
    // is passed after decoding: the server has sent little more than the bound divided by the ratio.
    void inflatingBodiesStopAtTheirBound_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("encoding");
        QTest::newRow("document gzip") << "document" << QByteArray("gzip");
        QTest::newRow("document deflate") << "document" << QByteArray("deflate");
        QTest::newRow("page gzip") << "page" << QByteArray("gzip");
        QTest::newRow("enclosure gzip") << "enclosure" << QByteArray("gzip");
        QTest::newRow("enclosure plain") << "enclosure" << QByteArray();
    }
    void inflatingBodiesStopAtTheirBound() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, encoding);
        HostileServer server;
        QNetworkAccessManager network;
        QTemporaryDir dir;
        qint64 borne = 0;
        bool fini = false;
        QString echec;
        std::unique_ptr<QObject> objet;
        if (kind == u"document") {
            server.setBehaviour("/f", sansFin(encoding, "<rss><channel>", "text/xml"));
            auto document = std::make_unique<XmlDocument>(&network);
            connect(document.get(), &XmlDocument::completed, this, [&] {
                fini = true;
                echec = static_cast<XmlDocument *>(objet.get())->loadFailure();
            });
            document->load(server.url("/f").toString());
            borne = XmlDocument::MaxDocumentSize;
            objet = std::move(document);
        } else if (kind == u"page") {
            server.setBehaviour("/f", sansFin(encoding, "<html><body>", "text/html"));
            auto page = std::make_unique<PageBrowser>(&network);
            connect(page.get(), &PageBrowser::completed, this, [&] {
                fini = true;
                echec = static_cast<PageBrowser *>(objet.get())->loadFailure();
            });
            page->Navigate(server.url("/f").toString());
            borne = 64 * 1024 * 1024;
            objet = std::move(page);
        } else {
            server.setBehaviour("/f", sansFin(encoding, "ID3", "audio/mpeg"));
            auto downloader = std::make_unique<Downloader>(&network);
            connect(downloader.get(), &Downloader::finished, this, [&] {
                fini = true;
                echec = static_cast<Downloader *>(objet.get())->failure();
            });
            borne = 4 * 1024 * 1024;
            downloader->start(server.url("/f").toString(), QDir(dir.path()).filePath("f.mp3"), borne);
            objet = std::move(downloader);
        }
        QTRY_VERIFY_WITH_TIMEOUT(fini, 30000);
        QVERIFY2(!echec.isEmpty(), qPrintable(echec));
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 5000);
        // What was on the wire: the bound's worth of compressed bytes, plus what the buffers held (the
        // client's receive buffer on the loopback may grow to several megabytes, more on a busy machine);
        // without a bound the transfer never ends.
        const qint64 ratio = encoding.isEmpty() ? 1 : 20;
        QVERIFY2(server.bytesSent() < borne / ratio + 24 * 1024 * 1024,
                 qPrintable(QString::number(server.bytesSent())));
        QVERIFY(!QFile::exists(QDir(dir.path()).filePath("f.mp3")));
    }

    // An enclosure sent a byte at a time is stopped once its average falls under the rate allowed after its
    // first moments, each byte notwithstanding, with a reason of its own; while each byte comes within the
    // silence allowed, that is no silence, however long the transfer lasts.
    void tricklingEnclosure_data() {
        QTest::addColumn<int>("taille");
        QTest::addColumn<int>("intervalle");
        QTest::addColumn<bool>("vitesseSurveillee"); // a short first moment, else a short silence allowed
        QTest::newRow("too slow past its first moments") << 100000 << 20 << true;
        QTest::newRow("each byte within the silence allowed") << 10 << 60 << false;
    }
    void tricklingEnclosure() {
        QFETCH(int, taille);
        QFETCH(int, intervalle);
        QFETCH(bool, vitesseSurveillee);
        HostileServer server;
        HostileServer::Behaviour lent;
        lent.kind = HostileServer::Behaviour::Trickle;
        lent.body = QByteArray(taille, 'x');
        lent.intervalMs = intervalle;
        server.setBehaviour("/lent.mp3", lent);
        QTemporaryDir dir;
        const QString local = QDir(dir.path()).filePath("lent.mp3");
        Downloader downloader;
        if (vitesseSurveillee)
            downloader.setMinimumRate(300, 16 * 1024);
        else
            downloader.setInactivityTimeout(250);
        QSignalSpy fin(&downloader, &Downloader::finished);
        downloader.start(server.url("/lent.mp3").toString(), local);
        QVERIFY(fin.wait(10000));
        if (vitesseSurveillee) {
            QVERIFY(!downloader.succeeded());
            QVERIFY2(downloader.failure().contains(u"trop lent"), qPrintable(downloader.failure()));
            QVERIFY(downloader.bytesReceived() > 0);
            QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 5000);
            return;
        }
        QVERIFY2(downloader.succeeded(), qPrintable(downloader.failure()));
        QFile file(local);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(taille, 'x'));
    }

    // Headers that never end hold one request, not the run: it is dropped when its wait ends, and the feeds
    // after it, on the same host and on others, are had as usual.
    void stuckHeadersCostOneFeed_data() {
        QTest::addColumn<bool>("ahead");
        QTest::newRow("fetching ahead") << true;
        QTest::newRow("one at a time") << false;
    }
    void stuckHeadersCostOneFeed() {
        QFETCH(bool, ahead);
        if (!ahead)
            qputenv("QUILLET_FETCH_AHEAD", "0");
        HostileServer hostile;
        HostileServer::Behaviour sansFin;
        sansFin.kind = HostileServer::Behaviour::EndlessHeaders;
        sansFin.intervalMs = 1;
        hostile.setBehaviour("/bloque", sansFin);
        Dossier d;
        d.host.timer1.setInterval(1500);
        d.ajouter("A bloqué", hostile.url("/bloque").toString());
        // Feeds of the same host (asked for together with the stuck one when fetching ahead), and of other
        // hosts.
        QStringList memeHote;
        for (int i = 0; i < 3; ++i) {
            const QByteArray chemin = "/flux" + QByteArray::number(i);
            hostile.setBody(chemin, rss("Même hôte " + QByteArray::number(i), item("Un")));
            memeHote.append(hostile.url(QString::fromLatin1(chemin)).toString());
            d.ajouter(QStringLiteral("B%1").arg(i), memeHote.last());
        }
        std::vector<std::unique_ptr<TestHttpServer>> autres;
        QStringList autresHotes;
        for (int i = 0; i < 3; ++i) {
            autres.push_back(std::make_unique<TestHttpServer>());
            autres.back()->setBody("/flux", rss("Autre hôte " + QByteArray::number(i), item("Deux")));
            autresHotes.append(autres.back()->url("/flux").toString());
            d.ajouter(QStringLiteral("C%1").arg(i), autresHotes.last());
        }
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        for (const QString &adresse : std::as_const(autresHotes))
            QVERIFY2(d.contenu(adresse).contains(u"<item>"), qPrintable(adresse));
        qunsetenv("QUILLET_FETCH_AHEAD");
        QCOMPARE(d.nonObtenus.size(), 1);
        QCOMPARE(d.nonObtenus[0].nom, QStringLiteral("A bloqué"));
        for (const QString &adresse : std::as_const(memeHote))
            QVERIFY2(d.contenu(adresse).contains(u"<item>"), qPrintable(adresse));
        // Nor is the run's end held: Qt waits up to 5 s for a manager's thread when it is deleted, and the
        // stuck request's thread is still held by the server.
        QVERIFY2(d.fermetureMs < 2500, qPrintable(QString::number(d.fermetureMs)));
    }

    // Enclosures without an announced size, fetched ahead under a limit, or one that never ends: the run
    // ends, keeps what the limit allows, and reads from the network little more than it keeps.
    void enclosuresUnderALimit_data() {
        QTest::addColumn<bool>("announce");
        QTest::addColumn<bool>("endless");
        QTest::newRow("sizes announced") << true << false;
        QTest::newRow("sizes unknown") << false << false;
        QTest::newRow("one endless") << false << true;
    }
    void enclosuresUnderALimit() {
        QFETCH(bool, announce);
        QFETCH(bool, endless);
        HostileServer server;
        constexpr qint64 kTaille = 700 * 1024;
        QByteArray items;
        for (int i = 0; i < 40; ++i) {
            const QByteArray chemin = "/joint" + QByteArray::number(i) + ".mp3";
            HostileServer::Behaviour joint;
            joint.announce = announce;
            joint.contentType = "audio/mpeg";
            joint.body = QByteArray(kTaille, char('a' + i % 26));
            if (endless && i == 0)
                joint = sansFin({}, "ID3", "audio/mpeg");
            server.setBehaviour(chemin, joint);
            items += item("Article " + QByteArray::number(i), {},
                          server.url(QString::fromLatin1(chemin)).toEncoded());
        }
        server.setBody("/flux", rss("Joints", items));
        Dossier d;
        d.host.limit = "3";
        d.ajouter("Joints", server.url("/flux").toString(), 0, 1);
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 5000);
        const qint64 gardes = d.octetsGardes();
        QVERIFY(gardes <= 3 * 1000 * 1024);
        if (!endless)
            QVERIFY2(gardes >= 3 * kTaille, qPrintable(QString::number(gardes)));
        // Kept, half as much again, and one enclosure under way on the host (the endless one counts as
        // what the limit allowed), with what the buffers of a stopped transfer held: a body that never ends
        // fills the loopback's and Qt's buffers, the more so on a busy machine, but without its bound it
        // would never end.
        const qint64 lus = server.bytesSent();
        const qint64 enVol = endless ? 3 * 1000 * 1024 : kTaille;
        const qint64 kTampons = (endless ? 24 : 2) * 1024 * 1024;
        QVERIFY2(lus <= gardes * 3 / 2 + enVol + kTampons,
                 qPrintable(QStringLiteral("%1 lus pour %2 gardés").arg(lus).arg(gardes)));
        // The enclosures after the limit are not asked for, each, again.
        int demandes = 0;
        for (int i = 0; i < 40; ++i)
            demandes += server.hits("/joint" + QByteArray::number(i) + ".mp3");
        QVERIFY2(demandes < 20, qPrintable(QString::number(demandes)));
    }

    // A feed fetched over the web names local files as its items' links, enclosures and pictures: none is
    // read, none reaches the site.
    void remoteFeedReachesNoLocalFile() {
        QTemporaryDir secrets;
        const QString secret = QDir(secrets.path()).filePath("secret.mp3");
        const QString page = QDir(secrets.path()).filePath("secret.html");
        const QString image = QDir(secrets.path()).filePath("secret.png");
        for (const QString &chemin : {secret, page, image}) {
            QFile file(chemin);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<html><body>SECRET</body></html>");
        }
        const QByteArray fichier = QUrl::fromLocalFile(secret).toEncoded();
        TestHttpServer server;
        const QByteArray description =
            "<description>&lt;img src=\"" + QUrl::fromLocalFile(image).toEncoded() + "\"&gt;</description>";
        server.setBody("/flux",
                       rss("Distant", item("Fichier", QUrl::fromLocalFile(page).toEncoded(), fichier) +
                                          item("Chemin", page.toUtf8(), secret.toUtf8()) +
                                          "<item><title>Image</title>" + description + "</item>"));
        Dossier d;
        d.ajouter("Distant", server.url("/flux").toString(), 1, 1, 1);
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QVERIFY(!d.contenu(server.url("/flux").toString()).isEmpty());
        QDirIterator it(d.chemin("mesrss"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("SECRET"), qPrintable(file.fileName()));
        }
    }

    // A disk with no room left: the run ends on it, says how much it needed, and does not store the feed's
    // document, so that the next run, with room again, rebuilds the feed whole.
    void fullDiskEndsTheRunAndLosesNothing() {
        if (!QFileInfo(QStringLiteral("/dev/full")).exists())
            QSKIP("no /dev/full on this system");
        // The enclosure's bytes go to a file that is /dev/full, which refuses every write for lack of space.
        class DisquePlein : public FileDownloader {
        public:
            explicit DisquePlein(QNetworkAccessManager *network) : m_reel(network) {
                m_reel.setDurable(false);
            }
            bool DownloadFile(const QString &sURL, const QString &sLocalFile, qint64 maxBytes,
                              QString *typeServi) override {
                QFile::link(QStringLiteral("/dev/full"), sLocalFile + QStringLiteral(".part"));
                return m_reel.DownloadFile(sURL, sLocalFile, maxBytes, typeServi);
            }

        private:
            NetworkFileDownloader m_reel;
        };
        TestHttpServer server;
        server.setBody("/joint.mp3", QByteArray(300 * 1024, 'm'), "audio/mpeg");
        server.setBody("/flux", rss("Podcast", item("Un", {}, server.url("/joint.mp3").toEncoded())));
        Dossier d;
        d.ajouter("Podcast", server.url("/flux").toString(), 0, 1);
        QNetworkAccessManager network;
        QCOMPARE(d.lancer(std::make_unique<DisquePlein>(&network)), Synchroniser::Fin::Erreur);
        QVERIFY2(d.host.panel(1).startsWith(u"Disque plein : "), qPrintable(d.host.panel(1)));
        QVERIFY2(d.host.panel(1).contains(u"300 Ko pour ce fichier"), qPrintable(d.host.panel(1)));
        QCOMPARE(d.contenu(server.url("/flux").toString()), QString());

        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QCOMPARE(QFileInfo(d.chemin("mesrss/podcast/joint.mp3")).size(), 300 * 1024);
        QVERIFY(!d.contenu(server.url("/flux").toString()).isEmpty());
    }

    // The site's pages on a full disk say so.
    void fullDiskPagesSaySo() {
        if (!QFileInfo(QStringLiteral("/dev/full")).exists())
            QSKIP("no /dev/full on this system");
        QTemporaryDir dir;
        const QString page = QDir(dir.path()).filePath("index.html");
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), page));
        QString message;
        try {
            textfile::ecrireLigne(page, QStringLiteral("<html>"));
        } catch (const DiskFullError &error) {
            message = error.description;
        }
        QVERIFY2(message.startsWith(u"Disque plein : "), qPrintable(message));
    }

    // A writer killed in mid-transaction leaves a hot journal: the catalogue is rolled back and opened, as
    // any SQLite program would; a file that is not a catalogue stays refused and untouched, journal or not.
    void hotJournalIsRolledBack() {
        QTemporaryDir source;
        QTemporaryDir copie;
        {
            CatalogueStore store;
            store.ouvrir(ProgramFolder(source.path()));
            inscrireFlux(store, QStringLiteral("Avant"), QStringLiteral("http://a/"));
        }
        const QString base = QDir(source.path()).filePath("rss.mdb");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "ecrivain");
            db.setDatabaseName(base);
            QVERIFY(db.open());
            QSqlQuery query(db);
            // A small cache: the transaction's pages reach the file before it commits.
            QVERIFY(query.exec("PRAGMA cache_size = 10"));
            QVERIFY(query.exec("BEGIN"));
            QVERIFY(query.exec("UPDATE RSS SET NOM_RSS = 'Pendant'"));
            for (int i = 0; i < 200; ++i)
                QVERIFY(query.exec(QStringLiteral("INSERT INTO RSS (NOM_RSS, CONTENU_RSS) VALUES ('x', '%1')")
                                       .arg(QString(8000, u'y'))));
            // The files as a kill would leave them.
            QVERIFY(QFile::copy(base, QDir(copie.path()).filePath("rss.mdb")));
            QVERIFY(QFile::copy(base + "-journal", QDir(copie.path()).filePath("rss.mdb-journal")));
            QVERIFY(query.exec("ROLLBACK"));
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("ecrivain");

        CatalogueStore store;
        store.ouvrir(ProgramFolder(copie.path()));
        const QList<FeedRecord> flux = store.lireFlux();
        QCOMPARE(flux.size(), 1);
        QCOMPARE(flux[0].NOM_RSS, QStringLiteral("Avant"));
        store.fermer();

        QTemporaryDir autre;
        const QByteArray texte = "ceci n'est pas une base\n";
        for (const QString &nom : {QStringLiteral("rss.mdb"), QStringLiteral("rss.mdb-journal")}) {
            QFile file(QDir(autre.path()).filePath(nom));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(texte);
        }
        CatalogueStore refuse;
        QVERIFY_THROWS_EXCEPTION(Error, refuse.ouvrir(ProgramFolder(autre.path())));
        for (const QString &nom : {QStringLiteral("rss.mdb"), QStringLiteral("rss.mdb-journal")}) {
            QFile file(QDir(autre.path()).filePath(nom));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), texte);
        }
    }
};

QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
