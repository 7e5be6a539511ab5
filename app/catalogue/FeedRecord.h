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
    // In the run's snapshot (CatalogueStore::instantane) CONTENU_RSS is left Null and only this fingerprint
    // of it is kept (empreinteTexte): empty when CONTENU_RSS is Null or empty.
    QByteArray empreinteContenu;
};
