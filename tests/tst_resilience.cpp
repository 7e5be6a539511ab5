/*
 * Runs the built executable as a separate process on a temporary folder, with a local HTTP server
 * as its web, and judges it by its exit status, its error output and what it leaves on disk. Each
 * test enters its feeds with ajouter() before the first run. The server answers from the test's
 * own thread, so while a program needs a reply the waits must keep the event loop turning; a
 * blocking wait would starve both sides.
 */
#include "catalogue/CatalogueStore.h"
#include "program/ProgramFolder.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Faults around a run of the built program: a second instance, a kill in the middle of a rebuild, a full
// disk.
class TestResilience : public QObject {
    Q_OBJECT

    static QString quillet() { return QStringLiteral(QUILLET_BIN "/quillet"); }

    // Enters a feed in the folder's catalogue before a run. With web at 1 the run fetches the
    // items' pages, which the kill test relies on; the other tests pass 0.
    static void ajouter(const QString &folder, const QString &nom, const QString &url, int web) {
        inscrireFlux(folder, nom, url, FeedSettings{"", "", web, 0, 1});
    }

    // Runs quillet with args to its end while this thread keeps serving HTTP.
    static int lancer(const QStringList &args, QByteArray *err = nullptr) {
        QProcess process;
        process.start(quillet(), args);
        // waitForFinished() here would stop the server while the program waits for its answer.
        // After 60 seconds the program is killed and -1 returned.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (err)
            *err = process.readAllStandardError();
        // An exit code means something only after a normal exit; a crash gives -1, which matches
        // none of the statuses the tests expect.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    static QByteArray flux() {
        QByteArray items;
        for (int i = 1; i <= 3; ++i)
            items += "<item><title>T" + QByteArray::number(i) + "</title><link>/page" +
                     QByteArray::number(i) + "</link></item>";
        return "<rss><channel><title>F</title>" + items + "</channel></rss>";
    }

private slots:
    // A held folder has an exit status of its own, which the hourly service counts as success.
    void secondInstanceIsRefused() {
        TestHttpServer server;
        // A reply that never ends keeps the first program running, and so holding the folder, for
        // as long as the test needs.
        TestHttpServer::Reply hang;
        hang.hang = true;
        server.setReply("/lent", hang);
        QTemporaryDir dir;
        ajouter(dir.path(), "F", server.url("/lent").toString(), 0);
        QProcess first;
        first.start(quillet(), {"--sync", "--folder", dir.path()});
        // The request shows that the first program is past its start and at work in the folder.
        // Starting the second one earlier would leave it to chance which of them gets the folder.
        QTRY_COMPARE_WITH_TIMEOUT(server.hits("/lent"), 1, 20000);
        QByteArray err;
        QCOMPARE(lancer({"--sync", "--folder", dir.path()}, &err), 3);
        QVERIFY(err.contains("travaille déjà"));
        first.kill();
        first.waitForFinished();
        // The lock of a killed program does not stand in the way.
        server.setBody("/lent", flux());
        QCOMPARE(lancer({"--sync", "--folder", dir.path()}), 0);
    }

    void killedInTheMiddleOfARebuildIsRepairedByTheNextRun() {
        TestHttpServer server;
        server.setBody("/flux", flux());
        // The item pages hang: the run is caught while it rebuilds the feed.
        TestHttpServer::Reply hang;
        hang.hang = true;
        for (const QByteArray path : {"/page1", "/page2", "/page3"})
            server.setReply(path, hang);
        QTemporaryDir dir;
        const QString url = server.url("/flux").toString();
        ajouter(dir.path(), "F", url, 1);
        // The server's address is known only at run time, so the feed is served again with whole
        // links: the slash taken out of "<link>/page1" comes back at the end of the root address.
        server.setBody("/flux", flux().replace("<link>/", "<link>" + server.url("/").toEncoded()));

        QProcess run;
        run.start(quillet(), {"--sync", "--folder", dir.path()});
        // A request for a page means the feed was read and its rebuild has begun; as the pages
        // hang, it cannot finish before the kill.
        QTRY_VERIFY_WITH_TIMEOUT(server.hits("/page1") > 0, 20000);
        run.kill();
        QVERIFY(run.waitForFinished());
        const QString index = QDir(dir.path()).filePath("mesrss/f/index.html");
        // The closing tags end a finished page, so their absence proves the kill came in
        // mid-rebuild. Without this check the repair below could pass with nothing to repair.
        QVERIFY(!contenu(index).contains("</body></html>"));

        for (const QByteArray path : {"/page1", "/page2", "/page3"})
            server.setBody(path, "<html><body>page</body></html>", "text/html");
        QCOMPARE(lancer({"--sync", "--folder", dir.path()}), 0);
        QVERIFY(contenu(index).endsWith("</body></html>\r\n"));
        QVERIFY(QFile::exists(QDir(dir.path()).filePath("mesrss/f/3.html")));
        CatalogueStore store;
        store.ouvrir(ProgramFolder(dir.path()));
        // value(0) gives a default record for an empty list, where at(0) would assert.
        QVERIFY(!store.lireFlux().value(0).CONTENU_RSS.toString().isEmpty());
    }

    void fullDiskEndsTheRunAndKeepsTheOtherFeeds() {
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full here");
        TestHttpServer server;
        server.setBody("/a", "<rss><channel><title>A</title><item><title>un</title></item></channel></rss>");
        QTemporaryDir dir;
        ajouter(dir.path(), "A", server.url("/a").toString(), 0);
        // A first run on a healthy disk makes the feed's page, to be compared after the failed
        // run.
        QCOMPARE(lancer({"--sync", "--folder", dir.path()}), 0);
        const QString pageA = QDir(dir.path()).filePath("mesrss/a/index.html");
        const QByteArray before = contenu(pageA);

        // Every write of the summary page now meets a full device.
        const QString summary = QDir(dir.path()).filePath("mesrss/index.html");
        // QFile::link does not replace an existing file, so the page has to go first.
        QVERIFY(QFile::remove(summary));
        QVERIFY(QFile::link("/dev/full", summary));
        QProcess run;
        run.start(quillet(), {"--sync", "--folder", dir.path()});
        QTRY_COMPARE_WITH_TIMEOUT(run.state(), QProcess::NotRunning, 30000);
        // Status 1 is a reported failure, distinct from the 3 of a folder already held.
        QCOMPARE(run.exitCode(), 1);
        QVERIFY(run.readAllStandardError().contains("ERREUR : Disque plein : "));
        QCOMPARE(contenu(pageA), before);
        CatalogueStore store;
        store.ouvrir(ProgramFolder(dir.path()));
        QCOMPARE(store.lireFlux().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestResilience)
#include "tst_resilience.moc"
