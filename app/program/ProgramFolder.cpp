/*
 * Chooses the program's folder, builds the paths inside it and reads or writes its settings
 * through the profile functions. parDefaut feeds the real locations to cheminParDefaut, which
 * decides from the files it finds. Paths are rebuilt from m_chemin at each call, so the object
 * holds no other state and creates nothing on disk until creer or a setting's writing is called.
 */
#include "ProgramFolder.h"

#include "platform/io/ProfileString.h"
#include "program/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kSection = QStringLiteral("PARAM");
const QString kLimite = QStringLiteral("LIMITE");
const QString kSynchro = QStringLiteral("SYNCHRO");
// Counts the terminating character, hence the 254 characters of text at most.
constexpr int kTailleTampon = 255;

} // namespace

// Made absolute at once, so that a later change of the working directory does not move the folder.
ProgramFolder::ProgramFolder(const QString &chemin) : m_chemin(QFileInfo(chemin).absoluteFilePath()) {}

QString ProgramFolder::cheminParDefaut(const QString &dossierExecutable, const QString &dossierUtilisateur) {
    const ProgramFolder executable(dossierExecutable);
    // Tested before the installed layout, so data already beside the executable is used even when
    // the shell library is found too.
    if (QFileInfo::exists(executable.catalogue()) || QFileInfo::exists(executable.parametres()))
        return executable.chemin();
    // The installation's layout, as the build's install rules lay it: bin/quillet and lib/quillet/.
    const QString bibliothequeInstallee =
        QDir(dossierExecutable)
            .filePath(QStringLiteral(QUILLET_BIBLIOTHEQUES_PRIVEES "/" QUILLET_BIBLIOTHEQUE_SHELL));
    if (QFileInfo::exists(bibliothequeInstallee))
        return QFileInfo(dossierUtilisateur).absoluteFilePath();
    return executable.chemin();
}

ProgramFolder ProgramFolder::parDefaut() {
    return ProgramFolder(cheminParDefaut(QCoreApplication::applicationDirPath(), dossierUtilisateur()));
}

QString ProgramFolder::dossierUtilisateur() {
    // What AppDataLocation gives an application named quillet without an organisation.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("quillet"));
}

bool ProgramFolder::creer() const {
    // Leaving early keeps the "créé" line for a folder really made by this call.
    if (QFileInfo(m_chemin).isDir())
        return true;
    if (!QDir().mkpath(m_chemin))
        return false;
    qCInfo(lcSettings).noquote()
        << QStringLiteral("Dossier du programme %1 créé.").arg(QDir::toNativeSeparators(m_chemin));
    return true;
}

QString ProgramFolder::catalogue() const {
    return QDir(m_chemin).filePath(QStringLiteral("rss.mdb"));
}

QString ProgramFolder::parametres() const {
    return QDir(m_chemin).filePath(QStringLiteral("param.ini"));
}

QString ProgramFolder::site() const {
    return QDir(m_chemin).filePath(QStringLiteral("mesrss"));
}

QString ProgramFolder::sommaire() const {
    return QDir(site()).filePath(QStringLiteral("index.html"));
}

QString ProgramFolder::dossierDuFlux(const QString &nom) const {
    const QString nomDossier = nomRepertoire(nom);
    // An empty name must not reach filePath, which would then point at the site itself.
    return nomDossier.isEmpty() ? QString() : QDir(site()).filePath(nomDossier);
}

QString ProgramFolder::verrou() const {
    return QDir(m_chemin).filePath(QStringLiteral(".quillet.lock"));
}

std::optional<QString> ProgramFolder::limiteEnregistree() const {
    QString tampon;
    const int copies = profile::GetPrivateProfileString(kSection, kLimite, kLimiteInitiale, tampon,
                                                        kTailleTampon, parametres());
    // A missing key yields the default, two characters long, so a count of 0 can only mean a key
    // that is present and empty.
    if (copies == 0)
        return std::nullopt;
    return tampon.left(copies);
}

bool ProgramFolder::enregistrer(const QString &cle, const QString &texte) const {
    if (profile::WritePrivateProfileString(kSection, cle, texte, parametres()))
        return true;
    qCWarning(lcSettings).noquote() << QStringLiteral(
                                           "%1 non enregistré : le fichier %2 ne peut pas être écrit.")
                                           .arg(cle, QDir::toNativeSeparators(parametres()));
    return false;
}

bool ProgramFolder::enregistrerLimite(const QString &texte) const {
    return enregistrer(kLimite, texte);
}

bool ProgramFolder::enregistrerSynchro(const QString &texte) const {
    return enregistrer(kSynchro, texte);
}

// Lower case comes before the test, or capitals would become underscores. "Été 2024!" loses its
// space, becomes "été2024!" and ends as "_t_2024_". Only the plain space is dropped; a tab gives
// an underscore. Different names can share a result: "A-B" and "a_b" both give "a_b".
QString nomRepertoire(const QString &name) {
    QString text = name;
    text.remove(u' ');
    if (text.isEmpty())
        return QString();
    text = text.toLower();
    QString result;
    result.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        result += ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) ? c : QChar(u'_');
    }
    return result.left(200);
}
