/*
 * Turns the program's arguments into a CommandLine value and builds the text of --help. The
 * reading is a single pass from left to right, followed by the checks that need the whole line, so
 * options may come in any order. A mistake does not stop it: its message goes into erreur and the
 * pass goes on, a later mistake in the loop replacing an earlier one. A caller therefore has to
 * look at erreur before it trusts the other fields.
 */
#include "CommandLine.h"

CommandLine CommandLine::lire(const QStringList &arguments) {
    CommandLine ligne;
    bool aide = false;
    // One command at a time: a second one is an error, the same one twice is not.
    const auto choisir = [&ligne](Commande commande, const QString &argument) {
        // Fenetre is the default and doubles as "no command chosen yet", so the first command is
        // accepted whatever it is.
        if (ligne.commande != Commande::Fenetre && ligne.commande != commande)
            ligne.erreur =
                QStringLiteral("Une seule commande à la fois : %1 en plus d'une autre").arg(argument);
        ligne.commande = commande;
    };
    // Index 0 is the program's own name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            aide = true;
        else if (argument == QLatin1String("--sync"))
            choisir(Commande::Synchroniser, argument);
        else if (argument == QLatin1String("--verbose") || argument == QLatin1String("-v") ||
                 argument == QLatin1String("--quiet") || argument == QLatin1String("-q")) {
            const bool bavard = argument == QLatin1String("--verbose") || argument == QLatin1String("-v");
            const Verbosite verbosite = bavard ? Verbosite::Detaillee : Verbosite::Silencieuse;
            // Normale means that neither option was seen yet. Repeating the same one, as in "-v
            // --verbose", passes; "-v -q" is an error.
            if (ligne.verbosite != Verbosite::Normale && ligne.verbosite != verbosite)
                ligne.erreur = QStringLiteral("--verbose et --quiet ne vont pas ensemble");
            ligne.verbosite = verbosite;
        } else if ((argument == QLatin1String("--import-opml") ||
                    argument == QLatin1String("--export-opml")) &&
                   i + 1 < arguments.size()) {
            choisir(argument == QLatin1String("--import-opml") ? Commande::ImporterOpml
                                                               : Commande::ExporterOpml,
                    argument);
            // The increment consumes the value, so the loop does not read it as an option. In
            // "--import-opml a.opml --sync", i moves from 1 to 2 here and the loop resumes at 3.
            // When nothing follows the option, the size test above fails and the argument ends in
            // the last branch as incomplete.
            ligne.fichier = arguments[++i];
        } else if (argument == QLatin1String("--folder") && i + 1 < arguments.size())
            ligne.dossier = arguments[++i];
        else
            ligne.erreur = QStringLiteral("Argument inconnu ou incomplet : %1").arg(argument);
    }
    // Checked after the loop because --sync may follow --verbose. An error already found is kept,
    // being closer to the cause.
    if (ligne.erreur.isEmpty() && ligne.verbosite != Verbosite::Normale &&
        ligne.commande != Commande::Synchroniser)
        ligne.erreur = QStringLiteral("--verbose et --quiet ne servent qu'avec --sync");
    // Set last, past choisir, so that --help wins over another command without counting as a
    // second one. An error found before stays in erreur.
    if (aide)
        ligne.commande = Commande::Aide;
    return ligne;
}

QString CommandLine::usage(const QString &dossier) {
    // Built once and shared by later calls; %1 is its single placeholder, and arg returns a filled
    // copy without changing it.
    static const QString texte = QStringLiteral(
        "Usage : quillet [--folder DOSSIER]\n"
        "        quillet --sync [--verbose|--quiet] [--folder DOSSIER]\n"
        "        quillet --import-opml FICHIER [--folder DOSSIER]\n"
        "        quillet --export-opml FICHIER|- [--folder DOSSIER]\n"
        "        quillet --help\n"
        "\n"
        "Copie les flux RSS du catalogue sur le disque, sous forme d'un petit site lisible hors ligne.\n"
        "  --folder DOSSIER       dossier du programme (rss.mdb, param.ini, mesrss) ; par défaut celui\n"
        "                         de l'exécutable, ou ~/.local/share/quillet pour une copie installée\n"
        "  --sync                 une synchronisation sans fenêtre, puis fin ; dans un terminal, une\n"
        "                         ligne d'état (flux lus sur le total, flux en cours, stockage contre la\n"
        "                         limite, durée) ; ailleurs (tube, fichier, journal), rien pendant la\n"
        "                         synchronisation ; à la fin, une ligne de bilan et les flux non obtenus\n"
        "  -v, --verbose          avec --sync : chaque changement des panneaux de la fenêtre, une ligne\n"
        "                         chacun\n"
        "  -q, --quiet            avec --sync : seulement les erreurs\n"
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
        "     rien n'a été fait\n"
        "  4  pas de réseau : aucun flux n'a pu être lu (aucun hôte trouvé, ou aucune route) ;\n"
        "     le site et le catalogue sont restés tels quels\n");
    return texte.arg(dossier);
}
