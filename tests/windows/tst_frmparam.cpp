/*
 * Exercises the settings dialog against real catalogue rows: what afficher() loads, what CmdSave
 * writes back, and what cancelling or an error leaves alone. The usual path is to insert a row,
 * call afficher() with its name, change controls, click a button and read the row again through
 * ligne(). A successful save also empties CONTENU_RSS, so a row that still holds "<rss/>" is one
 * the save did not touch. The last two tests go through frmMain instead, to check how its list
 * opens the dialog and which feed that dialog then belongs to.
 */
#include "catalogue/CatalogueStore.h"
#include "program/ProgramFolder.h"
#include "support/TestDialogs.h"
#include "support/TestProgramFolder.h"
#include "windows/frmMain.h"
#include "windows/frmParam.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Both markers contain apostrophes, as does the feed name "l'actu", so the round trip also proves
// that quotes survive being written to the database and read back.
const QString kDebut = QStringLiteral("<div class='article'>");
const QString kFin = QStringLiteral("</div><!-- fin de l'article -->");

} // namespace

class TestFrmParam : public QObject {
    Q_OBJECT

    struct Dossier : TestProgramFolder {
        // The catalogue passed to dialog comes from the base class and is therefore built first;
        // dialogues must stay declared above dialog for the same reason.
        TestDialogs dialogues;
        frmParam dialog{catalogue, dialogues};

        // A row as the add command writes it, with a stored document.
        void ajouter(const QString &nom, const QString &url = QStringLiteral("http://exemple.fr/")) {
            inscrireFlux(nom, url, std::nullopt, "<rss/>");
        }
        // Gives the first row of that name, or a default-constructed record when there is none.
        // Where several rows share a name, read them with lireFlux() instead.
        FeedRecord ligne(const QString &nom) { return catalogue.lireFlux(nom).value(0); }
    };

    // Checks the two markers and three of the switches; ChkImages and the past items controls have
    // tests of their own. A QCOMPARE that fails here returns from this helper only: the test is
    // marked as failed but the caller carries on.
    static void verifierAffiche(const frmParam &dialog, const QString &debut, const QString &fin, bool web,
                                bool mp3, bool html) {
        QCOMPARE(dialog.txtDebut->text(), debut);
        QCOMPARE(dialog.TxtFin->text(), fin);
        QCOMPARE(dialog.chkWeb->isChecked(), web);
        QCOMPARE(dialog.ChkPodcast->isChecked(), mp3);
        QCOMPARE(dialog.ChkHTML->isChecked(), html);
    }

private slots:
    void controlsTextsAndPlaces_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // Places are relative to the parent, so inFrame changes their meaning: chkWeb at (8, 16)
        // inside Frame1, itself at (0, 32), appears at (8, 48) in the dialog.
        QTest::addColumn<QRect>("place");
        QTest::addColumn<bool>("inFrame");
        QTest::newRow("LblNom") << "LblNom"
                                << "Nom du RSS" << QRect(8, 8, 305, 17) << false;
        QTest::newRow("Frame1") << "Frame1"
                                << "" << QRect(0, 32, 313, 297) << false;
        QTest::newRow("chkWeb") << "chkWeb"
                                << "Ramener les informations de la page Web" << QRect(8, 16, 297, 17) << true;
        QTest::newRow("ChkPodcast") << "ChkPodcast"
                                    << "Ramener les mp3 (podcast)" << QRect(8, 40, 297, 17) << true;
        QTest::newRow("ChkHTML") << "ChkHTML"
                                 << "Ramener le HTML" << QRect(8, 64, 297, 17) << true;
        QTest::newRow("ChkImages") << "ChkImages"
                                   << "Ramener les images" << QRect(8, 88, 297, 17) << true;
        // Three controls share this line: the box ends at 8 + 185 = 193, the days field runs from
        // 196 to 253 and its label from 259 to 305. That is also the right edge of the full-width
        // controls, 8 + 297.
        QTest::newRow("ChkPasses") << "ChkPasses"
                                   << "Garder les articles passés" << QRect(8, 112, 185, 17) << true;
        QTest::newRow("TxtJours") << "TxtJours"
                                  << "" << QRect(196, 108, 57, 25) << true;
        QTest::newRow("LblJours") << "LblJours"
                                  << "jours" << QRect(259, 112, 46, 17) << true;
        QTest::newRow("Label1") << "Label1"
                                << "Début de la découpe de la page:" << QRect(8, 144, 297, 17) << true;
        QTest::newRow("txtDebut") << "txtDebut"
                                  << "" << QRect(8, 168, 297, 25) << true;
        QTest::newRow("Label2") << "Label2"
                                << "Fin de la découpe de la page:" << QRect(8, 200, 297, 17) << true;
        QTest::newRow("TxtFin") << "TxtFin"
                                << "" << QRect(8, 224, 297, 25) << true;
        QTest::newRow("CmdSave") << "CmdSave"
                                 << "&Enregistrer" << QRect(48, 256, 97, 25) << true;
        QTest::newRow("CmdAnnuler") << "CmdAnnuler"
                                    << "&Annuler" << QRect(168, 256, 97, 25) << true;
    }
    void controlsTextsAndPlaces() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, place);
        QFETCH(bool, inFrame);
        Dossier d;
        QWidget *control = d.dialog.findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), place);
        QCOMPARE(control->parentWidget(), inFrame ? static_cast<QWidget *>(d.dialog.Frame1) : &d.dialog);
        // The caption lives in a different property for each kind of control, and check boxes and
        // push buttons share the first branch. TxtJours matches none of the casts, so its text
        // column is not compared.
        if (auto *button = qobject_cast<QAbstractButton *>(control))
            QCOMPARE(button->text(), text);
        else if (auto *label = qobject_cast<QLabel *>(control))
            QCOMPARE(label->text(), text);
        else if (auto *edit = qobject_cast<QLineEdit *>(control))
            QCOMPARE(edit->text(), text);
        else if (auto *frame = qobject_cast<QGroupBox *>(control))
            QCOMPARE(frame->title(), text);
    }

    void windowOfItsOwnNotModal() {
        Dossier d;
        d.ajouter("F");
        QVERIFY(d.dialog.afficher("F"));
        QCOMPARE(d.dialog.windowTitle(), QString("Paramètrage du site:"));
        QCOMPARE(d.dialog.size(), QSize(315, 345));
        QVERIFY(d.dialog.isWindow());
        QVERIFY(!d.dialog.parentWidget());
        QCOMPARE(d.dialog.windowModality(), Qt::NonModal);
        QVERIFY(d.dialog.isVisible());
        // Qt quits once the last visible window carrying this attribute is closed. Without it on
        // the dialog, a dialog left open does not keep the program running after the main window
        // has gone.
        QVERIFY(!d.dialog.testAttribute(Qt::WA_QuitOnClose));
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // Halving odd sizes such as 315 and 345 rounds, so one pixel of error on each axis is
        // accepted: 1 + 1 = 2 in Manhattan length.
        QVERIFY((QRect(d.dialog.pos(), d.dialog.size()).center() - centre).manhattanLength() <= 2);
    }

    void loadSaveAndReopenRoundTrip() {
        Dossier d;
        // With NBITEM_RSS, which only another program writes: the dialog leaves it as it is.
        FeedRecord actu = ligneRss("l'actu", "http://a/", QString("<rss/>"));
        actu.RAMENERWEB_RSS = 1;
        actu.NBITEM_RSS = 3;
        d.ecrireLigne(actu);
        d.ajouter("Autre", "http://b/");
        QVERIFY(d.dialog.afficher("l'actu"));
        QCOMPARE(d.dialog.LblNom->text(), QString("l'actu"));
        verifierAffiche(d.dialog, "", "", true, false, false);

        // Only the markers and the mp3 switch are changed. The web switch, the address and
        // NBITEM_RSS must come back from the save with the values they had.
        d.dialog.txtDebut->setText(kDebut);
        d.dialog.TxtFin->setText(kFin);
        d.dialog.ChkPodcast->setChecked(true);
        d.dialog.CmdSave->click();
        QVERIFY(!d.dialog.isVisible());

        const FeedRecord flux = d.ligne("l'actu");
        QCOMPARE(flux.CONTENU_RSS, QVariant(QString()));
        QCOMPARE(flux.DEBUT_RSS, QVariant(kDebut));
        QCOMPARE(flux.FIN_RSS, QVariant(kFin));
        QCOMPARE(flux.RAMENERWEB_RSS, 1);
        QCOMPARE(flux.RAMENERMP3_RSS, 1);
        QCOMPARE(flux.RAMENERHTML_RSS, 0);
        QCOMPARE(flux.URL_RSS, QString("http://a/"));
        QCOMPARE(flux.NBITEM_RSS, QVariant(3));
        // The second feed keeps its document, which shows that the update is limited to the name
        // displayed.
        QCOMPARE(d.ligne("Autre").CONTENU_RSS, QVariant(QString("<rss/>")));

        QVERIFY(d.dialog.afficher("l'actu"));
        verifierAffiche(d.dialog, kDebut, kFin, true, true, false);
    }

    void cancelAndCloseBoxWriteNothing_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Annuler") << false;
        QTest::newRow("close box") << true;
    }
    void cancelAndCloseBoxWriteNothing() {
        QFETCH(bool, closeBox);
        Dossier d;
        d.ajouter("F");
        QVERIFY(d.dialog.afficher("F"));
        // One text, one switch turned off and one turned on, so that a write in either direction
        // would show up in the row. Rows added by ajouter() start with the web switch at 1 and the
        // HTML switch at 0.
        d.dialog.txtDebut->setText("changé");
        d.dialog.chkWeb->setChecked(false);
        d.dialog.ChkHTML->setChecked(true);
        if (closeBox)
            d.dialog.close();
        else
            d.dialog.CmdAnnuler->click();
        QVERIFY(!d.dialog.isVisible());
        const FeedRecord flux = d.ligne("F");
        QCOMPARE(flux.CONTENU_RSS, QVariant(QString("<rss/>")));
        QCOMPARE(flux.DEBUT_RSS, QVariant(QString()));
        QCOMPARE(flux.RAMENERWEB_RSS, 1);
        QCOMPARE(flux.RAMENERHTML_RSS, 0);
        // The same dialog object is shown again, so this also checks that afficher() replaces the
        // abandoned edits with the stored values.
        QVERIFY(d.dialog.afficher("F"));
        verifierAffiche(d.dialog, "", "", true, false, false);
    }

    // "Ramener les images" is usable only while "Ramener le HTML" is ticked; it is loaded from and saved to
    // the feed's option, and only by "&Enregistrer".
    void picturesCheckBox() {
        // F goes through three rounds: ticked then cancelled, ticked then saved, and saved again
        // with the HTML box unticked. G is there to show that saving F leaves other feeds alone.
        Dossier d;
        d.ajouter("F", "http://a/");
        d.ajouter("G", "http://b/");
        QVERIFY(d.dialog.afficher("F"));
        QVERIFY(!d.dialog.ChkImages->isEnabled());
        QVERIFY(!d.dialog.ChkImages->isChecked());
        // The pictures box follows the HTML box at once, with no save or reload in between.
        d.dialog.ChkHTML->setChecked(true);
        QVERIFY(d.dialog.ChkImages->isEnabled());
        d.dialog.ChkImages->setChecked(true);
        d.dialog.CmdAnnuler->click();
        QCOMPARE(d.ligne("F").RAMENERIMAGES_RSS, 0);
        QCOMPARE(d.ligne("F").RAMENERHTML_RSS, 0);

        QVERIFY(d.dialog.afficher("F"));
        QVERIFY(!d.dialog.ChkImages->isEnabled());
        QVERIFY(!d.dialog.ChkImages->isChecked());
        d.dialog.ChkHTML->setChecked(true);
        d.dialog.ChkImages->setChecked(true);
        d.dialog.CmdSave->click();
        QCOMPARE(d.ligne("F").RAMENERIMAGES_RSS, 1);
        QCOMPARE(d.ligne("F").RAMENERHTML_RSS, 1);
        QCOMPARE(d.ligne("F").CONTENU_RSS, QVariant(QString()));
        QCOMPARE(d.ligne("G").RAMENERIMAGES_RSS, 0);

        QVERIFY(d.dialog.afficher("F"));
        QVERIFY(d.dialog.ChkImages->isEnabled());
        QVERIFY(d.dialog.ChkImages->isChecked());
        // Greyed out, a tick left in the box does not count.
        d.dialog.ChkHTML->setChecked(false);
        QVERIFY(!d.dialog.ChkImages->isEnabled());
        d.dialog.CmdSave->click();
        QCOMPARE(d.ligne("F").RAMENERIMAGES_RSS, 0);
        // The greyed tick was saved as 0, so the box comes back unticked rather than remembering
        // its earlier state.
        QVERIFY(d.dialog.afficher("F"));
        QVERIFY(!d.dialog.ChkImages->isChecked());
    }

    // "Garder les articles passés" and its days (30 by default, 1 to 3650, usable only while ticked) are
    // loaded from and saved to the feed's option, and only by "&Enregistrer".
    void pastItemsCheckBox() {
        // One column holds both controls: JOURS_RSS is 0 when the box is unticked, otherwise the
        // number of days. The two cannot be confused because the field's minimum is 1. Ticked with
        // 12 is stored as 12; unticking stores 0 even though the field last held 12.
        Dossier d;
        d.ajouter("F", "http://a/");
        d.ajouter("G", "http://b/");
        QVERIFY(d.dialog.afficher("F"));
        QVERIFY(!d.dialog.ChkPasses->isChecked());
        QVERIFY(!d.dialog.TxtJours->isEnabled());
        QCOMPARE(d.dialog.TxtJours->value(), 30);
        QCOMPARE(d.dialog.TxtJours->minimum(), 1);
        QCOMPARE(d.dialog.TxtJours->maximum(), 3650);
        d.dialog.ChkPasses->setChecked(true);
        QVERIFY(d.dialog.TxtJours->isEnabled());
        d.dialog.TxtJours->setValue(12);
        d.dialog.CmdAnnuler->click();
        QCOMPARE(d.ligne("F").JOURS_RSS, 0);

        // The 12 typed before cancelling must be gone: a stored 0 is displayed as the default of
        // 30, not as the field's last value.
        QVERIFY(d.dialog.afficher("F"));
        QCOMPARE(d.dialog.TxtJours->value(), 30);
        d.dialog.ChkPasses->setChecked(true);
        d.dialog.TxtJours->setValue(12);
        d.dialog.CmdSave->click();
        QCOMPARE(d.ligne("F").JOURS_RSS, 12);
        QCOMPARE(d.ligne("F").CONTENU_RSS, QVariant(QString()));
        QCOMPARE(d.ligne("G").JOURS_RSS, 0);

        QVERIFY(d.dialog.afficher("F"));
        QVERIFY(d.dialog.ChkPasses->isChecked());
        QCOMPARE(d.dialog.TxtJours->value(), 12);
        d.dialog.ChkPasses->setChecked(false);
        d.dialog.CmdSave->click();
        QCOMPARE(d.ligne("F").JOURS_RSS, 0);
        // The dialog last showed 12 for F. Displaying G, whose stored value is 0, has to bring the
        // field back to 30.
        QVERIFY(d.dialog.afficher("G"));
        QVERIFY(!d.dialog.ChkPasses->isChecked());
        QCOMPARE(d.dialog.TxtJours->value(), 30);
    }

    void nullMarkersAndSwitchesShowEmpty() {
        Dossier d;
        // Plain SQL is used so that the markers and the web switch are not given any value, unlike
        // the rows written by ajouter().
        d.executerSql("INSERT INTO RSS (NOM_RSS, URL_RSS, RAMENERMP3_RSS) VALUES ('N', 'u', 1)");
        QVERIFY(d.dialog.afficher("N"));
        // Missing markers are displayed as empty text and a missing switch as unticked, while the
        // mp3 switch that was given keeps its 1.
        verifierAffiche(d.dialog, "", "", false, true, false);
        d.dialog.CmdSave->click();
        const FeedRecord flux = d.ligne("N");
        QCOMPARE(flux.DEBUT_RSS, QVariant(QString("")));
        // The comparison above cannot tell a null string from an empty one, since Qt treats them
        // as equal. These checks establish that the save stored real empty strings.
        QVERIFY(!flux.DEBUT_RSS.isNull());
        QVERIFY(!flux.FIN_RSS.isNull());
        QCOMPARE(flux.RAMENERWEB_RSS, 0);
        QCOMPARE(flux.RAMENERMP3_RSS, 1);
    }

    void missingFeedOpensEmptyAndSavesNothing() {
        Dossier d;
        d.ajouter("Autre");
        // Text is left in the field beforehand so that the test can see afficher() clear it even
        // when no row is found.
        d.dialog.txtDebut->setText("reste d'avant");
        // A name with no row is not an error: afficher() returns true and shows the dialog. It
        // returns false when the catalogue cannot be read, as catalogueErrorOnLoadIsShown()
        // checks.
        QVERIFY(d.dialog.afficher("Disparu"));
        QCOMPARE(d.dialog.LblNom->text(), QString("Disparu"));
        verifierAffiche(d.dialog, "", "", false, false, false);
        d.dialog.chkWeb->setChecked(true);
        d.dialog.CmdSave->click();
        // Still one row: saving under an unknown name neither inserts a feed nor changes the
        // existing one.
        QCOMPARE(d.catalogue.lireFlux().size(), 1);
        QCOMPARE(d.ligne("Autre").CONTENU_RSS, QVariant(QString("<rss/>")));
    }

    void twoRowsOfOneNameBothSaved() {
        Dossier d;
        d.ajouter("Radio", "http://a/");
        d.ajouter("Radio", "http://b/");
        QVERIFY(d.dialog.afficher("Radio"));
        d.dialog.ChkHTML->setChecked(true);
        d.dialog.CmdSave->click();
        // The dialog knows its feed by name alone, so one save applies to both rows, whatever
        // their addresses. Going through ligne() would check just the first.
        for (const FeedRecord &flux : d.catalogue.lireFlux("Radio")) {
            QCOMPARE(flux.RAMENERHTML_RSS, 1);
            QCOMPARE(flux.CONTENU_RSS, QVariant(QString()));
        }
    }

    void catalogueErrorOnSaveKeepsTheDialogOpen() {
        Dossier d;
        d.ajouter("F");
        // The trigger makes SQLite abort each UPDATE on the table while reads and inserts still
        // work, so the feed loads normally and the failure happens at the save. Its message is
        // looked for in the error box below.
        d.executerSql("CREATE TRIGGER refus BEFORE UPDATE ON RSS BEGIN SELECT RAISE(ABORT, 'modification "
                      "refusée'); END");
        QVERIFY(d.dialog.afficher("F"));
        d.dialog.txtDebut->setText(kDebut);
        d.dialog.CmdSave->click();
        QCOMPARE(d.dialogues.messages.size(), 1);
        QCOMPARE(d.dialogues.messages[0].title, QString("ERREUR"));
        QVERIFY(d.dialogues.messages[0].text.contains("modification refusée"));
        // The dialog stays open with the typed marker in place, so the user can try again without
        // entering it a second time.
        QVERIFY(d.dialog.isVisible());
        QCOMPARE(d.dialog.txtDebut->text(), kDebut);
    }

    void catalogueErrorOnLoadIsShown() {
        Dossier d;
        // Closing the catalogue first makes the read itself fail. One error message is expected
        // and the dialog must not appear.
        d.catalogue.fermer();
        QVERIFY(!d.dialog.afficher("F"));
        QCOMPARE(d.dialogues.messages.size(), 1);
        QCOMPARE(d.dialogues.messages[0].title, QString("ERREUR"));
        QVERIFY(!d.dialog.isVisible());
    }

    // A double click anywhere in the list opens the dialog: on an entry, that entry; on the blank area below
    // the entries, the selected entry, or the empty name when none is selected.
    void doubleClickAnywhereInTheList_data() {
        // Row to select before the double click; -1 leaves the list with no selection.
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("clicked"); // -1: the blank area
        QTest::addColumn<QString>("shown");
        QTest::newRow("on an entry") << -1 << 1 << "Second";
        QTest::newRow("blank area, an entry selected") << 0 << -1 << "Premier";
        QTest::newRow("blank area, none selected") << -1 << -1 << "";
    }
    void doubleClickAnywhereInTheList() {
        QFETCH(int, selected);
        QFETCH(int, clicked);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        frmMain window(ProgramFolder(dir.path()));
        window.setDialogues(std::make_unique<TestDialogs>());
        window.setTerminer([] {});
        QVERIFY(window.Form_Load());
        for (const QString nom : {"Premier", "Second"})
            inscrireFlux(window.catalogue(), nom, "http://exemple.fr/" + nom, std::nullopt, "<rss/>");
        // The feeds were written straight to the catalogue, so the list has to be refilled before
        // it has entries to click.
        window.chargeListeRSS();
        window.show();
        // The click point is computed from item and viewport geometry, which is dependable once
        // the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // This drops the selection but not Qt's current item, so the row expecting an empty name
        // depends on what is selected, not on what is current.
        window.LstRSS->clearSelection();
        if (selected >= 0)
            window.LstRSS->setCurrentRow(selected);

        QWidget *viewport = window.LstRSS->viewport();
        // An entry is clicked at its centre. The blank area is reached 4 pixels above the bottom
        // of the viewport, well below two short rows.
        const QPoint point = clicked >= 0
                                 ? window.LstRSS->visualItemRect(window.LstRSS->item(clicked)).center()
                                 : QPoint(viewport->width() / 2, viewport->height() - 4);
        // Confirms the target before clicking. If the entries ever grew to fill the list, the
        // blank area rows would otherwise be clicking on an entry.
        QCOMPARE(window.LstRSS->itemAt(point) != nullptr, clicked >= 0);
        // As a mouse gives it: press, release, press, the double click, release.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
        QTest::mousePress(viewport, Qt::LeftButton, {}, point);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, point);

        QCOMPARE(window.sNomRSS, shown);
        frmParam *dialog = nullptr;
        // The dialog has no parent, so it is found among the application's top-level widgets; the
        // visibility check skips any that exist but are hidden.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<frmParam *>(widget); found && found->isVisible())
                dialog = found;
        QVERIFY(dialog);
        QCOMPARE(dialog->LblNom->text(), shown);
        QCOMPARE(dialog->nomRSS(), shown);
    }

    // One dialog for the window: a second double click brings it to the front and the save still applies to
    // the feed it shows.
    void doubleClickOpensOneDialogThatKeepsItsFeed() {
        QTemporaryDir dir;
        frmMain window(ProgramFolder(dir.path()));
        window.setDialogues(std::make_unique<TestDialogs>());
        window.setTerminer([] {});
        QVERIFY(window.Form_Load());
        for (const QString nom : {"Premier", "Second"})
            inscrireFlux(window.catalogue(), nom, "http://exemple.fr/" + nom, std::nullopt, "<rss/>");
        window.chargeListeRSS();
        window.show();

        window.LstRSS->setCurrentRow(0);
        // Emitting the signal checks that it is connected to the handler; the later double clicks
        // call LstRSS_DblClick() directly.
        emit window.LstRSS->itemDoubleClicked(window.LstRSS->item(0));
        QCOMPARE(window.sNomRSS, QString("Premier"));
        auto dialogs = [] {
            QList<frmParam *> found;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<frmParam *>(widget); dialog && dialog->isVisible())
                    found << dialog;
            return found;
        };
        QCOMPARE(dialogs().size(), 1);
        frmParam *dialog = dialogs().first();
        QCOMPARE(dialog->LblNom->text(), QString("Premier"));
        // This unsaved tick serves as a marker: if the second double click reloaded the dialog, it
        // would be lost.
        dialog->ChkPodcast->setChecked(true);

        window.LstRSS->setCurrentRow(1);
        window.LstRSS_DblClick();
        QCOMPARE(window.sNomRSS, QString("Second"));
        // Comparing pointers shows that it is the same dialog, not a second one. The window's
        // sNomRSS has moved on to "Second" while the dialog still shows "Premier", so the save
        // must not take its feed from sNomRSS.
        QCOMPARE(dialogs(), QList<frmParam *>{dialog});
        QCOMPARE(dialog->LblNom->text(), QString("Premier"));
        QVERIFY(dialog->ChkPodcast->isChecked());

        dialog->CmdSave->click();
        QCOMPARE(window.catalogue().lireFlux("Premier").value(0).RAMENERMP3_RSS, 1);
        QCOMPARE(window.catalogue().lireFlux("Premier").value(0).CONTENU_RSS, QVariant(QString()));
        QCOMPARE(window.catalogue().lireFlux("Second").value(0).RAMENERMP3_RSS, 0);
        QCOMPARE(window.catalogue().lireFlux("Second").value(0).CONTENU_RSS, QVariant(QString("<rss/>")));

        // Closed, the next double click loads afresh the entry chosen.
        window.LstRSS_DblClick();
        // The save hid the dialog, and the same object is expected back. Row 1 is still current,
        // so it now loads "Second", whose mp3 switch is 0, and the tick made for "Premier" must
        // not carry over.
        QCOMPARE(dialogs(), QList<frmParam *>{dialog});
        QCOMPARE(dialog->LblNom->text(), QString("Second"));
        QVERIFY(!dialog->ChkPodcast->isChecked());
    }
};

QTEST_MAIN(TestFrmParam)
#include "tst_frmparam.moc"
