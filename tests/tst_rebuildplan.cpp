#include "catalogue/FeedRecord.h"
#include "feed/FeedItem.h"
#include "support/TestProgramFolder.h"
#include "sync/RebuildPlan.h"

#include <QtTest>

namespace {

const QString kFlux = QStringLiteral("http://ex.fr/flux.xml");

// Four items that between them show each rule: a full item, an item without link or enclosure, a relative
// link with an enclosure that names no file, a link alone.
QList<FeedItem> items() {
    return {
        FeedItem{"Un", "<p>un</p>", "http://ex.fr/a", "http://ex.fr/a.mp3", {}},
        FeedItem{"Deux", "deux", {}, {}, {}},
        FeedItem{"Trois", "<img src=\"t.png\">", "b.html", "http://ex.fr/dossier/", {}},
        FeedItem{"Quatre", "quatre", "http://ex.fr/c", {}, {}},
    };
}

FeedRecord flux(int web, int mp3, int html, int images) {
    FeedRecord flux = ligneRss(QStringLiteral("Flux"), kFlux);
    flux.RAMENERWEB_RSS = web;
    flux.RAMENERMP3_RSS = mp3;
    flux.RAMENERHTML_RSS = html;
    flux.RAMENERIMAGES_RSS = images;
    flux.DEBUT_RSS = QStringLiteral("<main>");
    flux.FIN_RSS = QStringLiteral("</main>");
    return flux;
}

// "P0 E0 I0 D0": page, enclosure, page's pictures, description's pictures, and the item's place.
QString resume(const QList<RebuildStep> &etapes) {
    QStringList mots;
    for (const RebuildStep &etape : etapes) {
        const char *lettre = etape.kind == RebuildStep::Kind::Page           ? "P"
                             : etape.kind == RebuildStep::Kind::Enclosure    ? "E"
                             : etape.kind == RebuildStep::Kind::PagePictures ? "I"
                                                                             : "D";
        mots.append(QLatin1String(lettre) + QString::number(etape.item));
    }
    return mots.join(u' ');
}

} // namespace

// The plan of a feed's rebuild: what the run fetches, in what order, for each combination of the feed's
// settings.
class TestRebuildPlan : public QObject {
    Q_OBJECT
private slots:
    void stepsForEachSetting_data() {
        QTest::addColumn<int>("web");
        QTest::addColumn<int>("mp3");
        QTest::addColumn<int>("html");
        QTest::addColumn<int>("images");
        QTest::addColumn<QString>("etapes");
        // What fetching ahead takes of the pages, then of the enclosures.
        QTest::addColumn<QString>("enAvance");
        QTest::newRow("nothing fetched") << 0 << 0 << 0 << 0 << ""
                                         << "";
        QTest::newRow("html alone fetches nothing") << 0 << 0 << 1 << 0 << ""
                                                    << "";
        QTest::newRow("pages as text") << 1 << 0 << 0 << 0 << "P0 P2 P3"
                                       << "P0 P3";
        QTest::newRow("pages as HTML") << 1 << 0 << 1 << 0 << "P0 P2 P3"
                                       << "P0 P3";
        QTest::newRow("enclosures") << 0 << 1 << 0 << 0 << "E0 E2"
                                    << "E0";
        QTest::newRow("enclosures, html") << 0 << 1 << 1 << 0 << "E0 E2"
                                          << "E0";
        QTest::newRow("descriptions' pictures") << 0 << 0 << 0 << 1 << "D0 D2"
                                                << "";
        QTest::newRow("pictures, html without pages") << 0 << 0 << 1 << 1 << "D0 D2"
                                                      << "";
        QTest::newRow("pages and enclosures") << 1 << 1 << 0 << 0 << "P0 E0 P2 E2 P3"
                                              << "P0 P3 E0";
        QTest::newRow("HTML pages and enclosures") << 1 << 1 << 1 << 0 << "P0 E0 P2 E2 P3"
                                                   << "P0 P3 E0";
        QTest::newRow("text pages: their pictures are not saved") << 1 << 0 << 0 << 1 << "P0 D0 P2 D2 P3"
                                                                  << "P0 P3";
        QTest::newRow("HTML pages with their pictures") << 1 << 0 << 1 << 1 << "P0 I0 D0 P2 I2 D2 P3 I3"
                                                        << "P0 P3";
        QTest::newRow("enclosures and pictures") << 0 << 1 << 0 << 1 << "E0 D0 E2 D2"
                                                 << "E0";
        QTest::newRow("enclosures and pictures, html") << 0 << 1 << 1 << 1 << "E0 D0 E2 D2"
                                                       << "E0";
        QTest::newRow("text pages, enclosures, pictures") << 1 << 1 << 0 << 1 << "P0 E0 D0 P2 E2 D2 P3"
                                                          << "P0 P3 E0";
        QTest::newRow("everything") << 1 << 1 << 1 << 1 << "P0 E0 I0 D0 P2 E2 I2 D2 P3 I3"
                                    << "P0 P3 E0";
    }
    void stepsForEachSetting() {
        QFETCH(int, web);
        QFETCH(int, mp3);
        QFETCH(int, html);
        QFETCH(int, images);
        QFETCH(QString, etapes);
        QFETCH(QString, enAvance);
        const RebuildPlan plan(flux(web, mp3, html, images), items());
        QCOMPARE(resume(plan.etapes()), etapes);
        QCOMPARE(RebuildPlan::chargeQuelqueChose(flux(web, mp3, html, images)), web + mp3 + images > 0);

        for (const RebuildStep &etape : plan.etapes()) {
            // The run meets the steps in the order of their places.
            QCOMPARE(etape.place, plan.etapes().indexOf(etape));
            QCOMPARE(plan.etape(etape.item, etape.kind), &plan.etapes()[etape.place]);
        }
        QCOMPARE(resume(plan.etapesEnAvance(RebuildStep::Kind::Page) +
                        plan.etapesEnAvance(RebuildStep::Kind::Enclosure)),
                 enAvance);

        // The run builds the same plan as it reads the items one at a time.
        RebuildPlan lu(flux(web, mp3, html, images));
        for (const FeedItem &item : items())
            lu.ajouterItem(item);
        QCOMPARE(lu.etapes(), plan.etapes());
    }

    // What each step is fetched from, and what is read against what.
    void addressesOfTheSteps() {
        const RebuildPlan plan(flux(1, 1, 1, 1), items());
        using Kind = RebuildStep::Kind;
        QCOMPARE(plan.etape(0, Kind::Page)->address, QString("http://ex.fr/a"));
        QCOMPARE(plan.etape(0, Kind::Enclosure)->address, QString("http://ex.fr/a.mp3"));
        // A page's pictures are read against the page's address (then its <base>).
        QCOMPARE(plan.etape(0, Kind::PagePictures)->address, QString("http://ex.fr/a"));
        // A description's, against the item's link when it is a whole address, else the feed's.
        QCOMPARE(plan.etape(0, Kind::DescriptionPictures)->address, QString("http://ex.fr/a"));
        QCOMPARE(plan.etape(2, Kind::DescriptionPictures)->address, kFlux);
        QVERIFY(!plan.etape(1, Kind::Page));
        QVERIFY(!plan.etape(4, Kind::Page));
        QVERIFY(!plan.etape(-1, Kind::Page));
        QCOMPARE(plan.modePage(), 1);
        QCOMPARE(plan.textePage("<html><main>corps</main></html>"), QString("<main>corps"));
    }

    // Fetching ahead takes only what the run itself would fetch from the web and write.
    void whatFetchingAheadMayTake_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("enAvance");
        const int page = int(RebuildStep::Kind::Page);
        const int joint = int(RebuildStep::Kind::Enclosure);
        QTest::newRow("page on the web") << page << "https://ex.fr/a" << true;
        QTest::newRow("local page") << page << "file:///tmp/a.html" << false;
        QTest::newRow("relative page") << page << "a.html" << false;
        QTest::newRow("enclosure on the web") << joint << "http://ex.fr/a.mp3" << true;
        QTest::newRow("enclosure naming no file") << joint << "http://ex.fr/dossier/" << false;
        QTest::newRow("enclosure named ..") << joint << "http://ex.fr/.." << false;
        QTest::newRow("local enclosure") << joint << "file:///tmp/a.mp3" << false;
    }
    void whatFetchingAheadMayTake() {
        QFETCH(int, kind);
        QFETCH(QString, address);
        QFETCH(bool, enAvance);
        QCOMPARE((RebuildStep{RebuildStep::Kind(kind), address, 0, 0}.enAvance()), enAvance);
    }

    void whenAFeedIsRebuilt_data() {
        QTest::addColumn<QByteArray>("contenu");
        QTest::addColumn<QByteArray>("stockee");
        QTest::addColumn<QString>("dossier");
        QTest::addColumn<bool>("reconstruit");
        QTest::newRow("changed") << QByteArray("<rss/>") << QByteArray("autre") << "/site/f" << true;
        QTest::newRow("first document") << QByteArray("<rss/>") << QByteArray() << "/site/f" << true;
        QTest::newRow("unchanged") << QByteArray("<rss/>") << QByteArray("<rss/>") << "/site/f" << false;
        QTest::newRow("not had") << QByteArray() << QByteArray("autre") << "/site/f" << false;
        QTest::newRow("no folder") << QByteArray("<rss/>") << QByteArray("autre") << "" << false;
    }
    void whenAFeedIsRebuilt() {
        QFETCH(QByteArray, contenu);
        QFETCH(QByteArray, stockee);
        QFETCH(QString, dossier);
        QFETCH(bool, reconstruit);
        // The fingerprint stands for the text here.
        QCOMPARE(RebuildPlan::aReconstruire(contenu, contenu, stockee, dossier), reconstruit);
    }
};

QTEST_GUILESS_MAIN(TestRebuildPlan)
#include "tst_rebuildplan.moc"
