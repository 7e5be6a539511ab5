// regocx LIBRARY [/u]: registers a self-registering control library for the current user, or with /u
// takes its registration out again.
#include "platform/shell/ComActivation.h"
#include "platform/shell/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>

namespace {

const char kUsage[] =
    "Usage : regocx BIBLIOTHEQUE [/u]\n"
    "Enregistre la bibliothèque de contrôles pour l'utilisateur courant ; /u la désenregistre.\n";

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    // The two counts are added, not joined with ||, so both spellings are always taken out of the
    // list. With "x.ocx /u" one is removed, unregister is true and one argument is left.
    const bool unregister =
        arguments.removeAll(QStringLiteral("/u")) + arguments.removeAll(QStringLiteral("-u")) > 0;
    // Checked after the switches are gone, so "/u" alone is a usage error. The exit code is 2 for
    // wrong usage, 1 for a failed registration and 0 for success.
    if (arguments.size() != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QString error;
    if (com::FAILED(com::registerServer(arguments.first(), unregister, &error))) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s : %s (%s)\n", QDir::toNativeSeparators(arguments.first()).toLocal8Bit().constData(),
                unregister ? "désenregistrée" : "enregistrée",
                QDir::toNativeSeparators(Registry::defaultFilePath()).toLocal8Bit().constData());
    return 0;
}
