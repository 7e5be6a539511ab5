#include "AddFeed.h"

#include "catalogue/CatalogueStore.h"
#include "feed/FeedReader.h"
#include "platform/io/Error.h"
#include "platform/io/HtmlReading.h"
#include "platform/io/NetworkRequest.h"
#include "platform/io/XmlDocument.h"
#include "program/Dialogs.h"
#include "program/Logging.h"
#include "program/RunHost.h"

#include <QUrl>

namespace {

const QString kTitreSaisie = QStringLiteral("Adresse du flux rss:");
const QString kAdresseParDefaut = QStringLiteral("http://");

} // namespace

QString nomDuFlux(const XmlDocument &document) {
    return FeedReader(document, QUrl()).titre();
}

QString fluxDeLaPage(const XmlDocument &document, const QString &adresse) {
    // An HTML page read as XML, well-formed or leniently: its root is html.
    if (document.documentElement().localName().compare(QLatin1String("html"), Qt::CaseInsensitive) != 0)
        return QString();
    const QString flux = htmlreading::feedLink(document.xmlUtf8(), QUrl(adresse));
    // A page on the web names only a feed on the web: never a local file.
    if (!flux.isEmpty() && estHttp(adresse) && !estHttp(flux)) {
        qCWarning(lcCatalogue).noquote()
            << QStringLiteral("La page %1 nomme le flux %2, qui n'est pas sur le web : il n'est pas suivi.")
                   .arg(adresse, flux);
        return QString();
    }
    return flux == adresse ? QString() : flux;
}

bool ajouterFlux(CatalogueStore &catalogue, Dialogs &dialogues, RunHost &host, QNetworkAccessManager *network,
                 QString *sUrlCourante) {
    const QString adresse = dialogues.saisie(QString(), kTitreSaisie, kAdresseParDefaut);
    if (sUrlCourante)
        *sUrlCourante = adresse;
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

    // A Quit pressed meanwhile ends the program itself; the wait only ends on the document (parsed) or
    // Timer1.
    attendreDocument(host, document, false);

    if (document.xmlUtf8().isEmpty() && document.servedBytes().isEmpty()) {
        dialogues.erreur(kTitreErreur, QStringLiteral("Le doc ") + adresse + QStringLiteral(" est vide."));
        return false;
    }
    // A site's page in place of its feed: the feed it names is added, named from the feed itself.
    QString adresseFlux = adresse;
    if (const QString trouve = fluxDeLaPage(document, adresse); !trouve.isEmpty()) {
        document.load(trouve);
        if (document.parseError().errorCode == 0) {
            attendreDocument(host, document, false);
            adresseFlux = trouve;
            host.setPanneau(1, QStringLiteral("Flux trouvé dans la page : ") + trouve);
        }
    }
    const QString nom = nomDuFlux(document);

    try {
        catalogue.remplacerFlux(nom, adresseFlux);
    } catch (const Error &error) {
        dialogues.erreur(
            kTitreErreur,
            QStringLiteral("Le flux %1 n'a pas pu être ajouté.\r\n%2").arg(adresse, error.description));
        return false;
    }
    return true;
}
