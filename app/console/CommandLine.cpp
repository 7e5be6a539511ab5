#include "CommandLine.h"

CommandLine CommandLine::lire(const QStringList &arguments) {
    CommandLine ligne;
    bool aide = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            aide = true;
        else if (argument == QLatin1String("--sync"))
            ligne.commande = Commande::Synchroniser;
        else if (argument == QLatin1String("--folder") && i + 1 < arguments.size())
            ligne.dossier = arguments[++i];
        else
            ligne.erreur = QStringLiteral("Argument inconnu ou incomplet : %1").arg(argument);
    }
    if (aide)
        ligne.commande = Commande::Aide;
    return ligne;
}

QString CommandLine::usage(const QString &dossier) {
    static const QString texte = QStringLiteral(
        "Usage : quillet [--folder DOSSIER]\n"
        "        quillet --sync [--folder DOSSIER]\n"
        "        quillet --help\n"
        "\n"
        "Copie les flux RSS du catalogue sur le disque, sous forme d'un petit site lisible hors ligne.\n"
        "  --folder DOSSIER  dossier du programme (rss.mdb, param.ini, mesrss) ; par défaut celui de\n"
        "                    l'exécutable, ou ~/.local/share/quillet pour une copie installée\n"
        "  --sync            une synchronisation sans fenêtre, puis fin\n"
        "  --help            affiche cette aide\n"
        "\n"
        "Dossier du programme : %1\n"
        "\n"
        "Codes de sortie :\n"
        "  0  fin normale\n"
        "  1  synchronisation terminée sur une erreur\n"
        "  2  arguments incorrects, ou dossier inutilisable\n"
        "  3  dossier déjà ouvert par un autre Quillet (sa fenêtre ou une synchronisation) :\n"
        "     rien n'a été fait\n");
    return texte.arg(dossier);
}
