/*
 * Exercises the feed catalogue, an SQLite database with a table named RSS, by running
 * CatalogueStore on real files in temporary folders. After the two text helpers, the tests fill a
 * catalogue through the store or by direct SQL, then compare what the store reads back, as full
 * rows, stored items or snapshots that hold fingerprints in place of documents. Storing takes two
 * steps: stockerDocument hands the text over, then validerStockage, or validerStockageEchu
 * followed by terminerEcriture, puts it in the file and reports a refusal. Several tests hold the
 * file's write lock, or the threads of the global pool, to fix the order in which background work
 * can finish. The switch between background and in-place writing is static, so the tests that
 * change it put it back.
 */
#include "catalogue/CatalogueStore.h"
#include "catalogue/Fingerprint.h"
#include "platform/io/Error.h"
#include "platform/io/XmlDocument.h"
#include "program/ProgramFolder.h"
#include "support/TestProgramFolder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

// Qt Test runs the private slots as tests; a slot whose name ends in _data fills the table for the
// test of the same name, which then runs once per row. QTemporaryDir gives a run its own folder
// and deletes it at the end, so rows do not leak from one test to the next.
class TestCatalogue : public QObject {
    Q_OBJECT

private slots:
    // The expected values include the enclosing quotes, so an empty text gives '' and not nothing.
    void texteSQL_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quote doubled") << "l'actu"
                                       << "'l''actu'";
        QTest::newRow("empty") << ""
                               << "''";
        // Three quotes come in and six go out: a''b' becomes a''''b'' before the enclosing pair is
        // added.
        QTest::newRow("quotes side by side doubled once each") << "a''b'"
                                                               << "'a''''b'''";
        QTest::newRow("plain") << "Le Journal"
                               << "'Le Journal'";
    }
    void texteSQL() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // The leading :: is needed because this slot has the same name as the free function and
        // would hide it.
        QCOMPARE(::texteSQL(value), expected);
    }

    void nomRepertoire_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces and capitals") << "Le Journal"
                                             << "lejournal";
        // Spaces are dropped, while the dash and the é each become one underscore, which gives
        // lejournal_actualit_.
        QTest::newRow("dash and accent") << "Le Journal - Actualité"
                                         << "lejournal_actualit_";
        QTest::newRow("quote") << "l'actu"
                               << "l_actu";
        QTest::newRow("digits") << "2024 RADIO"
                                << "2024radio";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only spaces") << "    "
                                     << "";
        QTest::newRow("tab is not a space") << "a\tb"
                                            << "a_b";
        QTest::newRow("markup") << "R&D <news>"
                                << "r_d_news_";
        // Runs of replaced characters are not merged: the two dots and the slash on each side of x
        // give three underscores each. The result has no separator left, so it stays a single
        // folder name.
        QTest::newRow("dots and slashes stay inside") << "../x/.."
                                                      << "___x___";
        QTest::newRow("250 letters cut to 200") << QString(250, u'A') << QString(200, u'a');
    }
    void nomRepertoire() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Compared after the call to show that the helper leaves its argument unchanged.
        const QString copy = name;
        QCOMPARE(::nomRepertoire(name), expected);
        QCOMPARE(name, copy);
    }

    void missingCatalogueIsCreatedEmpty() {
        QTemporaryDir dir;
        CatalogueStore store;
        // ouvrir returns true when it had to create the catalogue and false when one was already
        // there. False is therefore not a failure; a failure is thrown as an Error.
        QVERIFY(store.ouvrir(ProgramFolder(dir.path())));
        QVERIFY(store.lireFlux().isEmpty());
        store.fermer();
        QVERIFY(!store.ouvrir(ProgramFolder(dir.path()))); // exists now
    }

    void namesInFrenchOrder() {
        QTemporaryDir dir;
        CatalogueStore store;
        store.ouvrir(ProgramFolder(dir.path()));
        // Plain code-point order would put the capitals first and Été last, after zébu. The
        // expected list ignores case and accents, so Ecole and Été come between actu and Le
        // Journal.
        for (const QString &name : QStringList{"radio", "Le Journal", "Été", "actu", "zébu", "Ecole"}) {
            inscrireFlux(store, name, "http://x/" + name);
        }
        QStringList names;
        for (const FeedRecord &flux : store.lireFlux())
            names << flux.NOM_RSS;
        QCOMPARE(names, QStringList({"actu", "Ecole", "Été", "Le Journal", "radio", "zébu"}));
        QCOMPARE(store.nomsFlux(), names);
    }

    // The run's snapshot keeps fingerprints of the stored documents, and a document stored from its UTF-8
    // bytes reads back as the same text, whatever encoding the database keeps its text in.
    void storedDocumentsAsFingerprintsAndBytes_data() {
        QTest::addColumn<QString>("encodage");
        QTest::newRow("UTF-8") << "UTF-8";
        QTest::newRow("UTF-16le") << "UTF-16le";
    }
    void storedDocumentsAsFingerprintsAndBytes() {
        QFETCH(QString, encodage);
        QTemporaryDir dir;
        {
            // The inner block destroys the query and the database handle before removeDatabase is
            // called; Qt warns that the connection is still in use if any of them is alive.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "encodage");
            db.setDatabaseName(dir.filePath("rss.mdb"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("PRAGMA encoding = '%1'").arg(encodage)));
            QVERIFY(
                query.exec("CREATE TABLE RSS (NOM_RSS TEXT, URL_RSS TEXT, CONTENU_RSS TEXT, RAMENERWEB_RSS "
                           "INTEGER, DEBUT_RSS TEXT, FIN_RSS TEXT, RAMENERMP3_RSS INTEGER, RAMENERHTML_RSS "
                           "INTEGER, NBITEM_RSS INTEGER)"));
        }
        QSqlDatabase::removeDatabase("encodage");

        // Larger than the pieces it is read in, with characters outside ASCII and outside the BMP.
        QString grand;
        // QString counts UTF-16 units: the headphone sign takes two of them, and four bytes in
        // UTF-8, while é takes two bytes. A piece boundary can thus fall inside a character.
        for (int i = 0; grand.size() < 300000; ++i)
            grand += QStringLiteral("<item>Été n°%1 🎧</item>").arg(i);
        // The a- to d- prefixes make the store's name order the same as this list's order, so that
        // row i can be compared with entry i below.
        const QList<QPair<QString, QVariant>> contenus{{"a-null", QVariant()},
                                                       {"b-vide", QString("")},
                                                       {"c-court", QString("<rss>crème</rss>")},
                                                       {"d-grand", grand}};
        CatalogueStore store;
        // False because the file was made above. Its table has no columns for the image and day
        // settings that a FeedRecord also carries, and the store opens it all the same.
        QVERIFY(!store.ouvrir(ProgramFolder(dir.path())));
        for (const auto &[nom, contenu] : contenus) {
            ecrireLigne(dir.path(), ligneRss(nom, "http://" + nom, contenu));
        }
        const QList<FeedRecord> rows = store.instantane();
        QCOMPARE(rows.size(), contenus.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].NOM_RSS, contenus[i].first);
            // A snapshot row leaves the document Null even when one is stored; its fingerprint
            // stands for it.
            QVERIFY(rows[i].CONTENU_RSS.isNull());
            // A Null document turns into an empty string here, so the Null and the empty rows both
            // expect the fingerprint of no bytes, which the two checks after the loop show to be
            // empty.
            QCOMPARE(rows[i].empreinteContenu, empreinteTexte(contenus[i].second.toString().toUtf8()));
        }
        QVERIFY(rows[0].empreinteContenu.isEmpty());
        QVERIFY(rows[1].empreinteContenu.isEmpty());

        const QString neuf = grand + QStringLiteral("<fin>ç</fin>");
        store.stockerDocument("http://d-grand", neuf.toUtf8());
        // No explicit validation comes before this read: a document handed to stockerDocument is
        // already visible to the next read through the same store.
        QCOMPARE(store.lireFlux("d-grand").value(0).CONTENU_RSS, QVariant(neuf));
        QCOMPARE(store.instantane().value(3).empreinteContenu, empreinteTexte(neuf.toUtf8()));
    }

    // A large document is fingerprinted on the thread pool, and it is still the one of the moment the
    // snapshot was taken when a store of its feed comes before the fingerprint is done.
    void largeDocumentFingerprintedAside() {
        QTemporaryDir dir;
        CatalogueStore store;
        QVERIFY(store.ouvrir(ProgramFolder(dir.path())));
        // The é repeated kEmpreinteAPart times, plus the tags, exceeds the constant whether the
        // length is counted in characters or in UTF-8 bytes.
        const QString grand =
            QStringLiteral("<rss>%1</rss>").arg(QString(CatalogueStore::kEmpreinteAPart, u'é'));
        ecrireLigne(dir.path(), ligneRss("grand", "http://grand", grand));
        ecrireLigne(dir.path(), ligneRss("petit", "http://petit", QString("<rss>crème</rss>")));
        // Rows are ranked by name, so grand is row 0 and petit is row 1 in the calls below.
        const std::shared_ptr<CatalogueSnapshot> instantane = store.prendreInstantane();

        // Every thread of the pool held, so that the fingerprint is surely not done yet.
        QSemaphore libre;
        QThreadPool *pool = QThreadPool::globalInstance();
        const int fils = pool->maxThreadCount();
        // One blocked task per thread leaves the pool no thread for the fingerprint until the
        // semaphore is released.
        for (int i = 0; i < fils; ++i)
            pool->start([&libre] { libre.acquire(); });
        QFuture<QByteArray> attente;
        // False means that the fingerprint is not ready and that the future tells when it will be;
        // true means that empreinte can answer at once.
        QVERIFY(!instantane->preparerEmpreinte(0, &attente));
        QVERIFY(!attente.isFinished());
        QFuture<QByteArray> inutile;
        QVERIFY(instantane->preparerEmpreinte(1, &inutile)); // small: at once
        QCOMPARE(instantane->empreinte(1), empreinteTexte(QByteArray("<rss>crème</rss>")));
        // One permit for each blocked task; with fewer, some pool threads would stay held.
        libre.release(fils);

        // The new text is stored before the old fingerprint is asked for, so the next check fails
        // if the snapshot reads the row as it is now instead of as it was.
        store.stockerDocument("http://grand", QByteArray("<rss>neuf</rss>"));
        QCOMPARE(instantane->empreinte(0), empreinteTexte(grand.toUtf8()));
        // Once empreinte has returned the value, the same row counts as ready.
        QVERIFY(instantane->preparerEmpreinte(0, &attente));
        store.validerStockage();
        QCOMPARE(store.instantane().value(0).empreinteContenu, empreinteTexte("<rss>neuf</rss>"));
    }

    // The run's snapshot read on the thread pool while the run waits at its event points is the snapshot read
    // in place: the same rows in the same order, Nulls, options and rowids included; and a write made at
    // one of those event points neither blocks nor is lost.
    void snapshotReadAsideIsTheSnapshotReadInPlace() {
        QTemporaryDir dir;
        CatalogueStore store;
        QVERIFY(store.ouvrir(ProgramFolder(dir.path())));
        FeedSettings reglages;
        reglages.web = 1;
        reglages.images = 1;
        reglages.jours = 12;
        reglages.debut = "<article>";
        inscrireFlux(store, "Été", "http://ete", reglages, "<rss>été</rss>");
        inscrireFlux(store, "automne", "http://automne", std::nullopt, "<rss>automne</rss>");
        // Written directly to the table so that the row can hold a Null document and a Null start
        // mark beside a non-zero item count.
        FeedRecord autre = ligneRss("Hiver", "http://hiver", QVariant());
        autre.DEBUT_RSS = QVariant();
        autre.NBITEM_RSS = 7;
        ecrireLigne(dir.path(), autre);
        // Joins the compared fields of a row into one line, fingerprint included. A Null start
        // mark is spelled out as Null, since toString would make it look like an empty text.
        const auto lignes = [](const std::shared_ptr<CatalogueSnapshot> &instantane) {
            QStringList texte;
            for (qsizetype rang = 0; rang < instantane->flux().size(); ++rang) {
                const FeedRecord &flux = instantane->flux()[rang];
                texte << QStringList{flux.NOM_RSS,
                                     flux.URL_RSS,
                                     QString::number(flux.RAMENERWEB_RSS),
                                     flux.DEBUT_RSS.isNull() ? "Null" : flux.DEBUT_RSS.toString(),
                                     flux.NBITEM_RSS.toString(),
                                     QString::number(flux.RAMENERIMAGES_RSS),
                                     QString::number(flux.JOURS_RSS),
                                     QString::fromLatin1(instantane->empreinte(rang))}
                             .join(u'|');
            }
            return texte;
        };
        const QStringList enPlace = lignes(store.prendreInstantane());
        QCOMPARE(enPlace.size(), 3);
        QVERIFY(enPlace[0].startsWith("automne|"));

        int attentes = 0;
        // The callback runs each time the snapshot has to wait. It adds the feed on its first call
        // alone, so the catalogue gains one row however long the wait lasts.
        const std::shared_ptr<CatalogueSnapshot> aPart = store.prendreInstantane([&] {
            if (attentes++ == 0)
                inscrireFlux(store, "printemps", "http://printemps");
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        });
        QStringList lues = lignes(aPart);
        // A feed added while the rows were read may be in them or not, as when it comes just before or after.
        lues.removeIf([](const QString &ligne) { return ligne.startsWith("printemps|"); });
        QCOMPARE(lues, enPlace);
        // If the rows were ready without any wait, the callback never ran and the three first
        // feeds remain; otherwise the added one must be there as the fourth.
        QCOMPARE(store.lireFlux().size(), attentes > 0 ? 4 : 3);
    }

    // While the catalogue writes a lot on a thread of its own, a fingerprint asked of it is read aside, not
    // after the write: it is the stored text of the moment the snapshot was taken.
    void fingerprintAskedDuringAWriteIsReadAside() {
        QTemporaryDir dir;
        CatalogueStore store;
        QVERIFY(store.ouvrir(ProgramFolder(dir.path())));
        inscrireFlux(store, "a", "http://a", std::nullopt, "<rss>a</rss>");
        inscrireFlux(store, "b", "http://b", std::nullopt, "<rss>b</rss>");
        const std::shared_ptr<CatalogueSnapshot> instantane = store.prendreInstantane();
        // Asked for before the document of a is replaced below.
        QCOMPARE(instantane->empreinte(0), empreinteTexte("<rss>a</rss>"));
        // The tags bring the text to kOctetsLot plus 11 bytes, enough for validerStockageEchu to
        // start the write without delay.
        const QByteArray nouveau = "<rss>" + QByteArray(CatalogueStore::kOctetsLot, 'x') + "</rss>";

        // Another program holds the file: the write waits for it.
        const QString autre = QStringLiteral("autre-programme-verrou");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", autre);
            db.setDatabaseName(ProgramFolder(dir.path()).catalogue());
            QVERIFY(db.open());
            // BEGIN IMMEDIATE takes SQLite's write lock at once: other connections can still read,
            // but the store's write cannot go through until the COMMIT below.
            QVERIFY(QSqlQuery(db).exec("BEGIN IMMEDIATE"));
            // A lot large enough to be due at once.
            store.stockerDocument("http://a", nouveau);
            store.validerStockageEchu();
            QVERIFY(store.ecritureEnCours());
            QFuture<QByteArray> attente;
            // The document of b has not been fingerprinted yet, so the answer has to come from a
            // read of the file made while the write is stuck.
            QVERIFY(!instantane->preparerEmpreinte(1, &attente));
            QTRY_VERIFY(attente.isFinished());
            // The write is still waiting for the lock, which proves that the fingerprint did not
            // wait for it.
            QVERIFY(store.ecritureEnCours());
            QVERIFY(QSqlQuery(db).exec("COMMIT"));
            db.close();
        }
        QSqlDatabase::removeDatabase(autre);
        QCOMPARE(instantane->empreinte(1), empreinteTexte("<rss>b</rss>"));
        QTRY_VERIFY(!store.ecritureEnCours());
        // Even when ecritureEnCours is false, this call is what closes the write and throws its
        // error if there was one.
        store.terminerEcriture();
        QCOMPARE(store.lireFlux("a").value(0).CONTENU_RSS.toString().toUtf8(), nouveau);
    }

    // The fingerprint a document made with its parse is the fingerprint of its text, for each kind of text;
    // any other text is fingerprinted itself.
    void documentFingerprintIsItsTextsFingerprint_data() {
        QTest::addColumn<QByteArray>("octets");
        // The byte E9 is é in ISO-8859-1 and becomes two bytes in UTF-8, so the served bytes and
        // the parsed text differ and would not share a fingerprint.
        QTest::newRow("XML") << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><rss>\xe9t\xe9</rss>");
        // Not well-formed XML: eacute is not one of XML's predefined entities, and the rss element
        // is never closed.
        QTest::newRow("read leniently") << QByteArray("<rss><title>caf&eacute;</title>");
        QTest::newRow("JSON") << QByteArray("{\"version\": 1}");
        QTest::newRow("nothing") << QByteArray("?");
    }
    void documentFingerprintIsItsTextsFingerprint() {
        QFETCH(QByteArray, octets);
        XmlDocument document;
        document.loadXml(octets);
        // Falls back on the bytes as served when the parse gave no XML text.
        const QByteArray texte = document.xmlUtf8().isEmpty() ? document.servedBytes() : document.xmlUtf8();
        QCOMPARE(empreinteDocument(document, texte), empreinteTexte(texte));
        // A text other than the document's own must not be given the fingerprint kept from the
        // parse.
        QCOMPARE(empreinteDocument(document, "<autre/>"), empreinteTexte("<autre/>"));
    }

    void rowsReadWithNullsAndQuotes() {
        QTemporaryDir dir;
        CatalogueStore store;
        store.ouvrir(ProgramFolder(dir.path()));
        // The apostrophe in the name checks that the lookup by name below copes with quotes.
        FeedRecord ligne = ligneRss("l'actualité", "u", QVariant());
        ligne.RAMENERWEB_RSS = 1;
        ligne.DEBUT_RSS = QVariant();
        ligne.FIN_RSS = QString("fin");
        ligne.RAMENERMP3_RSS = 1;
        ecrireLigne(dir.path(), ligne);
        const QList<FeedRecord> rows = store.lireFlux("l'actualité");
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows[0].CONTENU_RSS.isNull());
        QVERIFY(rows[0].DEBUT_RSS.isNull());
        QCOMPARE(rows[0].FIN_RSS.toString(), QString("fin"));
        QCOMPARE(rows[0].RAMENERMP3_RSS, 1);
        // One letter short of the stored name: the lookup matches whole names, not beginnings.
        QVERIFY(store.lireFlux("l'actualit").isEmpty());
    }

    void failedStatementThrowsAndTransactionRollsBack() {
        QTemporaryDir dir;
        CatalogueStore store;
        store.ouvrir(ProgramFolder(dir.path()));
        inscrireFlux(store, "a", "u");
        // The add command deletes the address's rows, then inserts the new one, which is refused.
        executerSql(dir.path(),
                    "CREATE TRIGGER refus BEFORE INSERT ON RSS BEGIN SELECT RAISE(ABORT, 'refusé'); END");
        bool thrown = false;
        try {
            // ABORT undoes the refused INSERT but leaves the transaction open, with the row of
            // address u already deleted. Feed a survives only if the store rolls the whole
            // transaction back.
            store.remplacerFlux("b", "u");
        } catch (const Error &error) {
            thrown = !error.description.isEmpty();
        }
        QVERIFY(thrown);
        QCOMPARE(store.lireFlux().size(), 1);
        QCOMPARE(store.lireFlux().value(0).NOM_RSS, QString("a"));
    }

    // A lot of large documents is written on a thread of its own while the caller waits for it at an event
    // point; it ends as the same write made in place: in the file, waited for by any other operation, and a
    // write the catalogue refuses thrown at the wait, the file left as it was.
    void largeStoresWrittenAsideEndAsAWriteInPlace_data() {
        QTest::addColumn<bool>("aside");
        QTest::newRow("aside") << true;
        QTest::newRow("in place") << false;
    }
    void largeStoresWrittenAsideEndAsAWriteInPlace() {
        QFETCH(bool, aside);
        // A static setting that outlives this store, hence the return to true further down.
        CatalogueStore::setEcritureEnArrierePlan(aside);
        QTemporaryDir dir;
        CatalogueStore store;
        store.ouvrir(ProgramFolder(dir.path()));
        inscrireFlux(store, "a", "http://a");
        inscrireFlux(store, "b", "http://b");
        const QByteArray grand = "<rss>" + QByteArray(CatalogueStore::kOctetsLot, 'x') + "é</rss>";
        const auto stocke = [&store](const char *nom) {
            return store.lireFlux(nom).value(0).CONTENU_RSS.toString().toUtf8();
        };
        // Stores, starts the write, lets events run until it ends, then collects its result. A
        // refusal leaves the lambda as an Error, whichever of the calls throws it.
        const auto ecrire = [&store](const QString &adresse, const QByteArray &texte) {
            store.stockerDocument(adresse, texte);
            store.validerStockageEchu();
            QTRY_VERIFY(!store.ecritureEnCours());
            store.terminerEcriture();
        };

        ecrire("http://a", grand);
        QCOMPARE(stocke("a"), grand);
        store.stockerDocument("http://b", grand + "b");
        // Unlike ecrire, nothing waits here: the read that follows has to wait for the write by
        // itself and return the new text.
        store.validerStockageEchu();
        QCOMPARE(stocke("b"), grand + "b");

        // Refuses every update of the column, even one that empties it, so the first step of a
        // background write already fails and the old text stays.
        executerSql(dir.path(), "CREATE TRIGGER refus BEFORE UPDATE OF CONTENU_RSS ON RSS BEGIN SELECT "
                                "RAISE(ABORT, 'refusé'); END");
        QString erreur;
        try {
            ecrire("http://a", "<rss>neuf</rss>" + grand);
        } catch (const Error &error) {
            erreur = error.description;
        }
        // Put back before the checks, because a failed check returns from the test at once and
        // would leave the setting changed for the next ones.
        CatalogueStore::setEcritureEnArrierePlan(true);
        QVERIFY2(erreur.contains("refusé"), qPrintable(erreur));
        QCOMPARE(stocke("a"), grand);
    }

    // A feed's items stored with its document are written with it, aside while the caller waits at an event
    // point (the file held by another program meanwhile) or in place, and read back as they were given:
    // Null and empty texts, an enclosure shown or not, several files.
    void itemsStoredWithTheirDocumentReadBackAsGiven_data() {
        QTest::addColumn<bool>("aside");
        QTest::newRow("aside") << true;
        QTest::newRow("in place") << false;
    }
    void itemsStoredWithTheirDocumentReadBackAsGiven() {
        QFETCH(bool, aside);
        CatalogueStore::setEcritureEnArrierePlan(aside);
        QTemporaryDir dir;
        CatalogueStore store;
        QVERIFY(store.ouvrir(ProgramFolder(dir.path())));
        inscrireFlux(store, "a", "http://a");
        // Between them the two items cover a Null and an empty text, a Null and a filled
        // enclosure, and several files or none, which must not be confused when read back.
        KeptItem actuel{"http://a", "urn:1",    "Été",      "http://a/1",
                        "",         "1.html",   QVariant(), {"1.html", "img/é.png"},
                        42,         1700000000, true};
        KeptItem archive{"http://a", "urn:2", QString(),  QString(), "<p>résumé</p>", "", QString("2.mp3"),
                         {},         0,       1600000000, false};
        store.stockerArticles({actuel, archive});
        store.stockerDocument("http://a", "<rss>a</rss>");

        const QString autre = QStringLiteral("autre-programme-articles");
        int attentes = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", autre);
            db.setDatabaseName(ProgramFolder(dir.path()).catalogue());
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec("BEGIN IMMEDIATE"));
            // An in-place write would block this thread on the lock, and the callback that
            // releases it would not run, so the lock is given up beforehand.
            if (!aside)
                QVERIFY(QSqlQuery(db).exec("COMMIT"));
            // The first call of the callback ends the other connection's transaction. A background
            // write cannot finish before that, so at least one wait is certain.
            store.validerStockage([&] {
                if (attentes++ == 0)
                    QVERIFY(QSqlQuery(db).exec("COMMIT"));
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            });
            db.close();
        }
        QSqlDatabase::removeDatabase(autre);
        CatalogueStore::setEcritureEnArrierePlan(true);
        // The callback must have run for a background write and not at all for an in-place one.
        QCOMPARE(attentes > 0, aside);
        QCOMPARE(store.lireFlux("a").value(0).CONTENU_RSS.toString(), QString("<rss>a</rss>"));
        const QList<KeptItem> lus = store.lireArticles("http://a");
        QCOMPARE(lus.size(), 2);
        for (const auto &[lu, donne] : {std::pair{lus[0], actuel}, std::pair{lus[1], archive}}) {
            for (const auto &[texte, attendu] : {std::pair{lu.adresse, donne.adresse},
                                                 {lu.identite, donne.identite},
                                                 {lu.titre, donne.titre},
                                                 {lu.lien, donne.lien},
                                                 {lu.description, donne.description},
                                                 {lu.page, donne.page}}) {
                QCOMPARE(texte, attendu);
                // QString treats a null and an empty string as equal, so the comparison above
                // would miss a Null read back as an empty text.
                QCOMPARE(texte.isNull(), attendu.isNull());
            }
            QCOMPARE(lu.enclosure.isNull(), donne.enclosure.isNull());
            QCOMPARE(lu.enclosure.toString(), donne.enclosure.toString());
            QCOMPARE(lu.fichiers, donne.fichiers);
            QCOMPARE(lu.taille, donne.taille);
            QCOMPARE(lu.vuLe, donne.vuLe);
            QCOMPARE(lu.actuel, donne.actuel);
        }
    }

    // A large document written aside is stored in two transactions, its row emptied first: a write refused
    // in between leaves the row empty, never half written, so that the next run rebuilds the feed.
    void largeStoreRefusedAfterItsRowWasEmptiedLeavesItEmpty() {
        QTemporaryDir dir;
        CatalogueStore store;
        store.ouvrir(ProgramFolder(dir.path()));
        const QByteArray grand = "<rss>" + QByteArray(CatalogueStore::kOctetsLot, 'x') + "</rss>";
        // The row needs a document before the trigger exists, so that the test can tell an emptied
        // row from one left alone.
        inscrireFlux(store, "a", "http://a", std::nullopt, grand);
        executerSql(dir.path(),
                    "CREATE TRIGGER refus BEFORE UPDATE OF CONTENU_RSS ON RSS WHEN NEW.CONTENU_RSS "
                    "<> '' BEGIN SELECT RAISE(ABORT, 'refusé'); END");
        // The trigger lets the empty text through and refuses any other, so the write passes its
        // first transaction and fails in the second.
        store.stockerDocument("http://a", grand + "neuf");
        store.validerStockageEchu();
        QTRY_VERIFY(!store.ecritureEnCours());
        // The refusal happened on the writing thread; it reaches the caller here.
        QVERIFY_THROWS_EXCEPTION(Error, store.terminerEcriture());
        QCOMPARE(store.lireFlux("a").value(0).CONTENU_RSS.toString(), QString(""));
        // An empty fingerprint matches no real document, which marks the feed as one to rebuild.
        QVERIFY(store.instantane().value(0).empreinteContenu.isEmpty());
    }

    void notACatalogueIsLeftUntouched_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text file") << QByteArray("ceci n'est pas une base\n");
        // SQLite itself accepts a file of zero bytes as a new database, so refusing it is up to
        // the store.
        QTest::newRow("empty file") << QByteArray();
        // A marker and not file content: the test builds a real SQLite database with another table
        // when it sees it.
        QTest::newRow("sqlite without RSS") << QByteArray("<sqlite-other>");
    }
    void notACatalogueIsLeftUntouched() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("rss.mdb");
        if (content == "<sqlite-other>") {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "autre");
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QSqlQuery(db).exec("CREATE TABLE AUTRE (X TEXT)");
                db.close();
            }
            QSqlDatabase::removeDatabase("autre");
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        // Taken before the store opens the file, to compare byte for byte after the refusal.
        const QByteArray bytes = before.readAll();
        before.close();

        CatalogueStore store;
        QString message;
        try {
            store.ouvrir(ProgramFolder(dir.path()));
        } catch (const Error &error) {
            message = error.description;
        }
        QVERIFY(message.contains("rss.mdb"));
        // A refused opening must leave the store closed.
        QVERIFY(!store.estOuvert());
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
    }
};

// Runs the tests with a QCoreApplication and no display, which is enough for the event loop the
// waits rely on. The moc output is included after it because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
