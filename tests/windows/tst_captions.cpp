/*
 * Shows both windows, then compares each listed caption, measured in its control's own font, with
 * the rectangle the style leaves for it. A data row names a window and a control; a fresh Fenetres
 * is built for it, fenetre() picks the window and place() hands back both the rectangle and the
 * caption. The windows are shown in the constructor because Qt applies pending layouts and resizes
 * on show, so sizes read earlier could be stale.
 */
#include "catalogue/CatalogueStore.h"
#include "program/ProgramFolder.h"
#include "support/TestDialogs.h"
#include "windows/InterfaceFont.h"
#include "windows/frmMain.h"
#include "windows/frmParam.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>

// Every caption of both windows is shown whole: measured with the font in use against the room its control
// gives it, as the style draws it, at the layout's sizes.
class TestCaptions : public QObject {
    Q_OBJECT

    struct Fenetres {
        // The order of these members matters: dir exists before main is given its path, and
        // catalogue and dialogues before param is given them. Destruction runs backwards, so the
        // windows go before the folder is deleted.
        QTemporaryDir dir;
        TestDialogs dialogues;
        frmMain main{ProgramFolder(dir.path())};
        CatalogueStore catalogue;
        frmParam param{catalogue, dialogues};

        Fenetres() {
            main.setTerminer([] {});
            main.show();
            param.show();
        }
        QWidget *fenetre(const QString &nom) {
            return nom == QLatin1String("frmMain") ? static_cast<QWidget *>(&main) : &param;
        }
    };

    // The room the style gives a control's caption, and the caption as it is drawn.
    static QRect place(QWidget *control, QString &caption) {
        if (auto *label = qobject_cast<QLabel *>(control)) {
            caption = label->text();
            // A label's default indent is -1, which qMax turns into 0. With margin 2 and indent 4
            // the inset is 6 on each side, so contents 100 pixels wide leave 88 for the text,
            // whatever the alignment.
            const int retrait = label->margin() + qMax(label->indent(), 0);
            return label->contentsRect().adjusted(retrait, label->margin(), -retrait, -label->margin());
        }
        auto *button = qobject_cast<QAbstractButton *>(control);
        if (!button)
            return {};
        caption = button->text();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        if (qobject_cast<QCheckBox *>(button)) {
            option.state |= QStyle::State_Off;
            const QRect indicateur =
                button->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, button);
            // An indicator that overflows the box gives an empty rectangle, which the caller
            // reports as a failure, as it does for a control that is neither label nor button.
            if (!button->rect().contains(indicateur))
                return {};
            return button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
        }
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }

private slots:
    void windowsUseTheInterfaceFont() {
        Fenetres f;
        for (QWidget *fenetre : {static_cast<QWidget *>(&f.main), static_cast<QWidget *>(&f.param)}) {
            // font() is the font asked for, whereas QFontInfo describes the one actually resolved;
            // the first comparison alone would pass with a substitute.
            QCOMPARE(fenetre->font(), policeInterface());
            // Installed with the program's packages, so found by its family and not a stand-in.
            QCOMPARE(QFontInfo(fenetre->font()).family(), QString("DejaVu Sans"));
        }
    }

    void captionFitsItsControl_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        // The window name prefixes the row because Label1, Label2 and CmdSave exist in both
        // windows.
        for (const char *name :
             {"Label1", "CmdRafraichir", "CmdAjout", "CmdDel", "CmdSave", "CmdQuit", "Label2"})
            QTest::newRow(qPrintable(QStringLiteral("frmMain.") + QLatin1String(name)))
                << "frmMain" << QString::fromLatin1(name);
        for (const char *name : {"LblNom", "chkWeb", "ChkPodcast", "ChkHTML", "ChkImages", "Label1", "Label2",
                                 "CmdSave", "CmdAnnuler"})
            QTest::newRow(qPrintable(QStringLiteral("frmParam.") + QLatin1String(name)))
                << "frmParam" << QString::fromLatin1(name);
    }
    void captionFitsItsControl() {
        QFETCH(QString, window);
        QFETCH(QString, control);
        Fenetres f;
        auto *widget = f.fenetre(window)->findChild<QWidget *>(control);
        QVERIFY(widget);
        QString caption;
        const QRect room = place(widget, caption);
        QVERIFY2(!room.isEmpty(), "the control leaves no room for its caption");
        QVERIFY(!caption.isEmpty());
        // With TextShowMnemonic the ampersand of a caption such as "&Annuler" marks the shortcut
        // and adds no width.
        const QSize needed = widget->fontMetrics().size(Qt::TextShowMnemonic, caption);
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QStringLiteral("« %1 » needs %2 x %3 pixels, its control gives %4 x %5")
                                .arg(caption)
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height())));
    }
};

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
