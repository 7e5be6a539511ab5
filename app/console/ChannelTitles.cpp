#include "ChannelTitles.h"

#include "catalogue/AddFeed.h"
#include "platform/io/NetworkRequest.h"
#include "platform/io/XmlDocument.h"
#include "program/Logging.h"
#include "program/RunHost.h"
#include "sync/ahead/FetchAhead.h"

#include <QNetworkAccessManager>
#include <QUrl>
#include <algorithm>
#include <map>
#include <memory>

QHash<QString, FeedTitle> lireTitresDesFlux(RunHost &host, const QStringList &adresses) {
    QHash<QString, FeedTitle> titres;
    // The feeds that sites' pages named, by the document loading them in place of the page.
    std::map<XmlDocument *, QString> fluxTrouves;
    QNetworkAccessManager network;
    // The documents under way, by address; each goes as soon as its title is read, so that no more than the
    // requests in flight hold a document at once.
    std::map<XmlDocument *, std::pair<QString, std::unique_ptr<XmlDocument>>> enCours;
    QList<XmlDocument *> termines;
    // Gone before the documents left when the wait ends, so that it is not told of each of them.
    FetchAhead fetch;
    int rang = 0;
    for (const QString &adresse : adresses) {
        auto document = std::make_unique<XmlDocument>(&network);
        XmlDocument *cible = document.get();
        QObject::connect(cible, &XmlDocument::completed, cible,
                         [cible, &termines] { termines.append(cible); });
        enCours.emplace(cible, std::make_pair(adresse, std::move(document)));
        if (estHttp(adresse))
            fetch.ajouter(cible, &XmlDocument::completed, QUrl(adresse), rang, FetchAhead::kPositionDocument,
                          [cible, adresse] { cible->load(adresse); });
        else
            cible->load(adresse);
        ++rang;
    }

    // Documents are read and freed between events, never inside their own signal.
    const auto lireLesTermines = [&] {
        for (XmlDocument *document : std::as_const(termines)) {
            const auto it = enCours.find(document);
            if (it == enCours.end())
                continue;
            const QString &adresse = it->second.first;
            // A site's page: the same document loads the feed it names (once), and is read when it comes.
            if (!fluxTrouves.count(document))
                if (const QString flux = fluxDeLaPage(*document, adresse); !flux.isEmpty()) {
                    fluxTrouves.emplace(document, flux);
                    document->load(flux);
                    continue;
                }
            const QString nom = nomDuFlux(*document);
            const auto trouve = fluxTrouves.find(document);
            if (trouve != fluxTrouves.end()) {
                titres.insert(adresse, FeedTitle{nom, trouve->second});
                fluxTrouves.erase(trouve);
            } else if (!nom.isEmpty()) {
                titres.insert(adresse, FeedTitle{nom, QString()});
            }
            if (nom.isEmpty() && document->xmlUtf8().isEmpty() && document->servedBytes().isEmpty())
                qCWarning(lcCatalogue).noquote()
                    << QStringLiteral("Titre du flux %1 non lu : %2")
                           .arg(adresse, document->parseError().errorCode != 0 ? document->parseError().reason
                                                                               : document->loadFailure());
            else if (nom.isEmpty())
                qCInfo(lcCatalogue).noquote() << QStringLiteral("Le flux %1 n'a pas de titre.").arg(adresse);
            enCours.erase(it);
        }
        termines.clear();
        return enCours.empty();
    };
    // A Quit pressed meanwhile ends the program itself; the wait only ends on the documents or Timer1, and
    // then on the end of the parses already under way.
    attendreChargement(host, lireLesTermines, false);
    attendreAnalyses(
        host,
        [&] {
            return !lireLesTermines() &&
                   std::any_of(enCours.begin(), enCours.end(),
                               [](const auto &document) { return document.first->readyState() == 3; });
        },
        false);
    lireLesTermines();
    for (const auto &[document, enAttente] : enCours)
        qCWarning(lcCatalogue).noquote()
            << QStringLiteral("Titre du flux %1 non lu : pas de réponse dans le délai d'attente.")
                   .arg(enAttente.first);
    return titres;
}
