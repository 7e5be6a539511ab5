#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for: the window, one run without a window, or the usage text; and the program's
// folder when --folder names one.
struct CommandLine {
    enum class Commande { Fenetre, Synchroniser, Aide };

    // arguments: the program's arguments, its own name first.
    static CommandLine lire(const QStringList &arguments);
    // The French usage text of --help.
    static QString usage();

    Commande commande = Commande::Fenetre;
    QString dossier;
    // Why the arguments cannot be used (an unknown or incomplete argument); empty when they can.
    QString erreur;
};
