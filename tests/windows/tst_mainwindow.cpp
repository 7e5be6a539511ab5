/*
 * Drives the main window the way a user and its timers would, then compares what the widgets, the
 * program folder and the recorded dialogs show. Tests build their own fixture, so no window,
 * folder or message count carries over from one to the next. A new window has its controls, texts
 * and timers already, but the catalogue, the site folder and the saved limit come in with
 * Form_Load(), which tests call by hand once the files they need are in place. Timer slots are
 * called directly, so no test waits a minute for a tick.
 */
#include "platform/io/ProfileString.h"
#include "program/ProgramFolder.h"
#include "support/TestDialogs.h"
#include "support/TestProgramFolder.h"
#include "windows/MainWindowFixture.h"
#include "windows/StatusBar.h"
#include "windows/frmMain.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestMainWindow : public QObject {
    Q_OBJECT

    struct Fenetre : MainWindowFixture {
        // The settings file lies in the fixture's folder, so a test can write it before
        // Form_Load() or read it back after a save.
        QString ini() const { return QDir(dir.path()).filePath("param.ini"); }
    };

private slots:
    // Places are in pixels relative to the parent. The status bar row ties in with the window's
    // size: 259 + 17 = 276, the height that windowAndTimers() checks.
    void controlsTextsAndPlaces_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("place");
        QTest::newRow("Label1") << "Label1"
                                << "Liste des flux RSS (double cliquer pour modifier):"
                                << QRect(8, 8, 281, 25);
        QTest::newRow("LstRSS") << "LstRSS"
                                << "" << QRect(8, 32, 289, 225);
        QTest::newRow("CmdRafraichir") << "CmdRafraichir"
                                       << "&Rafraichir" << QRect(320, 32, 161, 25);
        QTest::newRow("CmdAjout") << "CmdAjout"
                                  << "&Ajouter un RSS" << QRect(320, 64, 161, 25);
        QTest::newRow("CmdDel") << "CmdDel"
                                << "&Supprimer un RSS" << QRect(320, 96, 161, 25);
        QTest::newRow("CmdSave") << "CmdSave"
                                 << "&Enregistrer" << QRect(320, 128, 161, 25);
        QTest::newRow("CmdQuit") << "CmdQuit"
                                 << "&Quitter" << QRect(320, 160, 161, 25);
        QTest::newRow("Label2") << "Label2"
                                << "Limite (Mo):" << QRect(320, 224, 73, 17);
        QTest::newRow("txtMo") << "txtMo"
                               << "10" << QRect(424, 224, 41, 19);
        QTest::newRow("StatusBar1") << "StatusBar1"
                                    << "" << QRect(0, 259, 496, 17);
    }
    void controlsTextsAndPlaces() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, place);
        Fenetre f;
        // Controls are looked up by object name, so renaming one breaks this test even if its
        // member keeps its name. The check that follows stops the test before a null pointer is
        // used.
        QWidget *control = f.window->findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), place);
        // The text is compared for buttons, labels and edits. The list is none of these, so the
        // empty text in its row is a filler and is not checked.
        if (auto *button = qobject_cast<QPushButton *>(control))
            QCOMPARE(button->text(), text);
        else if (auto *label = qobject_cast<QLabel *>(control))
            QCOMPARE(label->text(), text);
        else if (auto *edit = qobject_cast<QLineEdit *>(control))
            QCOMPARE(edit->text(), text);
        // An exact comparison also for the other controls: a tooltip added to one of them fails
        // here.
        QCOMPARE(control->toolTip(),
                 name == "CmdQuit" ? QString("Cliquer sur ce bouton pour quitter !!!") : QString());
    }

    void windowAndTimers() {
        Fenetre f;
        QCOMPARE(f.window->windowTitle(), QString("   Quillet v0.1"));
        QCOMPARE(f.window->size(), QSize(496, 276));
        QVERIFY(!f.window->windowIcon().isNull());
        // The minute timer runs from construction, before Form_Load(), whereas Timer1 waits until
        // something starts it.
        QVERIFY(f.window->TimeEntre2Synchro->isActive());
        QCOMPARE(f.window->TimeEntre2Synchro->interval(), 60000);
        QVERIFY(!f.window->Timer1->isActive());
        QCOMPARE(f.window->Timer1->interval(), 10000);
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(f.window->StatusBar1->textePanneau(i), QString());
        // Started first because it was idle: without this, the check after the slot would pass
        // even if the slot stopped nothing.
        f.window->Timer1->start();
        f.window->Timer1_Timer();
        QVERIFY(!f.window->Timer1->isActive());
    }

    // The bar runs along the bottom over the whole width; the panels keep the layout's widths (5440, 600 and
    // 1400 twips) as far as the window allows, the first giving way first, and none runs past the bar's edge.
    void statusBarPanelsFitTheWindow_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QList<int>>("widths");
        // At 15 twips a pixel, 5440, 600 and 1400 give 363, 40 and 93, which add up to 496. At 420
        // the last two keep 133 and the first gets 420 - 133 = 287. At 120 the first is down to 0
        // and the second gets 120 - 93 = 27.
        QTest::newRow("layout's size") << 496 << QList<int>{363, 40, 93};
        QTest::newRow("wider") << 700 << QList<int>{363, 40, 93};
        QTest::newRow("narrower") << 420 << QList<int>{287, 40, 93};
        QTest::newRow("narrower than the last two") << 120 << QList<int>{0, 27, 93};
    }
    void statusBarPanelsFitTheWindow() {
        QFETCH(int, windowWidth);
        QFETCH(QList<int>, widths);
        Fenetre f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.window->resize(windowWidth, 276);
        // The window system may apply a resize later, so the width is awaited before the panels
        // are measured.
        QTRY_COMPARE(f.window->width(), windowWidth);
        StatusBar *bar = f.window->StatusBar1;
        QCOMPARE(bar->geometry(), QRect(0, 259, windowWidth, 17));
        int left = 0;
        for (int i = 1; i <= 3; ++i) {
            const QRect panel = bar->panneau(i)->geometry();
            QCOMPARE(panel, QRect(left, 0, widths[i - 1], 17));
            // A panel squeezed to zero width has an empty rectangle, which is let through apart
            // from the test that it lies inside the bar.
            QVERIFY(bar->rect().contains(panel) || panel.isEmpty());
            // QRect::right() is left + width - 1, so one more gives the next panel's left edge: 0
            // + 363 - 1 + 1 = 363. A zero width leaves it where it was.
            left = panel.right() + 1;
        }
    }

    // After Form_Load() the catalogue file and the site folder must exist without a question or
    // message to the user, and panel 1 names the catalogue.
    void firstStartCreatesCatalogueAndSite() {
        Fenetre f;
        QVERIFY(f.window->Form_Load());
        QVERIFY(QFile::exists(QDir(f.dir.path()).filePath("rss.mdb")));
        QVERIFY(QDir(f.dir.path()).exists("mesrss"));
        QCOMPARE(f.window->LstRSS->count(), 0);
        QVERIFY(f.window->StatusBar1->textePanneau(1).contains("rss.mdb"));
        QVERIFY(f.dialogues->messages.isEmpty());
    }

    void notACatalogueIsReported() {
        Fenetre f;
        QFile file(QDir(f.dir.path()).filePath("rss.mdb"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("pas une base");
        // Closing puts the bytes on disk before Form_Load() opens the same file.
        file.close();
        // The failure shows twice: in the false result and in a single message that names the
        // file.
        QVERIFY(!f.window->Form_Load());
        QCOMPARE(f.dialogues->messages.size(), 1);
        QCOMPARE(f.dialogues->messages[0].title, QString("ERREUR"));
        QVERIFY(f.dialogues->messages[0].text.contains("rss.mdb"));
    }

    void limitReadAtStart_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("shown");
        // An empty array means that no settings file is written, which differs from a file whose
        // LIMITE is empty. Both end with 10 shown.
        QTest::newRow("no file") << QByteArray() << "10";
        QTest::newRow("25") << QByteArray("[PARAM]\r\nLIMITE=25\r\n") << "25";
        QTest::newRow("empty keeps 10") << QByteArray("[PARAM]\r\nLIMITE=\r\n") << "10";
        QTest::newRow("not a number shown as is")
            << QByteArray("[PARAM]\r\nLIMITE=beaucoup\r\n") << "beaucoup";
    }
    void limitReadAtStart() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, shown);
        Fenetre f;
        if (!ini.isEmpty()) {
            QFile file(f.ini());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is closed at the end of this block, so the text is flushed before
            // Form_Load() reads it.
            file.write(ini);
        }
        f.window->Form_Load();
        QCOMPARE(f.window->txtMo->text(), shown);
    }

    void saveWritesLimitUnchanged() {
        Fenetre f;
        f.window->Form_Load();
        f.window->CmdSave->click();
        QString buffer;
        // The default passed is empty, so a key that was not written cannot pass for the expected
        // 10.
        profile::GetPrivateProfileString("PARAM", "LIMITE", "", buffer, 255, f.ini());
        QCOMPARE(buffer, QString("10"));
        // The box is saved as typed, with no conversion to a number; "42" alone would fail the
        // comparison.
        f.window->txtMo->setText("42 Mo");
        f.window->CmdSave->click();
        profile::GetPrivateProfileString("PARAM", "LIMITE", "", buffer, 255, f.ini());
        QCOMPARE(buffer, QString("42 Mo"));
    }

    // Sixty ticks only count up to 60; the next one refreshes and puts the counter back to 0. With
    // a tick a minute, that is a refresh every 61 minutes.
    void sixtyFirstTickRefreshes() {
        Fenetre f;
        f.window->Form_Load();
        for (int i = 0; i < 60; ++i)
            f.window->TimeEntre2Synchro_Timer();
        QCOMPARE(f.window->iMinutes, qint16(60));
        // A feed added behind the window's back shows only once a refresh reloads the list.
        inscrireFlux(f.dir.path(), "nouveau", "u");
        QCOMPARE(f.window->LstRSS->count(), 0);
        f.window->TimeEntre2Synchro_Timer();
        QCOMPARE(f.window->iMinutes, qint16(0));
        QCOMPARE(f.window->LstRSS->count(), 1);
    }

    void quitAndCloseEndAtOnce() {
        Fenetre f;
        f.window->Form_Load();
        f.window->show();
        f.window->CmdQuit->click();
        QVERIFY(f.window->bQuit());
        QCOMPARE(f.ended, 1);
        // Cleared so that close() has to set the flag itself; left true from the button, it would
        // prove nothing about closing.
        f.window->setBQuit(false);
        f.window->close();
        QVERIFY(f.window->bQuit());
        QCOMPARE(f.ended, 2);
        // Looked at after both ways out, so it holds for the pair and does not tell which of them
        // closed the catalogue.
        QVERIFY(!f.window->catalogue().estOuvert());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
