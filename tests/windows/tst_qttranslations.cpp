#include "windows/QtTranslations.h"
#include "windows/ScreenDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// Qt's own dialogs speak French whatever the system's language: CTest runs this program under the C locale
// and under English ones.
class TestQtTranslations : public QObject {
    Q_OBJECT

    // The texts of the buttons of the modal dialog that the prompt opens, read while it is shown, after which
    // the dialog is left with Escape.
    static QStringList boutonsDe(const std::function<void()> &prompt) {
        QStringList texts;
        bool vu = false;
        QTimer::singleShot(0, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            for (QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons())
                texts << button->text();
            vu = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        prompt();
        if (!vu)
            return {QStringLiteral("(aucune boîte de dialogue)")};
        texts.sort();
        return texts;
    }

private slots:
    void initTestCase() {
        QVERIFY(installerTraductionsQt());
        qInfo() << "locale du système :" << QLocale::system().name() << QLocale::system().uiLanguages();
    }

    void inputBoxButtons() {
        ScreenDialogs dialogues(nullptr);
        QString answer = QStringLiteral("pas vide");
        const QStringList texts = boutonsDe(
            [&] { answer = dialogues.saisie("Adresse du flux RSS :", "Ajouter un RSS", "http://"); });
        QCOMPARE(texts, (QStringList{"Annuler", "OK"}));
        QCOMPARE(answer, QString());
    }

    void messageBoxButtons() {
        ScreenDialogs dialogues(nullptr);
        QCOMPARE(boutonsDe([&] { dialogues.erreur("ERREUR", "Le flux n'a pas pu être lu."); }),
                 QStringList{"OK"});
        // A box with Qt's other standard buttons, to see them translated too.
        QCOMPARE(boutonsDe([] {
                     QMessageBox::question(nullptr, "Question", "Supprimer ?",
                                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                 }),
                 (QStringList{"&Non", "&Oui", "Annuler"}));
    }
};

QTEST_MAIN(TestQtTranslations)
#include "tst_qttranslations.moc"
