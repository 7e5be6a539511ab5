#include "OpmlCommands.h"

#include "catalogue/CatalogueStore.h"
#include "catalogue/ImportOpml.h"
#include "catalogue/Opml.h"
#include "console/ChannelTitles.h"
#include "console/CommandLine.h"
#include "console/ConsoleHost.h"
#include "platform/io/Error.h"
#include "program/Dialogs.h"
#include "program/ProgramFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

void ecrire(std::FILE *flux, const QString &texte) {
    std::fprintf(flux, "%s\n", texte.toLocal8Bit().constData());
}

void erreur(std::FILE *err, const QString &texte) {
    ecrire(err, kTitreErreur + QStringLiteral(" : ") + texte);
    std::fflush(err);
}

// The file as the messages name it; "-" is the standard input or output.
QString nomAffiche(const QString &fichier, const QString &standard) {
    return fichier == QLatin1String("-") ? standard : QDir::toNativeSeparators(fichier);
}

} // namespace

int importerOpmlSansFenetre(const ProgramFolder &dossier, const QString &fichier, std::FILE *out,
                            std::FILE *err) {
    // The file first: one that is not OPML leaves the folder as it was, without even a catalogue created.
    const OpmlReading lecture = lireOpml(fichier, nomAffiche(fichier, QStringLiteral("(entrée standard)")));
    if (!lecture.erreur.isEmpty()) {
        erreur(err, lecture.erreur);
        return CommandLine::SortieUsage;
    }
    CatalogueStore catalogue;
    try {
        catalogue.ouvrir(dossier);
    } catch (const Error &error) {
        erreur(err, error.description);
        return CommandLine::SortieErreur;
    }
    // Only its event loop and Timer1 serve: the titles are read without panels.
    ConsoleHost host(QString(), 0, CommandLine::Verbosite::Silencieuse, out, err);
    const OpmlImport import = importerOpml(catalogue, lecture, [&host](const QStringList &adresses) {
        return lireTitresDesFlux(host, adresses);
    });
    if (!import.ecrit) {
        erreur(err, import.erreur);
        return CommandLine::SortieErreur;
    }
    for (const QString &ligne : import.lignes)
        ecrire(out, ligne);
    ecrire(out, import.resume);
    std::fflush(out);
    return CommandLine::SortieNormale;
}

int exporterOpmlSansFenetre(const ProgramFolder &dossier, const QString &fichier, std::FILE *out,
                            std::FILE *err) {
    QList<FeedEntry> flux;
    // A folder without a catalogue exports an empty list, and is left without one.
    if (QFileInfo::exists(dossier.catalogue())) {
        try {
            CatalogueStore catalogue;
            catalogue.ouvrir(dossier);
            flux = catalogue.adressesFlux();
        } catch (const Error &error) {
            erreur(err, error.description);
            return CommandLine::SortieErreur;
        }
    }
    const QDateTime maintenant = QDateTime::currentDateTimeUtc();
    const QString exportes = QStringLiteral("%1 flux exporté%2 vers %3.")
                                 .arg(flux.size())
                                 .arg(flux.size() > 1 ? QStringLiteral("s") : QString(),
                                      nomAffiche(fichier, QStringLiteral("la sortie standard")));
    if (fichier == QLatin1String("-")) {
        std::fflush(out);
        QFile sortie;
        if (!sortie.open(out, QIODevice::WriteOnly) || !ecrireOpml(sortie, flux, maintenant) ||
            !sortie.flush()) {
            erreur(err, QStringLiteral("La liste des flux n'a pas pu être écrite sur la sortie standard."));
            return CommandLine::SortieErreur;
        }
        sortie.close();
        // The list is the standard output: what it says of itself goes to the other one.
        ecrire(err, exportes);
        return CommandLine::SortieNormale;
    }
    // Written beside the file and renamed over it at the end: a failed export leaves no half file.
    QSaveFile sortie(fichier);
    if (!sortie.open(QIODevice::WriteOnly) || !ecrireOpml(sortie, flux, maintenant) || !sortie.commit()) {
        erreur(err, QStringLiteral("Le fichier %1 n'a pas pu être écrit ; rien n'a été exporté.")
                        .arg(nomAffiche(fichier, QString())));
        return CommandLine::SortieErreur;
    }
    ecrire(out, exportes);
    std::fflush(out);
    return CommandLine::SortieNormale;
}
