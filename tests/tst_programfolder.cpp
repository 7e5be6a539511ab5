/*
 * Lays out small file trees under a temporary prefix and checks which folder the program would
 * take as its own, then where the user's folder lies and how a folder is made. The choice depends
 * on the two paths handed in and on the files found near the executable. It is kept apart from
 * creation: cheminParDefaut() only answers, and creer() is what touches the disk.
 */
#include "program/ProgramFolder.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Where the program keeps its folder when --folder names none: beside the executable, or in the user's data
// folder for an installed copy.
class TestProgramFolder : public QObject {
    Q_OBJECT

private slots:
    void defaultFolder_data() {
        QTest::addColumn<QStringList>("fichiers");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("dossierUtilisateur");
        // Files are laid out under a temporary prefix; executable is the folder of the executable in it.
        QTest::newRow("build tree") << QStringList{"build/bin/quillet", "build/bin/libquilletshell.so"}
                                    << "build/bin" << false;
        // The shell library in ../lib/quillet, seen from the executable's folder, marks an
        // installed copy; in the build tree it lies beside the executable instead.
        QTest::newRow("installed") << QStringList{"usr/bin/quillet", "usr/lib/quillet/libquilletshell.so",
                                                  "usr/lib/quillet/TarvSysTrayOCX.ocx"}
                                   << "usr/bin" << true;
        // A catalogue beside the executable outweighs the installed layout, so the program stays
        // in usr/bin.
        QTest::newRow("installed, portable by its catalogue")
            << QStringList{"usr/bin/quillet", "usr/bin/rss.mdb", "usr/lib/quillet/libquilletshell.so"}
            << "usr/bin" << false;
        QTest::newRow("installed, portable by its settings")
            << QStringList{"usr/bin/quillet", "usr/bin/param.ini", "usr/lib/quillet/libquilletshell.so"}
            << "usr/bin" << false;
        // The folder lib/quillet is not enough by itself: without libquilletshell.so in it the
        // copy does not count as installed.
        QTest::newRow("a private folder without the shell library")
            << QStringList{"opt/bin/quillet", "opt/lib/quillet/autre.so"} << "opt/bin" << false;
        QTest::newRow("a copy of the executable alone") << QStringList{"copie/quillet"} << "copie" << false;
    }
    void defaultFolder() {
        QFETCH(QStringList, fichiers);
        QFETCH(QString, executable);
        QFETCH(bool, dossierUtilisateur);
        QTemporaryDir prefixe;
        const QDir racine(prefixe.path());
        for (const QString &fichier : std::as_const(fichiers)) {
            // Several files of a row can share a folder; mkpath also succeeds when the folder is
            // already there.
            QVERIFY(racine.mkpath(QFileInfo(fichier).path()));
            creerFichier(racine.filePath(fichier), "x");
        }
        const QString utilisateur = racine.filePath("home/.local/share/quillet");
        const QString attendu = dossierUtilisateur ? utilisateur : racine.filePath(executable);
        QCOMPARE(ProgramFolder::cheminParDefaut(racine.filePath(executable), utilisateur), attendu);
        // Choosing writes nothing: the user's folder is made only when the program starts.
        QVERIFY(!QFileInfo::exists(utilisateur));
    }

    void userFolderFollowsXdgDataHome() {
        QTemporaryDir donnees;
        // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
        // this flag is needed to put back the right state.
        const bool defini = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        const QByteArray avant = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", donnees.path().toUtf8());
        // The answer is kept and compared only after the variable is restored: a failing QCOMPARE
        // leaves the slot at once and would let the changed value reach later tests.
        const QString dossier = ProgramFolder::dossierUtilisateur();
        if (defini)
            qputenv("XDG_DATA_HOME", avant);
        else
            qunsetenv("XDG_DATA_HOME");
        QCOMPARE(dossier, QDir(donnees.path()).filePath("quillet"));
    }

    void createIsMadeOnceAndFailsOnAFile() {
        QTemporaryDir dir;
        const ProgramFolder nouveau(QDir(dir.path()).filePath("share/quillet"));
        // "share" does not exist yet either, so creer() has to make the parent folders as well.
        QVERIFY(nouveau.creer());
        QVERIFY(QFileInfo(nouveau.chemin()).isDir());
        QVERIFY(nouveau.creer());
        creerFichier(QDir(dir.path()).filePath("fichier"), "x");
        // "fichier" is a plain file, so no folder can be made beneath it.
        QVERIFY(!ProgramFolder(QDir(dir.path()).filePath("fichier/quillet")).creer());
    }
};

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
