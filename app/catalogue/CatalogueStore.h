#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

// One row of the table RSS. Text columns that may be Null are kept as QVariant.
struct FluxRSS {
    QString NOM_RSS;
    QString URL_RSS;
    QVariant CONTENU_RSS;
    int RAMENERWEB_RSS = 0;
    QVariant DEBUT_RSS;
    QVariant FIN_RSS;
    int RAMENERMP3_RSS = 0;
    int RAMENERHTML_RSS = 0;
    QVariant NBITEM_RSS;
    // In the run's snapshot (CatalogueStore::instantane) CONTENU_RSS is left Null and only this fingerprint
    // of it is kept (empreinteTexte): empty when CONTENU_RSS is Null or empty.
    QByteArray empreinteContenu;
};

// A text value of an SQL statement: every ' doubled, the whole enclosed in single quotes.
QString texteSQL(const QString &value);

// The folder name of a feed: spaces dropped, lower case, a-z and 0-9 kept, anything else "_", at most 200.
QString nomRepertoire(const QString &name);

// The shared catalogue state: the connection to rss.mdb, the statement last built and the address being
// worked on. One instance serves the whole program.
class CatalogueStore {
public:
    ~CatalogueStore();

    // Opens a fresh connection to rss.mdb in folder (Connection.Open). A missing file is created with the
    // empty table RSS; a file that is not a catalogue is left untouched and an Erreur is thrown.
    // Returns true when the file had to be created.
    bool ouvrir(const QString &folder);
    void fermer();
    bool estOuvert() const;

    // Every row of RSS in the order of the feed names (case and accents do not split the order): the rows
    // are a snapshot, so statements executed while they are read do not change them.
    QList<FluxRSS> lireFlux();
    // The rows whose NOM_RSS is name, in the same order.
    QList<FluxRSS> lireFlux(const QString &name);
    // The run's snapshot: every row as lireFlux gives them, except that the stored documents, which may weigh
    // megabytes, are not kept: CONTENU_RSS is Null and empreinteContenu holds the fingerprint of each.
    QList<FluxRSS> instantane();
    // The names of every row in the same order, without reading anything else.
    QStringList nomsFlux();
    // The value to bind to "CAST(? AS TEXT)" for a text given as UTF-8: the bytes as they are, without a
    // conversion, where the catalogue keeps its text in UTF-8 (as every catalogue this program creates does).
    QVariant texteUtf8(const QByteArray &utf8) const;

    // Executes the statement in sRequete (oCommande.Execute), with values bound to its ? placeholders in
    // order. Throws an Erreur on failure.
    void executer(const QVariantList &valeurs = {});
    // Runs fn inside one transaction: committed when it returns, rolled back when it throws.
    template <typename Fn> void transaction(Fn fn);

    QString sRequete;
    QString sUrlCourante;

private:
    QList<FluxRSS> selectionner(bool empreintes = false);
    QByteArray empreinteDuContenu(QSqlQuery &contenu, const QVariant &rowid);
    QSqlQuery lecture(const QString &requete);
    void debut();
    void valider();
    void annuler();

    QString m_connectionName;
    bool m_texteUtf8 = true; // the database's encoding is UTF-8
};

template <typename Fn> void CatalogueStore::transaction(Fn fn) {
    debut();
    try {
        fn();
    } catch (...) {
        annuler();
        throw;
    }
    valider();
}
