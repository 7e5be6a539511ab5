#pragma once

#include "catalogue/CatalogueStore.h"
#include "catalogue/FeedRecord.h"
#include "program/ProgramFolder.h"
#include "support/TestHttpServer.h"
#include "support/TestRunHost.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <optional>

// The rows of a test's catalogue, written through the catalogue's own operations: the add command's row, then
// the settings as the settings dialog saves them (when given), then the document as a run stores it (when
// given). Only CatalogueStore, and ecrireLigne below, know the columns.
void inscrireFlux(CatalogueStore &catalogue, const QString &nom, const QString &adresse,
                  const std::optional<FeedSettings> &reglages = std::nullopt,
                  const QByteArray &document = {});
// The same in the catalogue of the program folder dossier, opened for the time of the call.
void inscrireFlux(const QString &dossier, const QString &nom, const QString &adresse,
                  const std::optional<FeedSettings> &reglages = std::nullopt,
                  const QByteArray &document = {});

// What another program does to the folder's rss.mdb, through a connection of its own: a statement with values
// bound to its ? placeholders (a trigger that makes the catalogue refuse, addresses changed behind its back).
void executerSql(const QString &dossier, const QString &requete, const QVariantList &valeurs = {});
// A row such as another program writes it, which the program's own operations never do (Null columns,
// NBITEM_RSS, two rows of one address). RAMENERIMAGES_RSS and empreinteContenu are not columns of RSS:
// they are left out.
void ecrireLigne(const QString &dossier, const FeedRecord &ligne);
// A row for ecrireLigne: its name, address and document, the text columns empty and the switches at 0 (the
// caller sets what the case needs; a QVariant() is Null).
FeedRecord ligneRss(const QString &nom, const QString &adresse, const QVariant &contenu = QString(""));

// A program folder for one test: a temporary folder, its catalogue open, a run host without a window and a
// local HTTP server.
class TestProgramFolder {
public:
    explicit TestProgramFolder(int timer1Ms = 10000);

    ProgramFolder dossier() const { return ProgramFolder(dir.path()); }
    QString chemin(const QString &relative) const;
    // The server's address of path, as a feed's address.
    QString url(const QString &path) const { return server.url(path).toString(); }

    // A feed through the catalogue's operations (see inscrireFlux); the run host's number of entries follows.
    void inscrireFlux(const QString &nom, const QString &adresse,
                      const std::optional<FeedSettings> &reglages = std::nullopt,
                      const QByteArray &document = {});
    // The stored document of the first row of adresse, "<absent>" without one.
    QString contenu(const QString &adresse);
    // Another program's statement or row (see executerSql, ecrireLigne) in this folder's rss.mdb; after a row
    // the run host's number of entries follows.
    void executerSql(const QString &requete, const QVariantList &valeurs = {}) const;
    void ecrireLigne(const FeedRecord &ligne);

    QTemporaryDir dir;
    CatalogueStore catalogue;
    TestRunHost host;
    TestHttpServer server;
};
