#include "AddFeed.h"

#include "catalogue/CatalogueStore.h"
#include "platform/io/Error.h"
#include "platform/io/XmlDocument.h"
#include "program/Dialogs.h"
#include "program/RunHost.h"

namespace {

const QString kTitreSaisie = QStringLiteral("Adresse du flux rss:");
const QString kAdresseParDefaut = QStringLiteral("http://");

} // namespace

QString nomDuFlux(const XmlDocument &document) {
    QString nom;
    // Every title counts, so with several channels the last one that has a title wins.
    for (const XmlNode &node : document.selectNodes(QStringLiteral("//channel/*")))
        if (node.nodeName().toLower() == u"title")
            nom = node.text();
    return nom;
}

bool ajouterFlux(CatalogueStore &catalogue, Dialogs &dialogues, RunHost &host,
                 QNetworkAccessManager *network) {
    const QString adresse = dialogues.saisie(QString(), kTitreSaisie, kAdresseParDefaut);
    catalogue.sUrlCourante = adresse;
    if (adresse.isEmpty() || adresse.toLower() == kAdresseParDefaut)
        return false;

    XmlDocument document(network);
    document.load(adresse);
    if (document.parseError().errorCode != 0) {
        dialogues.erreur(kTitreErreur,
                         QStringLiteral("Le doc ") + adresse +
                             QStringLiteral(" n'est pas au format XML pour la raison suivante: ") +
                             QStringLiteral("\r\n") + document.parseError().reason);
        return false;
    }

    // A Quit pressed meanwhile ends the program itself; the wait only ends on the document or Timer1.
    attendreChargement(
        host, [&document] { return document.readyState() == 4; }, false);

    if (document.xmlUtf8().isEmpty()) {
        dialogues.erreur(kTitreErreur, QStringLiteral("Le doc ") + adresse + QStringLiteral(" est vide."));
        return false;
    }
    const QString nom = nomDuFlux(document);

    // The address typed is kept here: a run started during the wait rewrites sUrlCourante.
    try {
        catalogue.remplacerFlux(nom, adresse);
    } catch (const Error &error) {
        dialogues.erreur(
            kTitreErreur,
            QStringLiteral("Le flux %1 n'a pas pu être ajouté.\r\n%2").arg(adresse, error.description));
        return false;
    }
    return true;
}
