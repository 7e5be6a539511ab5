#include "catalogue/CatalogueStore.h"
#include "console/ConsoleHost.h"
#include "program/ProgramFolder.h"
#include "support/QuilletProgram.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestProgramFolder.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs quillet as in a terminal of 100 columns: its standard output and error on a pseudo-terminal, which
// gives both in out (its line ends as "\r\n"). The test's own events keep running meanwhile.
Sortie quilletDansUnTerminal(const QStringList &args) {
    QList<QByteArray> arguments{QByteArrayLiteral(QUILLET_BIN "/quillet")};
    for (const QString &argument : args)
        arguments.append(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    winsize taille{};
    taille.ws_col = 100;
    taille.ws_row = 30;
    int maitre = -1;
    Sortie sortie;
    const pid_t pid = forkpty(&maitre, nullptr, nullptr, &taille);
    if (pid < 0)
        return sortie;
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    fcntl(maitre, F_SETFL, fcntl(maitre, F_GETFL) | O_NONBLOCK);
    int statut = 0;
    bool fini = false;
    // Once the program has ended, its terminal is read to the end (EIO: no writer left).
    const bool lu = QTest::qWaitFor(
        [&] {
            char tampon[4096];
            ssize_t n = 0;
            while ((n = read(maitre, tampon, sizeof tampon)) > 0)
                sortie.out.append(tampon, n);
            const int erreur = errno;
            if (!fini && waitpid(pid, &statut, WNOHANG) == pid)
                fini = true;
            return fini && (n == 0 || erreur == EIO);
        },
        60000);
    if (!fini) {
        kill(pid, SIGKILL);
        waitpid(pid, &statut, 0);
    }
    close(maitre);
    if (lu && WIFEXITED(statut))
        sortie.code = WEXITSTATUS(statut);
    return sortie;
}

QList<QByteArray> lignes(const QByteArray &texte) {
    QList<QByteArray> resultat = texte.split('\n');
    if (!resultat.isEmpty() && resultat.last().isEmpty())
        resultat.removeLast();
    return resultat;
}

// Every file under a folder with its size, time of change and bytes: what "left as it was" compares.
QStringList etat(const QString &dossier) {
    QStringList fichiers;
    QDirIterator it(dossier, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.fileName() == QLatin1String(".quillet.lock"))
            continue;
        fichiers.append(QStringLiteral("%1 %2 %3 %4")
                            .arg(info.filePath())
                            .arg(info.size())
                            .arg(info.lastModified().toMSecsSinceEpoch())
                            .arg(QString::fromLatin1(contenu(info.filePath()).toHex().left(64))));
    }
    fichiers.sort();
    return fichiers;
}

} // namespace

// The built executable on its command line: `quillet --sync` and `--help`.
class TestCli : public QObject {
    Q_OBJECT

    // A feed of the catalogue; web: its items' pages are captured (as HTML), mp3: its enclosures kept.
    void ajouter(const QString &folder, const QString &nom, const QString &url, bool web = false,
                 bool mp3 = false) {
        inscrireFlux(folder, nom, url, FeedSettings{"", "", web ? 1 : 0, mp3 ? 1 : 0, 1});
    }

    static QByteArray flux(const QString &titre, const QStringList &items) {
        return ("<rss><channel><title>" + titre + "</title>" + items.join(QString()) + "</channel></rss>")
            .toUtf8();
    }
    static QString item(const QString &titre, const QString &lien = QString(),
                        const QString &enclosure = QString()) {
        return "<item><title>" + titre + "</title>" +
               (lien.isEmpty() ? QString() : "<link>" + lien + "</link>") +
               (enclosure.isEmpty() ? QString()
                                    : "<enclosure url=\"" + enclosure + "\" type=\"audio/mpeg\"/>") +
               "</item>";
    }

private slots:
    // An address at .invalid never resolves; the resolver is given one second, once, so that a machine whose
    // name server cannot be reached says so within Timer1 as well.
    void initTestCase() { qputenv("RES_OPTIONS", "timeout:1 attempts:1"); }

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
        QTest::newRow("verbose and quiet") << QStringList({"--sync", "--verbose", "--quiet"});
        QTest::newRow("verbose without sync") << QStringList({"--verbose", "--export-opml", "-"});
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
        const Sortie sortie = quillet({"--sync", "--verbose", "--folder", dir.path()});
        QCOMPARE(sortie.code, 0);
        QVERIFY(sortie.out.contains("[2] 1/1"));
        QVERIFY(sortie.out.contains("[1] Synchro terminé à"));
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

    // In a terminal one status line is rewritten in place, then comes the end report; through a pipe nothing
    // is printed while the run goes, then one summary line. Neither prints a line per item or per panel.
    void terminalAgainstPipe() {
        TestHttpServer server;
        server.setBody("/f", flux("Été", {item("Un"), item("Deux"), item("Trois")}));
        server.setBody("/g", flux("Hiver", {item("Quatre")}));
        QTemporaryDir dir;
        ajouter(dir.path(), "Été", server.url("/f").toString());
        ajouter(dir.path(), "Hiver", server.url("/g").toString());

        const Sortie terminal = quilletDansUnTerminal({"--sync", "--folder", dir.path()});
        QCOMPARE(terminal.code, 0);
        const QString texte = QString::fromUtf8(terminal.out);
        QVERIFY2(texte.contains(QRegularExpression(
                     "\r[0-9]/2 flux · (Été|Hiver|…) · [^\r\n]* sur 10 Mo · 0:[0-9]{2}\x1b\\[K")),
                 terminal.out.constData());
        QVERIFY2(texte.contains(
                     QRegularExpression("\r\x1b\\[KSynchro terminée en [0-9]+ s : 2 flux parcourus sur 2 "
                                        "\\(2 reconstruits, 0 inchangé, 0 non obtenu\\), 4 éléments écrits")),
                 terminal.out.constData());
        QVERIFY2(texte.contains("\r\nFlux reconstruits : Été, Hiver\r\n"), terminal.out.constData());
        QVERIFY2(!texte.contains("[1]") && !texte.contains("[2]") && !texte.contains("Un"),
                 terminal.out.constData());

        const Sortie tube = quillet({"--sync", "--folder", dir.path()});
        QCOMPARE(tube.code, 0);
        QVERIFY2(tube.err.isEmpty(), tube.err.constData());
        const QList<QByteArray> sorties = lignes(tube.out);
        QCOMPARE(sorties.size(), 1);
        QVERIFY2(QRegularExpression(
                     "^Synchro terminée en [0-9]+ s : 2 flux parcourus sur 2 \\(0 reconstruit, 2 "
                     "inchangés, 0 non obtenu\\), 0 élément écrit, 0 page et 0 fichier joint gardés, "
                     "[0-9]+[.,]00 Ko sur 10 Mo\\.$")
                     .match(QString::fromUtf8(sorties[0]))
                     .hasMatch(),
                 sorties[0].constData());
    }

    // The summary's figures are the run's: feeds rebuilt, unchanged and not had, items written, pages and
    // enclosures kept, and the storage total the window's panel shows last.
    void summaryCountsTheRun() {
        TestHttpServer server;
        server.setBody("/p1", "<html><body><p>Page un</p></body></html>", "text/html");
        server.setBody("/p2", "<html><body><p>Page deux</p></body></html>", "text/html");
        server.setBody("/e.mp3", QByteArray(3000, 'm'), "audio/mpeg");
        server.setBody("/a", flux("A", {item("Un", server.url("/p1").toString())}));
        server.setBody("/b", flux("B", {item("Stable")}));
        server.setBody("/c", flux("C", {item("C un")}));
        QTemporaryDir dir;
        ajouter(dir.path(), "A", server.url("/a").toString(), true, true);
        ajouter(dir.path(), "B", server.url("/b").toString());
        ajouter(dir.path(), "C", server.url("/c").toString());
        QCOMPARE(quillet({"--sync", "--folder", dir.path()}).code, 0);

        // A changes, B does not, C is gone.
        server.setBody("/a",
                       flux("A", {item("Un", server.url("/p1").toString(), server.url("/e.mp3").toString()),
                                  item("Deux", server.url("/p2").toString()), item("Trois")}));
        TestHttpServer::Reply absent;
        absent.status = 404;
        server.setReply("/c", absent);
        const Sortie sortie = quillet({"--sync", "--verbose", "--folder", dir.path()});
        QCOMPARE(sortie.code, 0);
        const QList<QByteArray> sorties = lignes(sortie.out);
        QVERIFY(sorties.size() > 2);
        QByteArray total;
        for (const QByteArray &ligne : sorties)
            if (ligne.startsWith("[3] "))
                total = ligne.mid(4);
        QVERIFY(!total.isEmpty());
        const QString attendu =
            QStringLiteral("3 flux parcourus sur 3 (1 reconstruit, 1 inchangé, 1 non obtenu), "
                           "3 éléments écrits, 2 pages et 1 fichier joint gardés, %1 sur 10 Mo.")
                .arg(QString::fromUtf8(total));
        QVERIFY2(QString::fromUtf8(sorties.last()).endsWith(attendu), sorties.last().constData());
        QVERIFY2(sorties.last().startsWith("Synchro terminée en "), sorties.last().constData());
        QVERIFY2(sortie.err.contains("Flux non obtenus cette fois (1)"), sortie.err.constData());
    }

    // The status line never wraps, which would leave a line behind at each rewriting: the feed's name gives
    // way first, then the end of the line.
    void statusLineFitsTheTerminal_data() {
        QTest::addColumn<int>("colonnes");
        QTest::addColumn<QString>("milieu"); // between "3/200 flux · " and the total; empty: the line is cut
        QTest::newRow("wide: the whole name") << 100 << "Slashdot, les nouvelles du jour";
        QTest::newRow("narrow: the name cut") << 50 << "…";
        QTest::newRow("very narrow: the line cut") << 12 << "";
    }
    void statusLineFitsTheTerminal() {
        QFETCH(int, colonnes);
        QFETCH(QString, milieu);
        RunSummary bilan;
        bilan.fluxTermines = 3;
        bilan.fluxTotal = 200;
        bilan.fluxCourant = "Slashdot, les nouvelles du jour";
        bilan.totalKo = 1234;
        bilan.limiteMo = 10;
        const QString ligne = ConsoleHost::texteEtat(bilan, 42000, colonnes);
        QVERIFY2(ligne.size() <= colonnes, qPrintable(ligne));
        QVERIFY2(ligne.startsWith("3/200 flux"), qPrintable(ligne));
        if (milieu.isEmpty())
            return;
        QVERIFY2(
            ligne.contains(QRegularExpression("^3/200 flux · [^·]*" + QRegularExpression::escape(milieu) +
                                              " · [^·]+ Ko sur 10 Mo · 0:42$")),
            qPrintable(ligne));
    }

    // Pages and enclosures that cannot be had make one warning per feed and cause, not one per page; --quiet
    // drops them.
    void oneWarningPerFeedAndCause() {
        TestHttpServer server;
        TestHttpServer::Reply absent;
        absent.status = 404;
        server.setReply("/absente", absent);
        server.setBody("/bonne", "<html><body><p>Là</p></body></html>", "text/html");
        server.setBody(
            "/f",
            flux("Slashdot",
                 {item("1", "http://pages.nonexistent.invalid/1"),
                  item("2", "http://pages.nonexistent.invalid/2"),
                  item("3", "http://pages.nonexistent.invalid/3", "http://media.nonexistent.invalid/3.mp3"),
                  item("4", server.url("/absente").toString()),
                  item("5", server.url("/bonne").toString(), "http://media.nonexistent.invalid/5.mp3")}));
        QTemporaryDir dir;
        ajouter(dir.path(), "Slashdot", server.url("/f").toString(), true, true);
        const Sortie sortie = quillet({"--sync", "--folder", dir.path()});
        QCOMPARE(sortie.code, 0);
        const QList<QByteArray> erreurs = lignes(sortie.err);
        QCOMPARE(erreurs.size(), 3);
        QVERIFY2(erreurs.contains("quillet.sync: Slashdot : 3 pages non capturées (hôte introuvable : "
                                  "pages.nonexistent.invalid)"),
                 sortie.err.constData());
        QVERIFY2(erreurs.contains("quillet.sync: Slashdot : 1 page non capturée (erreur HTTP 404 (Status))"),
                 sortie.err.constData());
        QVERIFY2(
            erreurs.contains("quillet.sync: Slashdot : 2 fichiers joints non téléchargés (hôte introuvable : "
                             "media.nonexistent.invalid)"),
            sortie.err.constData());
        QVERIFY2(sortie.out.contains("1 reconstruit") && sortie.out.contains("1 page et 0 fichier joint"),
                 sortie.out.constData());

        // The feed changes, its pages are tried again.
        server.setBody("/f", flux("Slashdot", {item("1", "http://pages.nonexistent.invalid/1"), item("6")}));
        const Sortie silencieuse = quillet({"--sync", "--quiet", "--folder", dir.path()});
        QCOMPARE(silencieuse.code, 0);
        QVERIFY2(silencieuse.out.isEmpty() && silencieuse.err.isEmpty(), silencieuse.err.constData());
    }

    // Without any network (no feed's host resolves), the run says so once, leaves the site, the catalogue
    // and param.ini as they were, and ends with a status of its own. One feed reached is a run as any other.
    void offlineRunLeavesEverythingAsItWas() {
        TestHttpServer server;
        server.setBody("/f", flux("F", {item("Un")}));
        server.setBody("/g", flux("G", {item("Deux")}));
        QTemporaryDir dir;
        ajouter(dir.path(), "F", server.url("/f").toString());
        ajouter(dir.path(), "G", server.url("/g").toString());
        ajouter(dir.path(), "H", server.url("/h").toString());
        QCOMPARE(quillet({"--sync", "--folder", dir.path()}).code, 0);
        // The feeds' hosts are gone; the site they built stays.
        executerSql(dir.path(),
                    "UPDATE RSS SET URL_RSS = 'http://' || NOM_RSS || '.nonexistent.invalid/flux'");
        const QStringList avant = etat(dir.path());
        QCOMPARE(avant.filter("index.html").size(), 3);

        const Sortie sortie = quillet({"--sync", "--folder", dir.path()});
        QCOMPARE(sortie.code, 4);
        QCOMPARE(sortie.out,
                 QByteArray("Pas de réseau : aucun flux n'a pu être lu ; le site est resté tel quel\n"));
        QVERIFY2(sortie.err.isEmpty(), sortie.err.constData());
        QCOMPARE(etat(dir.path()), avant);
        const Sortie terminal = quilletDansUnTerminal({"--sync", "--folder", dir.path()});
        QCOMPARE(terminal.code, 4);
        QVERIFY2(terminal.out.endsWith(
                     "\r\x1b[KPas de réseau : aucun flux n'a pu être lu ; le site est resté tel quel\r\n"),
                 terminal.out.constData());
        const Sortie silencieuse = quillet({"--sync", "--quiet", "--folder", dir.path()});
        QCOMPARE(silencieuse.code, 4);
        QVERIFY(silencieuse.out.isEmpty() && silencieuse.err.isEmpty());
        QCOMPARE(etat(dir.path()), avant);

        // One feed had: the others are reported, the summary page is written again.
        executerSql(dir.path(), "UPDATE RSS SET URL_RSS = ? WHERE NOM_RSS = 'G'",
                    {server.url("/g").toString()});
        const Sortie enLigne = quillet({"--sync", "--folder", dir.path()});
        QCOMPARE(enLigne.code, 0);
        QVERIFY2(enLigne.out.startsWith("Synchro terminée en "), enLigne.out.constData());
        QVERIFY2(enLigne.err.contains(
                     "quillet.sync: Flux « F » (http://F.nonexistent.invalid/flux) gardé tel quel : "
                     "hôte introuvable : f.nonexistent.invalid."),
                 enLigne.err.constData());
        QVERIFY2(enLigne.err.contains("Flux non obtenus cette fois (2)"), enLigne.err.constData());
        QVERIFY(etat(dir.path()) != avant);
        // In a terminal a warning wipes the status line first: the two never share a line.
        const Sortie terminalEnLigne = quilletDansUnTerminal({"--sync", "--folder", dir.path()});
        QCOMPARE(terminalEnLigne.code, 0);
        QVERIFY2(terminalEnLigne.out.contains("\x1b[K\r\x1b[Kquillet.sync: Flux « F »"),
                 terminalEnLigne.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
