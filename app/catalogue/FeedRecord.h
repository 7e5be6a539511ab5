#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// One row of the table RSS. Text columns that may be Null are kept as QVariant.
struct FeedRecord {
    QString NOM_RSS;
    QString URL_RSS;
    QVariant CONTENU_RSS;
    int RAMENERWEB_RSS = 0;
    QVariant DEBUT_RSS;
    QVariant FIN_RSS;
    int RAMENERMP3_RSS = 0;
    int RAMENERHTML_RSS = 0;
    QVariant NBITEM_RSS;
    // Not a column of RSS: 1 when the table IMAGES_RSS has the option on for URL_RSS (the feed's pictures are
    // saved beside its pages), else 0.
    int RAMENERIMAGES_RSS = 0;
    // Not a column of RSS: the days its past items are kept when the table PASSES_RSS has the option on for
    // URL_RSS (the items the feed no longer lists stay in its folder's archives), else 0.
    int JOURS_RSS = 0;
    // In the run's snapshot (CatalogueStore::instantane) CONTENU_RSS is left Null and only this fingerprint
    // of it is kept (empreinteTexte): empty when CONTENU_RSS is Null or empty.
    QByteArray empreinteContenu;
};
