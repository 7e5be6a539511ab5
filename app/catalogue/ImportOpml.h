#pragma once

#include "catalogue/Opml.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class CatalogueStore;

// What the document at an outline's address gave: its feed's title, and the feed's own address when the
// document was a site's page that names its feed (empty otherwise).
struct FeedTitle {
    QString titre;
    QString adresseFlux;
};

// Reads the channel titles of the feeds at these addresses, as "&Ajouter un RSS" reads a feed's name (a
// site's page giving the feed it names): what was found, by address. An address left out of the answer has
// no title.
using TitleReader = std::function<QHash<QString, FeedTitle>(const QStringList &adresses)>;

// What an import did, outline by outline, with its summary; every text in French.
struct OpmlImport {
    // False when the catalogue could not be read or written: then nothing was imported and erreur says why.
    bool ecrit = false;
    QString erreur;
    // One line per feed outline of the file, in its order.
    QStringList lignes;
    QString resume;
    int ajoutes = 0;
    int dejaLa = 0;
    int enDouble = 0;
    int refuses = 0;
};

// The import of the feeds of an OPML file that was read. Each feed outline whose address is http, https or
// file and has no row yet gets one, with the defaults of "&Ajouter un RSS" (but the days its past items are
// kept when the outline gives them), named by the outline's title, else its text, else its feed's channel
// title (read by lireTitres, only for those), else its address. An address is compared exactly as written; a
// row already there keeps every setting and its stored document, and an address given twice gives one row. An
// outline without a name whose address is a site's page naming a feed gets that feed's row instead, named
// from the feed. Every row of the import is written in one transaction.
OpmlImport importerOpml(CatalogueStore &catalogue, const OpmlReading &lecture, const TitleReader &lireTitres);
