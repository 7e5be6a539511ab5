#include "console/CommandLine.h"
#include "console/ConsoleHost.h"
#include "console/OpmlCommands.h"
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

constexpr int kBlocMappe = 4 * 1024 * 1024;

} // namespace

int main(int argc, char *argv[]) {
    // Large blocks (a large feed's text, its body as received) are mapped on their own, whatever was freed
    // before, so that freeing one gives its memory back at once instead of leaving it with the process. The
    // threshold stays above the network's pieces (a reply's and a download's blocks, 256 KiB each): those
    // come and go by the thousand and are reused from the heap, where a mapping of their own would fault in
    // each page they receive and cost a flush of the processor's page tables when unmapped.
    mallopt(M_MMAP_THRESHOLD, kBlocMappe);
    // Nor is a heap (the network threads' included) shrunk for each such piece freed at its top, only to
    // fault the pages in again for the next: as glibc does when it adjusts the threshold itself.
    mallopt(M_TRIM_THRESHOLD, 2 * kBlocMappe);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine ligne = CommandLine::lire(arguments);

    // Only the window needs a display: a run, the usage text and a usage error create no widget.
    const bool avecFenetre = ligne.commande == CommandLine::Commande::Fenetre && ligne.erreur.isEmpty();
    std::unique_ptr<QCoreApplication> app = avecFenetre ? std::make_unique<QApplication>(argc, argv)
                                                        : std::make_unique<QCoreApplication>(argc, argv);
    // The desktop entry installed with the program, by which the desktop groups its window under its icon.
    if (avecFenetre)
        QGuiApplication::setDesktopFileName(QStringLiteral("org.quillet.Quillet"));
    const ProgramFolder dossier =
        ligne.dossier.isEmpty() ? ProgramFolder::parDefaut() : ProgramFolder(ligne.dossier);
    const QByteArray cheminAffiche = QDir::toNativeSeparators(dossier.chemin()).toLocal8Bit();
    if (ligne.commande == CommandLine::Commande::Aide) {
        std::fputs(CommandLine::usage(dossier.chemin()).toLocal8Bit().constData(), stdout);
        return CommandLine::SortieNormale;
    }
    if (!ligne.erreur.isEmpty()) {
        std::fprintf(stderr, "%s\n\n%s", ligne.erreur.toLocal8Bit().constData(),
                     CommandLine::usage(dossier.chemin()).toLocal8Bit().constData());
        return CommandLine::SortieUsage;
    }

    if (avecFenetre)
        installerTraductionsQt();
    // The default folder is made on first start (an installed copy's folder in the user's data); a folder
    // named by --folder must already exist.
    if (ligne.dossier.isEmpty() && !dossier.creer()) {
        std::fprintf(stderr, "Le dossier %s ne peut pas être créé.\n", cheminAffiche.constData());
        return CommandLine::SortieUsage;
    }
    if (!QFileInfo(dossier.chemin()).isDir()) {
        std::fprintf(stderr, "Le dossier %s n'existe pas.\n", cheminAffiche.constData());
        return CommandLine::SortieUsage;
    }

    // One Quillet at a time on a folder, so two runs never write the same site. A lock left by a program that
    // was killed is taken over (its process is gone).
    QLockFile verrou(dossier.verrou());
    verrou.setStaleLockTime(0);
    if (!verrou.tryLock(0)) {
        const bool occupe = verrou.error() == QLockFile::LockFailedError;
        const QString message =
            (occupe ? QStringLiteral(
                          "Quillet travaille déjà sur le dossier %1 : fermez-le avant d'en lancer un autre "
                          "sur le même dossier.")
                    : QStringLiteral("Le dossier %1 n'est pas accessible en écriture."))
                .arg(QDir::toNativeSeparators(dossier.chemin()));
        if (!avecFenetre)
            std::fprintf(stderr, "%s : %s\n", kTitreErreur.toLocal8Bit().constData(),
                         message.toLocal8Bit().constData());
        else
            QMessageBox::critical(nullptr, kTitreErreur, message, QMessageBox::Ok);
        return occupe ? CommandLine::SortieDossierOccupe : CommandLine::SortieUsage;
    }

    if (ligne.commande == CommandLine::Commande::ImporterOpml)
        return importerOpmlSansFenetre(dossier, ligne.fichier);
    if (ligne.commande == CommandLine::Commande::ExporterOpml)
        return exporterOpmlSansFenetre(dossier, ligne.fichier);
    if (!avecFenetre)
        return synchroniserSansFenetre(dossier, ligne.verbosite);

    frmMain window(dossier);
    if (!window.Form_Load())
        return CommandLine::SortieUsage;
    window.show();
    return app->exec();
}
