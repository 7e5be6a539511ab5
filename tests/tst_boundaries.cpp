/*
 * Checks one rule from two sides, first in the build and then in the running process. One test
 * reads the link names listed in the file that QUILLET_CORE_LINKS points to; the other
 * synchronises a one-item feed from a local HTTP server, then searches the shared objects loaded
 * in the process. That search has to come after the run, so that a library loaded on the way is
 * seen too.
 */
#include "catalogue/CatalogueStore.h"
#include "console/ConsoleHost.h"
#include "program/ProgramFolder.h"
#include "support/TestHttpServer.h"
#include "sync/Synchroniser.h"

#include <QTemporaryDir>
#include <QtTest>

#include <link.h>

// The core library (catalogue, run, site, console host) works without the window toolkit: the build links it
// without Qt Widgets or Qt Gui, and this program, which links it alone, runs a synchronisation through the
// console host and finds neither in its process.
class TestBoundaries : public QObject {
    Q_OBJECT

    static QStringList bibliothequesChargees() {
        QStringList noms;
        // The callback goes through a C function pointer, so the lambda captures nothing and the
        // list travels as the void pointer. Returning 0 continues the walk; another value would
        // end it early.
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *data) {
                static_cast<QStringList *>(data)->append(QString::fromLocal8Bit(info->dlpi_name));
                return 0;
            },
            &noms);
        return noms;
    }

private slots:
    void coreLinksNoWindowToolkit() {
        QFile liste(QStringLiteral(QUILLET_CORE_LINKS));
        QVERIFY(liste.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList liens = QString::fromUtf8(liste.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // Shows that the list was really read: an empty one would pass both refusals below.
        QVERIFY(liens.contains(QStringLiteral("Qt6::Core")));
        QVERIFY2(!liens.contains(QStringLiteral("Qt6::Widgets")), qPrintable(liens.join(u' ')));
        QVERIFY2(!liens.contains(QStringLiteral("Qt6::Gui")), qPrintable(liens.join(u' ')));
    }

    void coreRunsWithoutTheWindowToolkit() {
        TestHttpServer server;
        server.setBody("/f", "<rss><channel><title>F</title><item><title>Un</title></item></channel></rss>");
        QTemporaryDir dir;
        const ProgramFolder dossier(dir.path());
        CatalogueStore catalogue;
        catalogue.ouvrir(dossier);
        catalogue.remplacerFlux(QStringLiteral("F"), server.url("/f").toString());
        std::FILE *nulle = std::fopen("/dev/null", "w");
        ConsoleHost host(QStringLiteral("10"), 1, CommandLine::Verbosite::Detaillee, nulle, nulle);
        QCOMPARE(Synchroniser(host, catalogue, dossier).synchroniser(), Synchroniser::Fin::Normale);
        std::fclose(nulle);
        // Proves that the run produced a site, and did not merely end normally.
        QVERIFY(QFile::exists(dossier.dossierDuFlux(QStringLiteral("F")) + QStringLiteral("/index.html")));

        const QStringList chargees = bibliothequesChargees();
        // A match here shows that the listing works, which gives the two empty results below their
        // meaning.
        QVERIFY(chargees.filter(QStringLiteral("libQt6Core")).size() == 1);
        QVERIFY2(chargees.filter(QStringLiteral("libQt6Widgets")).isEmpty(),
                 qPrintable(chargees.join(u'\n')));
        QVERIFY2(chargees.filter(QStringLiteral("libQt6Gui")).isEmpty(), qPrintable(chargees.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestBoundaries)
#include "tst_boundaries.moc"
