#include "program/ProgramFolder.h"
#include "support/TestDialogs.h"
#include "support/TestFiles.h"
#include "support/TestProgramFolder.h"
#include "windows/MainWindowFixture.h"
#include "windows/StatusBar.h"
#include "windows/frmMain.h"

#include <QDir>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

// An OPML file dropped on the feed list from a file manager: imported, its summary in panel 1, the list
// reloaded; anything else dropped is left to the list.
class TestOpmlDrop : public QObject {
    Q_OBJECT

    struct Fenetre : MainWindowFixture {
        Fenetre() { window->Form_Load(); }
        QString fichier(const QString &nom, const QByteArray &octets) const {
            const QString chemin = QDir(dir.path()).filePath(nom);
            creerFichier(chemin, octets);
            return chemin;
        }
        QStringList liste() const {
            QStringList noms;
            for (int i = 0; i < window->LstRSS->count(); ++i)
                noms << window->LstRSS->item(i)->text();
            return noms;
        }
        QString panneau1() const { return window->StatusBar1->textePanneau(1); }
    };

    // A drag over the list and, when it is taken, the drop, as the platform delivers them to the list's
    // viewport. Returns whether the drag was taken.
    static bool deposer(QWidget *zone, const QList<QUrl> &urls) {
        QMimeData donnees;
        donnees.setUrls(urls);
        const QPoint ici = zone->rect().center();
        QDragEnterEvent entree(ici, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &donnees,
                               Qt::LeftButton, Qt::NoModifier);
        entree.ignore();
        QCoreApplication::sendEvent(zone, &entree);
        QDragMoveEvent mouvement(ici, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &donnees,
                                 Qt::LeftButton, Qt::NoModifier);
        mouvement.ignore();
        QCoreApplication::sendEvent(zone, &mouvement);
        if (!entree.isAccepted() || !mouvement.isAccepted())
            return false;
        QDropEvent depot(ici, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &donnees, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &depot);
        return depot.isAccepted() && depot.dropAction() == Qt::CopyAction;
    }

private slots:
    void aDroppedOpmlFileIsImported() {
        Fenetre f;
        inscrireFlux(f.window->catalogue(), "Déjà là", "http://la.fr/", FeedSettings{"", "", 1, 1, 0});
        f.window->chargeListeRSS();
        const QString chemin =
            f.fichier("abonnements.opml", "<opml version='2.0'><body><outline text='Dossier'>"
                                          "<outline text='Zèbre' xmlUrl='http://zebre.fr/'/>"
                                          "<outline text='Autre nom' xmlUrl='http://la.fr/'/></outline>"
                                          "<outline text='Abeille' xmlUrl='https://abeille.fr/rss'/>"
                                          "<outline text='Lien' htmlUrl='http://lien.fr/'/></body></opml>");
        QVERIFY(deposer(f.window->LstRSS->viewport(), {QUrl::fromLocalFile(chemin)}));
        QTRY_COMPARE(f.liste(), QStringList({"Abeille", "Déjà là", "Zèbre"}));
        QCOMPARE(f.panneau1(), QStringLiteral("Import de abonnements.opml : 2 flux ajoutés, 1 déjà dans le "
                                              "catalogue, 1 refusé."));
        QCOMPARE(f.window->catalogue().lireFlux("Déjà là").value(0).RAMENERMP3_RSS, 1);
        QVERIFY(f.dialogues->messages.isEmpty());
    }

    // A file that is not OPML says so in panel 1 and changes nothing.
    void aFileThatIsNotOpmlChangesNothing() {
        Fenetre f;
        f.window->catalogue().remplacerFlux("Gardé", "http://garde.fr/");
        f.window->chargeListeRSS();
        const QString chemin = f.fichier("photo.opml", "<rss><channel/></rss>");
        QVERIFY(deposer(f.window->LstRSS->viewport(), {QUrl::fromLocalFile(chemin)}));
        QTRY_COMPARE(
            f.panneau1(),
            QStringLiteral("Le fichier photo.opml n'est pas un fichier OPML : son élément racine est <rss> "
                           "et non <opml>."));
        QCOMPARE(f.liste(), QStringList{"Gardé"});
    }

    // What is not a local file (a link dragged from a browser, text) is not taken.
    void otherDragsAreNotTaken() {
        Fenetre f;
        QVERIFY(!deposer(f.window->LstRSS->viewport(), {QUrl("http://exemple.fr/liste.opml")}));
        QVERIFY(!deposer(f.window->LstRSS->viewport(), {}));
        QVERIFY(f.liste().isEmpty());
    }
};

QTEST_MAIN(TestOpmlDrop)
#include "tst_opmldrop.moc"
