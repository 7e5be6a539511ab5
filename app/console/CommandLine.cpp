#include "CommandLine.h"

CommandLine CommandLine::lire(const QStringList &arguments) {
    CommandLine ligne;
    bool aide = false;
    // One command at a time: a second one is an error, the same one twice is not.
    const auto choisir = [&ligne](Commande commande, const QString &argument) {
        if (ligne.commande != Commande::Fenetre && ligne.commande != commande)
            ligne.erreur =
                QStringLiteral("Une seule commande à la fois : %1 en plus d'une autre").arg(argument);
        ligne.commande = commande;
    };
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            aide = true;
        else if (argument == QLatin1String("--sync"))
            choisir(Commande::Synchroniser, argument);
        else if ((argument == QLatin1String("--import-opml") || argument == QLatin1String("--export-opml")) &&
                 i + 1 < arguments.size()) {
            choisir(argument == QLatin1String("--import-opml") ? Commande::ImporterOpml
                                                               : Commande::ExporterOpml,
                    argument);
            ligne.fichier = arguments[++i];
        } else if (argument == QLatin1String("--folder") && i + 1 < arguments.size())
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
        "        quillet --import-opml FICHIER [--folder DOSSIER]\n"
        "        quillet --export-opml FICHIER|- [--folder DOSSIER]\n"
        "        quillet --help\n"
        "\n"
        "Copie les flux RSS du catalogue sur le disque, sous forme d'un petit site lisible hors ligne.\n"
        "  --folder DOSSIER       dossier du programme (rss.mdb, param.ini, mesrss) ; par défaut celui\n"
        "                         de l'exécutable, ou ~/.local/share/quillet pour une copie installée\n"
        "  --sync                 une synchronisation sans fenêtre, puis fin\n"
        "  --import-opml FICHIER  ajoute au catalogue les flux d'un fichier OPML (- : l'entrée\n"
        "                         standard) ; un flux déjà présent garde ses réglages\n"
        "  --export-opml FICHIER  écrit la liste des flux en OPML 2.0 (- : la sortie standard)\n"
        "  --help                 affiche cette aide\n"
        "\n"
        "Dossier du programme : %1\n"
        "\n"
        "Codes de sortie :\n"
        "  0  fin normale\n"
        "  1  synchronisation terminée sur une erreur ; import ou export qui n'a pas pu lire ou\n"
        "     écrire le catalogue ou le fichier exporté\n"
        "  2  arguments incorrects, dossier inutilisable, ou fichier à importer illisible ou qui\n"
        "     n'est pas un fichier OPML\n"
        "  3  dossier déjà ouvert par un autre Quillet (sa fenêtre ou une synchronisation) :\n"
        "     rien n'a été fait\n");
    return texte.arg(dossier);
}
