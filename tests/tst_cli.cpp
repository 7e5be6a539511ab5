#include "catalogue/CatalogueStore.h"
#include "program/ProgramFolder.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The built executable on its command line: `quillet --sync` and `--help`.
class TestCli : public QObject {
    Q_OBJECT

    struct Sortie {
        int code = -1;
        QByteArray out;
        QByteArray err;
    };

    Sortie quillet(const QStringList &args) {
        QProcess process;
        process.start(QStringLiteral(QUILLET_BIN "/quillet"), args);
        // The test server answers from this thread: keep its events running while the program works.
        Sortie sortie;
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
            process.kill();
            process.waitForFinished();
            return sortie;
        }
        sortie.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        sortie.out = process.readAllStandardOutput();
        sortie.err = process.readAllStandardError();
        return sortie;
    }

    void ajouter(const QString &folder, const QString &nom, const QString &url) {
        CatalogueStore store;
        store.ouvrir(ProgramFolder(folder));
        store.executer(QStringLiteral("INSERT INTO RSS VALUES (%1, %2, '', 0, '', '', 0, 1, NULL)")
                           .arg(texteSQL(nom), texteSQL(url)));
    }

private slots:
    void help() {
        const Sortie sortie = quillet({"--help"});
        QCOMPARE(sortie.code, 0);
        QVERIFY(sortie.out.contains("--sync"));
    }

    void badUsageAndUnusableFolder_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown argument") << QStringList({"--sync", "--bavard"});
        QTest::newRow("folder missing its name") << QStringList({"--sync", "--folder"});
        QTest::newRow("no such folder") << QStringList({"--sync", "--folder", "/nulle/part/quillet"});
    }
    void badUsageAndUnusableFolder() {
        QFETCH(QStringList, args);
        const Sortie sortie = quillet(args);
        QCOMPARE(sortie.code, 2);
        QVERIFY(!sortie.err.isEmpty());
    }

    void notACatalogue() {
        QTemporaryDir dir;
        QFile file(QDir(dir.path()).filePath("rss.mdb"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("texte");
        file.close();
        const Sortie sortie = quillet({"--sync", "--folder", dir.path()});
        QCOMPARE(sortie.code, 2);
        QVERIFY(sortie.err.contains("rss.mdb"));
    }

    void syncBuildsTheSite() {
        TestHttpServer server;
        server.setBody("/f",
                       "<rss><channel><title>Été</title><item><title>Un</title></item></channel></rss>");
        QTemporaryDir dir;
        ajouter(dir.path(), "Été", server.url("/f").toString());
        const Sortie sortie = quillet({"--sync", "--folder", dir.path()});
        QCOMPARE(sortie.code, 0);
        QVERIFY(sortie.out.contains("[2] 1/1"));
        QVERIFY(sortie.out.contains("Synchro termin"));
        QVERIFY(QFile::exists(QDir(dir.path()).filePath("mesrss/_t_/index.html")));
        QVERIFY(QFile::exists(QDir(dir.path()).filePath("param.ini")));
    }

    void immediateFailureExitsOne() {
        QTemporaryDir dir;
        ajouter(dir.path(), "F", "ftp://exemple/flux");
        const Sortie sortie = quillet({"--sync", "--folder", dir.path()});
        QCOMPARE(sortie.code, 1);
        QVERIFY(sortie.err.contains("ERREUR SUR F"));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
