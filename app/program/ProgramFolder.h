#pragma once

#include <QString>
#include <optional>

// The program's folder: where the catalogue rss.mdb, the settings file param.ini and the site mesrss live.
// Every path inside it, and every setting of the PARAM section of param.ini, is named here and nowhere else.
class ProgramFolder {
public:
    // The storage limit in Mo a new program shows, and reads when param.ini has none.
    static inline const QString kLimiteInitiale = QStringLiteral("10");

    explicit ProgramFolder(const QString &chemin);

    // The folder a program whose executable is in dossierExecutable uses when --folder names none. A portable
    // copy (rss.mdb or param.ini already beside the executable) and any copy that is not installed, such as
    // the build tree, keep the executable's folder. An installed copy (the shell library in lib/quillet
    // beside the executable's bin folder) never writes under its prefix: it keeps dossierUtilisateur.
    static QString cheminParDefaut(const QString &dossierExecutable, const QString &dossierUtilisateur);
    // The same rule for this program: its executable's folder, and ~/.local/share/quillet
    // ($XDG_DATA_HOME/quillet) as the user's folder.
    static ProgramFolder parDefaut();
    // The user's data folder of Quillet, whatever the executable is called.
    static QString dossierUtilisateur();

    // The folder itself, as an absolute path.
    QString chemin() const { return m_chemin; }
    // Creates the folder when it does not exist yet (an installed copy's first start); false when it cannot
    // be.
    bool creer() const;
    // rss.mdb, param.ini, mesrss and the summary page mesrss/index.html.
    QString catalogue() const;
    QString parametres() const;
    QString site() const;
    QString sommaire() const;
    // The folder of a feed in the site: mesrss/<nomRepertoire(nom)>. Empty when the name gives no folder name
    // (empty, or only spaces): such a feed has no folder, and mesrss itself is never taken for one.
    QString dossierDuFlux(const QString &nom) const;
    // The file whose lock says that a Quillet works on this folder.
    QString verrou() const;

    // LIMITE as the window shows it when it opens: "10" when param.ini, its section or its key is missing, at
    // most 254 characters; nullopt when the key is present and empty (the limit box then keeps its text).
    std::optional<QString> limiteEnregistree() const;
    // Writes LIMITE, or SYNCHRO the time of the last run; the rest of param.ini stays as it was. False when
    // the file cannot be written.
    bool enregistrerLimite(const QString &texte) const;
    bool enregistrerSynchro(const QString &texte) const;

private:
    bool enregistrer(const QString &cle, const QString &texte) const;

    QString m_chemin;
};

// The folder name of a feed: spaces dropped, lower case, a-z and 0-9 kept, anything else "_", at most 200.
QString nomRepertoire(const QString &name);
