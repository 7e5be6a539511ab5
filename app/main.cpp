#include "console/ConsoleHost.h"
#include "windows/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QTextStream>
#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

const char kUsage[] =
    "Usage : quillet [--folder DOSSIER]\n"
    "        quillet --sync [--folder DOSSIER]\n"
    "        quillet --help\n"
    "\n"
    "Copie les flux RSS du catalogue sur le disque, sous forme d'un petit site lisible hors ligne.\n"
    "  --folder DOSSIER  dossier du programme (rss.mdb, param.ini, mesrss) ; par défaut celui de\n"
    "                    l'exécutable\n"
    "  --sync            une synchronisation sans fenêtre, puis fin\n"
    "  --help            affiche cette aide\n";

struct Options {
    QString folder;
    bool sync = false;
    bool help = false;
    QString error;
};

Options lireOptions(const QStringList &args) {
    Options options;
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            options.help = true;
        else if (arg == QLatin1String("--sync"))
            options.sync = true;
        else if (arg == QLatin1String("--folder") && i + 1 < args.size())
            options.folder = args[++i];
        else
            options.error = QStringLiteral("Argument inconnu ou incomplet : %1").arg(arg);
    }
    return options;
}

constexpr int kBlocMappe = 256 * 1024;

} // namespace

int main(int argc, char *argv[]) {
    // Large blocks (a feed's text, its body as received) are mapped on their own, whatever was freed before,
    // so that freeing one gives its memory back at once instead of leaving it with the process.
    mallopt(M_MMAP_THRESHOLD, kBlocMappe);
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const Options options = lireOptions(args);
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "%s\n\n%s", options.error.toLocal8Bit().constData(), kUsage);
        return 2;
    }

    // A run without a window needs no display.
    std::unique_ptr<QCoreApplication> app = options.sync ? std::make_unique<QCoreApplication>(argc, argv)
                                                         : std::make_unique<QApplication>(argc, argv);
    const ProgramFolder dossier(options.folder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                         : options.folder);
    const QString folder = dossier.chemin();
    if (!QFileInfo(folder).isDir()) {
        std::fprintf(stderr, "Le dossier %s n'existe pas.\n",
                     QDir::toNativeSeparators(folder).toLocal8Bit().constData());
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
                .arg(QDir::toNativeSeparators(folder));
        if (options.sync)
            std::fprintf(stderr, "ERREUR : %s\n", message.toLocal8Bit().constData());
        else
            QMessageBox::critical(nullptr, QStringLiteral("ERREUR"), message, QMessageBox::Ok);
        return 2;
    }

    if (options.sync)
        return synchroniserSansFenetre(dossier);

    frmMain window(dossier);
    if (!window.Form_Load())
        return 2;
    window.show();
    return app->exec();
}
