/*
 * Fills and reads the catalogue of a temporary program folder in two ways: through
 * CatalogueStore's own operations, and by SQL on a separate connection, as a foreign program
 * would. The class's methods hand their open catalogue or their folder's path to the free
 * functions of the same name. After adding a row they copy the number of names in the catalogue to
 * the run host, which does not count by itself.
 */
#include "TestProgramFolder.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

void inscrireFlux(CatalogueStore &catalogue, const QString &nom, const QString &adresse,
                  const std::optional<FeedSettings> &reglages, const QByteArray &document) {
    catalogue.remplacerFlux(nom, adresse);
    if (reglages) {
        // Empty markers as the dialog saves them: texts, not Null.
        FeedSettings texte = *reglages;
        texte.debut = texte.debut.isNull() ? QStringLiteral("") : texte.debut;
        texte.fin = texte.fin.isNull() ? QStringLiteral("") : texte.fin;
        catalogue.enregistrerReglages(nom, texte);
    }
    // An empty document skips both calls, so a test can have a feed that no run has stored
    // anything for.
    if (!document.isEmpty()) {
        catalogue.stockerDocument(adresse, document);
        catalogue.validerStockage();
    }
}

void inscrireFlux(const QString &dossier, const QString &nom, const QString &adresse,
                  const std::optional<FeedSettings> &reglages, const QByteArray &document) {
    CatalogueStore catalogue;
    catalogue.ouvrir(ProgramFolder(dossier));
    inscrireFlux(catalogue, nom, adresse, reglages, document);
}

void executerSql(const QString &dossier, const QString &requete, const QVariantList &valeurs) {
    static int connexions = 0;
    // Each call gets a name of its own (autre-programme-1, then -2), because addDatabase replaces
    // a connection that already has the name.
    const QString nom = QStringLiteral("autre-programme-%1").arg(++connexions);
    {
        // The inner block ends db and query before removeDatabase, which must not run while they
        // still use the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nom);
        db.setDatabaseName(ProgramFolder(dossier).catalogue());
        // Waits up to 5000 ms for a lock held by another connection, such as the catalogue the
        // test keeps open.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        bool ok = query.prepare(requete);
        for (const QVariant &valeur : valeurs)
            query.addBindValue(valeur);
        // After a failed prepare exec is skipped, so lastError still tells why the statement was
        // refused.
        ok = ok && query.exec();
        QVERIFY2(ok, qPrintable(requete + QStringLiteral(" : ") + query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(nom);
}

void ecrireLigne(const QString &dossier, const FeedRecord &ligne) {
    executerSql(
        dossier,
        QStringLiteral("INSERT INTO RSS (NOM_RSS, URL_RSS, CONTENU_RSS, RAMENERWEB_RSS, DEBUT_RSS, FIN_RSS, "
                       "RAMENERMP3_RSS, RAMENERHTML_RSS, NBITEM_RSS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {ligne.NOM_RSS, ligne.URL_RSS, ligne.CONTENU_RSS, ligne.RAMENERWEB_RSS, ligne.DEBUT_RSS,
         ligne.FIN_RSS, ligne.RAMENERMP3_RSS, ligne.RAMENERHTML_RSS, ligne.NBITEM_RSS});
}

FeedRecord ligneRss(const QString &nom, const QString &adresse, const QVariant &contenu) {
    FeedRecord ligne;
    ligne.NOM_RSS = nom;
    ligne.URL_RSS = adresse;
    ligne.CONTENU_RSS = contenu;
    // An empty string that is not null, so that the column gets a text and not Null.
    ligne.DEBUT_RSS = QString("");
    ligne.FIN_RSS = QString("");
    return ligne;
}

// dir is declared before catalogue, so the folder exists when it is opened and is removed after
// the catalogue is gone.
TestProgramFolder::TestProgramFolder(int timer1Ms) : host(timer1Ms) {
    catalogue.ouvrir(dossier());
}

QString TestProgramFolder::chemin(const QString &relative) const {
    return QDir(dir.path()).filePath(relative);
}

void TestProgramFolder::inscrireFlux(const QString &nom, const QString &adresse,
                                     const std::optional<FeedSettings> &reglages,
                                     const QByteArray &document) {
    ::inscrireFlux(catalogue, nom, adresse, reglages, document);
    host.entries = int(catalogue.nomsFlux().size());
}

QString TestProgramFolder::contenu(const QString &adresse) {
    // A Null document reads as an empty string, which stays distinct from the answer for a missing
    // row.
    for (const FeedRecord &flux : catalogue.lireFlux())
        if (flux.URL_RSS == adresse)
            return flux.CONTENU_RSS.toString();
    return QStringLiteral("<absent>");
}

void TestProgramFolder::executerSql(const QString &requete, const QVariantList &valeurs) const {
    ::executerSql(dir.path(), requete, valeurs);
}

void TestProgramFolder::ecrireLigne(const FeedRecord &ligne) {
    ::ecrireLigne(dir.path(), ligne);
    host.entries = int(catalogue.nomsFlux().size());
}
