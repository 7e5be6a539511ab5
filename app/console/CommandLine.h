#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for: the window, one run without a window, an OPML import or export, or the
// usage text; and the program's folder when --folder names one.
struct CommandLine {
    enum class Commande { Fenetre, Synchroniser, ImporterOpml, ExporterOpml, Aide };

    // The program's exit statuses, as --help and the manual page list them.
    enum Sortie : int {
        SortieNormale = 0,
        // The run ended on an error, or on a feed that failed at once; an import or export that could not use
        // the catalogue or write its file.
        SortieErreur = 1,
        // Bad usage, a folder that cannot be used, or a file to import that is not OPML.
        SortieUsage = 2,
        // Another Quillet (the window, or a run) holds the folder: nothing was done.
        SortieDossierOccupe = 3,
        // No feed could be read for lack of network (no host resolved, or no route): the site and the
        // catalogue were left as they were. Not a failure: an offline machine is the usual case.
        SortieSansReseau = 4,
    };
    // What --sync prints: by default a status line in a terminal and a summary at the end; --quiet only the
    // errors; --verbose every change of the window's panels.
    enum class Verbosite { Normale, Silencieuse, Detaillee };

    // arguments: the program's arguments, its own name first.
    static CommandLine lire(const QStringList &arguments);
    // The French usage text of --help; dossier is the program's folder that would be used.
    static QString usage(const QString &dossier);

    Commande commande = Commande::Fenetre;
    QString dossier;
    // The OPML file of --import-opml or --export-opml, "-" for the standard input or output.
    QString fichier;
    Verbosite verbosite = Verbosite::Normale;
    // Why the arguments cannot be used (an unknown or incomplete argument); empty when they can.
    QString erreur;
};
