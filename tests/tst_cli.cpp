#include "catalogue/CatalogueStore.h"
#include "program/ProgramFolder.h"
#include "support/QuilletProgram.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The built executable on its command line: `quillet --sync` and `--help`.
class TestCli : public QObject {
    Q_OBJECT

    void ajouter(const QString &folder, const QString &nom, const QString &url) {
        CatalogueStore store;
        store.ouvrir(ProgramFolder(folder));
        store.executer(QStringLiteral("INSERT INTO RSS VALUES (%1, %2, '', 0, '', '', 0, 1, NULL)")
                           .arg(texteSQL(nom), texteSQL(url)));
    }

private slots:
    // The usage text names the program's folder that would be used, and the exit statuses.
    void help() {
        const Sortie sortie = quillet({"--help"});
        QCOMPARE(sortie.code, 0);
        QVERIFY(sortie.out.contains("--sync"));
        QVERIFY2(sortie.out.contains("Dossier du programme : " QUILLET_BIN "\n"), sortie.out.constData());
        QVERIFY(sortie.out.contains("\n  3  dossier déjà ouvert par un autre Quillet"));
        QTemporaryDir dir;
        const Sortie autre = quillet({"--folder", dir.path(), "--help"});
        QCOMPARE(autre.code, 0);
        QVERIFY(autre.out.contains(("Dossier du programme : " + dir.path() + "\n").toUtf8()));
    }

    // A copy laid out as an installation (bin/ beside lib/quillet/ holding the shell library) keeps its
    // catalogue in the user's data folder, made on first start, and writes nothing beside its executable.
    void installedCopyKeepsItsFolderInTheUserData() {
        QTemporaryDir prefixe;
        const QDir racine(prefixe.path());
        QVERIFY(racine.mkpath("bin") && racine.mkpath("lib/quillet") && racine.mkpath("home"));
        const QString executable = racine.filePath("bin/quillet");
        QVERIFY(QFile::copy(QUILLET_BIN "/quillet", executable));
        // The build's run path looks beside the executable: a copy of the shell library there lets it start.
        QVERIFY(QFile::copy(QUILLET_BIN "/libquilletshell.so", racine.filePath("bin/libquilletshell.so")));
        QVERIFY(QFile::copy(QUILLET_BIN "/libquilletshell.so",
                            racine.filePath("lib/quillet/libquilletshell.so")));
        const QStringList binAvant = QDir(racine.filePath("bin")).entryList(QDir::AllEntries | QDir::Hidden);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", racine.filePath("home"));
        env.insert("XDG_DATA_HOME", racine.filePath("donnees"));
        const QString dossier = racine.filePath("donnees/quillet");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(executable, {"--help"});
        QVERIFY(process.waitForFinished(30000));
        QVERIFY(
            process.readAllStandardOutput().contains(("Dossier du programme : " + dossier + "\n").toUtf8()));
        QVERIFY(!QFileInfo::exists(dossier));

        process.start(executable, {"--sync"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QFileInfo::exists(QDir(dossier).filePath("rss.mdb")));
        QCOMPARE(QDir(racine.filePath("bin")).entryList(QDir::AllEntries | QDir::Hidden), binAvant);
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

    // Without a display and with no platform to show windows, --sync still runs: it creates no widget. Its
    // report names each feed that could not be had, and why; a run that had every feed prints no report.
    void syncReportsFeedsNotHadWithoutAWindow() {
        TestHttpServer server;
        server.setBody("/f", "<rss><channel><title>F</title></channel></rss>");
        TestHttpServer::Reply notFound;
        notFound.status = 404;
        server.setReply("/absent", notFound);
        QTemporaryDir dir;
        ajouter(dir.path(), "Présent", server.url("/f").toString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "aucune-plateforme");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");

        Sortie sortie = quillet({"--sync", "--folder", dir.path()}, env);
        QCOMPARE(sortie.code, 0);
        QVERIFY2(!sortie.err.contains("Flux non obtenus"), sortie.err.constData());

        ajouter(dir.path(), "Absent", server.url("/absent").toString());
        sortie = quillet({"--sync", "--folder", dir.path()}, env);
        QCOMPARE(sortie.code, 0);
        QVERIFY2(sortie.err.contains("Flux non obtenus cette fois (1)"), sortie.err.constData());
        QVERIFY2(
            sortie.err.contains(
                QString("  Absent (%1) : erreur HTTP 404").arg(server.url("/absent").toString()).toUtf8()),
            sortie.err.constData());
        QVERIFY2(sortie.err.contains("quillet.sync: Flux « Absent »"), sortie.err.constData());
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
