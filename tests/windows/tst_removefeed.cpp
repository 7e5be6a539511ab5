/*
 * Checks the removal of a feed from the naming rule up to the button: the folder a name maps to,
 * supprimerFlux() on a catalogue and a site, then the main window's delete button. Rows are
 * matched by exact name while folders go by a simplified form of it, so two feeds can share a
 * folder, and a name can have none. Tests fill a program folder of their own, remove one feed,
 * then compare the names left in the catalogue and, in most cases, the whole tree under mesrss, so
 * that a deletion too many shows as much as one too few.
 */
#include "catalogue/CatalogueStore.h"
#include "catalogue/RemoveFeed.h"
#include "program/ProgramFolder.h"
#include "support/TestDialogs.h"
#include "support/TestProgramFolder.h"
#include "windows/frmMain.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestRemoveFeed : public QObject {
    Q_OBJECT

    // A program folder with its catalogue and a site under mesrss.
    struct Dossier : TestProgramFolder {
        // Keeps the messages in a list, so a test can count them and read their title and text.
        TestDialogs dialogues;
        int lignes = 0;

        // The folder comes first, as opening a file for writing does not create the folders above
        // it.
        Dossier() {
            QDir(dir.path()).mkdir("mesrss");
            ecrire("mesrss/index.html");
        }
        // A row as the add command writes it, each at an address of its own.
        void ajouter(const QString &nom) {
            // The counter goes up before it is used, so rows added as Radio, Autre, Radio end in
            // /1, /2 and /3, and two rows of one name still differ by address.
            inscrireFlux(nom, "http://exemple.fr/" + QString::number(++lignes));
        }
        // A feed folder as a run leaves it: an index page, a page and a sub-folder.
        void dossierDeFlux(const QString &name) {
            // mkpath() makes the feed's folder and its sub-folder in one go, ready for the two
            // pages.
            QDir(dir.path()).mkpath("mesrss/" + name + "/sous");
            ecrire("mesrss/" + name + "/index.html");
            ecrire("mesrss/" + name + "/sous/1.html");
        }
        void ecrire(const QString &relative) {
            QFile file(chemin(relative));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("page");
        }
        // Names keep the order lireFlux() gives, not that of insertion: in the shared folder case
        // LE JOURNAL is added before Autre but expected after it.
        QStringList noms() {
            QStringList names;
            for (const FeedRecord &flux : catalogue.lireFlux())
                names << flux.NOM_RSS;
            return names;
        }
        QStringList site() const {
            QStringList entries;
            // QDir::System also lists links whose target is gone, so a leftover link would not go
            // unseen. Without the flag to follow links, the walk stays inside mesrss.
            QDirIterator it(chemin("mesrss"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                entries << QDir(chemin("mesrss")).relativeFilePath(it.next());
            // Folders are walked in no fixed order, so paths are sorted to compare with the lists
            // in the data.
            entries.sort();
            return entries;
        }
    };

private slots:
    void folderOfAFeed_data() {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("relative"); // empty: no folder
        // Capitals are lowered and blanks dropped: "Le Journal" gives lejournal.
        QTest::newRow("blanks and capitals") << "Le Journal"
                                             << "mesrss/lejournal";
        QTest::newRow("quote") << "l'actu"
                               << "mesrss/l_actu";
        // With nothing left of the name, the path would be mesrss itself, and removing that would
        // take the whole site. An empty result tells the caller that there is no folder.
        QTest::newRow("empty name has no folder") << ""
                                                  << "";
        QTest::newRow("only spaces has no folder") << "   "
                                                   << "";
        // Dots and slashes each become an underscore, five characters in, five out, so the result
        // stays a single folder directly under mesrss.
        QTest::newRow("dots never climb out") << "../.."
                                              << "mesrss/_____";
        QTest::newRow("slash never makes a path") << "a/b"
                                                  << "mesrss/a_b";
    }
    void folderOfAFeed() {
        QFETCH(QString, nom);
        QFETCH(QString, relative);
        const QString folder = ProgramFolder("/prog").dossierDuFlux(nom);
        QCOMPARE(folder, relative.isEmpty() ? QString() : "/prog/" + relative);
    }

    void removesFolderThenEveryRowOfTheName_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QStringList>("rowsLeft");
        QTest::addColumn<QStringList>("siteLeft");
        // What must be left in the cases below: the other feed's folder with its contents, and the
        // site's index page.
        const QStringList autre = {"autre", "autre/index.html", "autre/sous", "autre/sous/1.html",
                                   "index.html"};
        QTest::newRow("blanks and capitals")
            << QStringList{"Le Journal", "Autre"} << QStringList{"lejournal", "autre"} << "Le Journal"
            << QStringList{"Autre"} << autre;
        QTest::newRow("name with a quote") << QStringList{"l'actu", "Autre"} << QStringList{"l_actu", "autre"}
                                           << "l'actu" << QStringList{"Autre"} << autre;
        QTest::newRow("two rows of one name")
            << QStringList{"Radio", "Autre", "Radio"} << QStringList{"radio", "autre"} << "Radio"
            << QStringList{"Autre"} << autre;
        // The feed has no folder yet. This counts as success: the row goes and no message is
        // shown.
        QTest::newRow("never synchronised") << QStringList{"Neuf", "Autre"} << QStringList{"autre"} << "Neuf"
                                            << QStringList{"Autre"} << autre;
        // Both names map to lejournal, so removing "Le Journal" takes the folder although the row
        // "LE JOURNAL" stays.
        QTest::newRow("row by exact name, shared folder goes")
            << QStringList{"Le Journal", "LE JOURNAL", "Autre"} << QStringList{"lejournal", "autre"}
            << "Le Journal" << QStringList{"Autre", "LE JOURNAL"} << autre;
        // The row still goes; the site is left alone because the name gives no folder.
        QTest::newRow("empty name leaves mesrss whole")
            << QStringList{"", "Autre"} << QStringList{"autre"} << "" << QStringList{"Autre"} << autre;
        QTest::newRow("blank name leaves mesrss whole")
            << QStringList{"   ", "Autre"} << QStringList{"autre"} << "   " << QStringList{"Autre"} << autre;
    }
    void removesFolderThenEveryRowOfTheName() {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, folders);
        QFETCH(QString, nom);
        QFETCH(QStringList, rowsLeft);
        QFETCH(QStringList, siteLeft);
        Dossier d;
        for (const QString &row : rows)
            d.ajouter(row);
        for (const QString &folder : folders)
            d.dossierDeFlux(folder);
        QVERIFY(supprimerFlux(d.catalogue, d.dialogues, d.dossier(), nom));
        QCOMPARE(d.noms(), rowsLeft);
        QCOMPARE(d.site(), siteLeft);
        QVERIFY(d.dialogues.messages.isEmpty());
    }

    // A feed folder may be a link. The link itself must go, without the removal walking through it
    // and emptying the folder it leads to.
    void linkedFolderGoesAloneNotWhatItPointsTo() {
        Dossier d;
        QTemporaryDir outside;
        QFile keep(QDir(outside.path()).filePath("garder.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        QVERIFY(QFile::link(outside.path(), d.chemin("mesrss/lejournal")));
        d.ajouter("Le Journal");
        QVERIFY(supprimerFlux(d.catalogue, d.dialogues, d.dossier(), "Le Journal"));
        QCOMPARE(d.site(), QStringList{"index.html"});
        QVERIFY(keep.exists());
        QVERIFY(d.noms().isEmpty());
    }

    void catalogueErrorIsShownAndTheRowStays() {
        Dossier d;
        d.ajouter("Radio");
        // The trigger makes SQLite refuse the DELETE while the catalogue stays readable, so the
        // row can be looked up afterwards.
        d.executerSql("CREATE TRIGGER refus BEFORE DELETE ON RSS BEGIN SELECT RAISE(ABORT, 'suppression "
                      "refusée'); END");
        QVERIFY(!supprimerFlux(d.catalogue, d.dialogues, d.dossier(), "Radio"));
        QCOMPARE(d.dialogues.messages.size(), 1);
        QCOMPARE(d.dialogues.messages[0].title, QString("ERREUR"));
        // Just the opening sentence is compared, which leaves the wording after it free.
        QVERIFY(d.dialogues.messages[0].text.startsWith("Le flux Radio n'a pas pu être supprimé."));
        QCOMPARE(d.noms(), QStringList{"Radio"});
    }

    void windowRemovesTheSelectedFeedOnly() {
        Dossier d;
        d.ajouter("Autre");
        d.ajouter("Le Journal");
        d.dossierDeFlux("autre");
        d.dossierDeFlux("lejournal");
        // The window is given the folder, not the catalogue object, so d.noms() reads through
        // another access what the window has written.
        frmMain window(d.dossier());
        auto owned = std::make_unique<TestDialogs>();
        // The window takes ownership of the dialogs; this plain pointer reads their messages and
        // is good as long as the window lives.
        TestDialogs *dialogues = owned.get();
        window.setDialogues(std::move(owned));
        window.setTerminer([] {});
        QVERIFY(window.Form_Load());
        const QStringList before = d.site();

        // No selection: a click changes nothing.
        window.CmdDel->click();
        QCOMPARE(d.noms(), QStringList({"Autre", "Le Journal"}));
        QCOMPARE(d.site(), before);
        QCOMPARE(window.LstRSS->count(), 2);

        // The list shows Autre then Le Journal, so row 1 is Le Journal.
        window.LstRSS->setCurrentRow(1);
        window.CmdDel->click();
        QCOMPARE(d.noms(), QStringList{"Autre"});
        QVERIFY(!QDir(d.chemin("mesrss")).exists("lejournal"));
        QVERIFY(QDir(d.chemin("mesrss")).exists("autre"));
        QCOMPARE(window.LstRSS->count(), 1);
        // Nothing is selected after a removal, so a second click falls under the case above and
        // does not take the next feed.
        QVERIFY(window.LstRSS->selectedItems().isEmpty());
        // The window is not shown here. focusWidget() still answers, as it gives the child that
        // would get the focus once the window is active.
        QCOMPARE(window.focusWidget(), window.CmdRafraichir);
        QVERIFY(dialogues->messages.isEmpty());
    }
};

QTEST_MAIN(TestRemoveFeed)
#include "tst_removefeed.moc"
