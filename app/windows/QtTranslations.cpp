/*
 * Loads Qt's French texts and installs them on the application, or logs a warning and returns
 * false when either step fails.
 */
#include "QtTranslations.h"

#include "program/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installerTraductionsQt() {
    const QString dossier = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Owned by the application, which keeps it for its life.
    auto *traducteur = new QTranslator(QCoreApplication::instance());
    // Qt builds the file name from these parts, trying qtbase_fr_FR before shorter forms such as
    // qtbase_fr.
    if (traducteur->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
                         QStringLiteral("_"), dossier) &&
        QCoreApplication::installTranslator(traducteur))
        return true;
    qCWarning(lcWindow).noquote()
        << QStringLiteral(
               "Traductions françaises de Qt introuvables dans %1 : les boutons de Qt restent en anglais.")
               .arg(QDir::toNativeSeparators(dossier));
    // Deleting it also detaches it from the application.
    delete traducteur;
    return false;
}
