#include "console/CommandLine.h"
#include "console/ConsoleHost.h"
#include "program/Dialogs.h"
#include "program/ProgramFolder.h"
#include "windows/QtTranslations.h"
#include "windows/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

constexpr int kBlocMappe = 256 * 1024;

} // namespace

int main(int argc, char *argv[]) {
    // Large blocks (a feed's text, its body as received) are mapped on their own, whatever was freed before,
    // so that freeing one gives its memory back at once instead of leaving it with the process.
    mallopt(M_MMAP_THRESHOLD, kBlocMappe);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine ligne = CommandLine::lire(arguments);
    if (ligne.commande == CommandLine::Commande::Aide) {
        std::fputs(CommandLine::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!ligne.erreur.isEmpty()) {
        std::fprintf(stderr, "%s\n\n%s", ligne.erreur.toLocal8Bit().constData(),
                     CommandLine::usage().toLocal8Bit().constData());
        return 2;
    }

    // A run without a window needs no display and creates no widget.
    const bool sansFenetre = ligne.commande == CommandLine::Commande::Synchroniser;
    std::unique_ptr<QCoreApplication> app = sansFenetre ? std::make_unique<QCoreApplication>(argc, argv)
                                                        : std::make_unique<QApplication>(argc, argv);
    if (!sansFenetre)
        installerTraductionsQt();
    const ProgramFolder dossier(ligne.dossier.isEmpty() ? QCoreApplication::applicationDirPath()
                                                        : ligne.dossier);
    if (!QFileInfo(dossier.chemin()).isDir()) {
        std::fprintf(stderr, "Le dossier %s n'existe pas.\n",
                     QDir::toNativeSeparators(dossier.chemin()).toLocal8Bit().constData());
        return 2;
    }

    // One Quillet at a time on a folder, so two runs never write the same site. A lock left by a program that
    // was killed is taken over (its process is gone).
    QLockFile verrou(dossier.verrou());
    verrou.setStaleLockTime(0);
    if (!verrou.tryLock(0)) {
        const QString message =
            (verrou.error() == QLockFile::LockFailedError
                 ? QStringLiteral(
                       "Quillet travaille déjà sur le dossier %1 : fermez-le avant d'en lancer un autre "
                       "sur le même dossier.")
                 : QStringLiteral("Le dossier %1 n'est pas accessible en écriture."))
                .arg(QDir::toNativeSeparators(dossier.chemin()));
        if (sansFenetre)
            std::fprintf(stderr, "%s : %s\n", kTitreErreur.toLocal8Bit().constData(),
                         message.toLocal8Bit().constData());
        else
            QMessageBox::critical(nullptr, kTitreErreur, message, QMessageBox::Ok);
        return 2;
    }

    if (sansFenetre)
        return synchroniserSansFenetre(dossier);

    frmMain window(dossier);
    if (!window.Form_Load())
        return 2;
    window.show();
    return app->exec();
}
