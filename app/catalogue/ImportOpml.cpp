/*
 * Imports the feeds of an outline list into the catalogue and reports what became of each outline.
 * A first pass sorts the outlines by address alone, then the titles of the nameless ones are read
 * in one call, a second pass settles names and addresses, and one catalogue call writes the new
 * rows. The decisions stay parallel to the outlines throughout, so the report follows the order of
 * the list.
 */
#include "ImportOpml.h"

#include "catalogue/CatalogueStore.h"
#include "platform/io/Error.h"
#include "program/Logging.h"

#include <QSet>
#include <QUrl>

namespace {

// Ajoute also means "acceptable so far": it is the starting state, and later checks may still turn
// it into DejaLa or EnDouble.
enum class Etat { Ajoute, DejaLa, EnDouble, SansAdresse, ProtocoleRefuse, AdresseInvalide };
// Where the name or address of an added feed came from; it only selects the wording of its report
// line.
enum class Origine { Fichier, Flux, Adresse, Page };

struct Decision {
    Etat etat = Etat::Ajoute;
    Origine origine = Origine::Fichier;
    QString nom;
    QString adresseFlux; // the feed a site's page at the outline's address names
};

// The feed addresses the run can load: http and https with a host, file with a path.
Etat etatDeLAdresse(const QString &adresse) {
    if (adresse.isEmpty())
        return Etat::SansAdresse;
    const QUrl url(adresse);
    const QString protocole = url.scheme().toLower();
    if (protocole == u"http" || protocole == u"https")
        return url.isValid() && !url.host().isEmpty() ? Etat::Ajoute : Etat::AdresseInvalide;
    if (protocole == u"file")
        return url.isValid() && !url.toLocalFile().isEmpty() ? Etat::Ajoute : Etat::AdresseInvalide;
    return Etat::ProtocoleRefuse;
}

// "name (address)", or what there is of the two.
QString designation(const QString &nom, const QString &adresse) {
    if (adresse.isEmpty())
        return nom.isEmpty() ? QStringLiteral("(outline sans nom)") : nom;
    return nom.isEmpty() ? adresse : QStringLiteral("%1 (%2)").arg(nom, adresse);
}

// An added feed is shown with the name it was stored under; the other states show the name in the
// list, even when a title was read meanwhile.
QString ligne(const OpmlOutline &outline, const Decision &decision) {
    switch (decision.etat) {
    case Etat::Ajoute:
        switch (decision.origine) {
        case Origine::Fichier:
            return QStringLiteral("Ajouté : %1").arg(designation(decision.nom, outline.adresse));
        case Origine::Flux:
            return QStringLiteral("Ajouté : %1, nom lu dans le flux")
                .arg(designation(decision.nom, outline.adresse));
        case Origine::Adresse:
            return QStringLiteral("Ajouté sous son adresse, sans nom dans le fichier ni dans le flux : %1")
                .arg(outline.adresse);
        case Origine::Page:
            return QStringLiteral("Flux trouvé dans la page : %1 ; ajouté : %2")
                .arg(decision.adresseFlux, designation(decision.nom, outline.adresse));
        }
        break;
    case Etat::DejaLa:
        return QStringLiteral("Déjà dans le catalogue, gardé tel quel : %1")
            .arg(designation(outline.nom, outline.adresse));
    case Etat::EnDouble:
        return QStringLiteral("En double dans le fichier, ajouté une seule fois : %1")
            .arg(designation(outline.nom, outline.adresse));
    case Etat::SansAdresse:
        return QStringLiteral("Refusé, sans adresse (xmlUrl) : %1").arg(designation(outline.nom, QString()));
    case Etat::ProtocoleRefuse:
        return QStringLiteral("Refusé, adresse ni http, ni https, ni file : %1")
            .arg(designation(outline.nom, outline.adresse));
    case Etat::AdresseInvalide:
        return QStringLiteral("Refusé, adresse non valide : %1")
            .arg(designation(outline.nom, outline.adresse));
    }
    return QString();
}

// "1 refusé", "2 refusés": French puts the plural from two on.
QString nombre(int n, const QString &singulier, const QString &pluriel) {
    return QStringLiteral("%1 %2").arg(n).arg(n > 1 ? pluriel : singulier);
}

QString resume(const QString &fichier, const OpmlImport &import) {
    if (import.lignes.isEmpty())
        return QStringLiteral("Import de %1 : aucun flux dans le fichier.").arg(fichier);
    // The added count is given even at zero, the others only when positive: 2 added, 1 already
    // there and 1 refused give "2 flux ajoutés, 1 déjà dans le catalogue, 1 refusé".
    QStringList parties{
        nombre(import.ajoutes, QStringLiteral("flux ajouté"), QStringLiteral("flux ajoutés"))};
    if (import.dejaLa > 0)
        parties << QStringLiteral("%1 déjà dans le catalogue").arg(import.dejaLa);
    if (import.enDouble > 0)
        parties << QStringLiteral("%1 en double").arg(import.enDouble);
    if (import.refuses > 0)
        parties << nombre(import.refuses, QStringLiteral("refusé"), QStringLiteral("refusés"));
    return QStringLiteral("Import de %1 : %2.").arg(fichier, parties.join(QStringLiteral(", ")));
}

} // namespace

OpmlImport importerOpml(CatalogueStore &catalogue, const OpmlReading &lecture,
                        const TitleReader &lireTitres) {
    OpmlImport import;
    try {
        // What the catalogue holds decides which feeds need their title read; the write checks again.
        QSet<QString> presentes;
        for (const FeedEntry &entree : catalogue.adressesFlux())
            presentes.insert(entree.adresse);

        QList<Decision> decisions;
        decisions.reserve(lecture.outlines.size());
        // Every acceptable address of the list, whether new or already in the catalogue; the
        // second pass relies on it being complete.
        QSet<QString> vues;
        QStringList sansNom;
        for (const OpmlOutline &outline : lecture.outlines) {
            Decision decision{etatDeLAdresse(outline.adresse), Origine::Fichier, outline.nom, QString()};
            if (decision.etat == Etat::Ajoute) {
                // Tested before the catalogue, so an address that is both repeated and already
                // stored counts as DejaLa the first time and EnDouble afterwards.
                if (vues.contains(outline.adresse))
                    decision.etat = Etat::EnDouble;
                else if (presentes.contains(outline.adresse))
                    decision.etat = Etat::DejaLa;
                vues.insert(outline.adresse);
            }
            // Only nameless feeds that would be added are worth a read; duplicates and known feeds
            // never reach the reader.
            if (decision.etat == Etat::Ajoute && decision.nom.isEmpty())
                sansNom.append(outline.adresse);
            decisions.append(decision);
        }

        // The reader may be empty: nameless feeds then go on without a title and take their
        // address as name.
        const QHash<QString, FeedTitle> titres =
            sansNom.isEmpty() || !lireTitres ? QHash<QString, FeedTitle>() : lireTitres(sansNom);
        QList<FeedEntry> nouveaux;
        // rangs[j] is the decision behind nouveaux[j]. With decisions added, duplicate, added,
        // rangs is 0, 2, so the second answer of the catalogue goes to decision 2.
        QList<qsizetype> rangs;
        for (qsizetype i = 0; i < decisions.size(); ++i) {
            Decision &decision = decisions[i];
            if (decision.etat != Etat::Ajoute)
                continue;
            QString adresse = lecture.outlines[i].adresse;
            if (decision.nom.isEmpty()) {
                // An address the reader gave no answer for yields a default FeedTitle.
                const FeedTitle lu = titres.value(adresse);
                decision.nom = lu.titre;
                decision.origine = Origine::Flux;
                // A site's page in place of its feed: the row is the feed's, once.
                if (!lu.adresseFlux.isEmpty() && etatDeLAdresse(lu.adresseFlux) == Etat::Ajoute) {
                    // vues already covers the whole list, so a page whose feed is listed further
                    // down adds nothing here; the feed's own outline does.
                    if (vues.contains(lu.adresseFlux) || presentes.contains(lu.adresseFlux)) {
                        decision.etat = Etat::DejaLa;
                        continue;
                    }
                    // Two pages naming the same feed give one row: the second finds the address
                    // here and becomes DejaLa.
                    vues.insert(lu.adresseFlux);
                    adresse = lu.adresseFlux;
                    decision.adresseFlux = lu.adresseFlux;
                    decision.origine = Origine::Page;
                }
                // For a page, adresse is by now the feed's, so that is the name stored; Page is
                // kept as origin so that the report still tells where the feed was found.
                if (decision.nom.isEmpty()) {
                    decision.nom = adresse;
                    if (decision.origine != Origine::Page)
                        decision.origine = Origine::Adresse;
                    qCInfo(lcCatalogue).noquote()
                        << QStringLiteral("Flux importé sous son adresse, faute de nom : %1").arg(adresse);
                }
            }
            nouveaux.append(FeedEntry{decision.nom, adresse, lecture.outlines[i].jours});
            rangs.append(i);
        }

        // The answers come in the order of nouveaux, and the counts wait for them because a feed
        // may still turn out to be present.
        const QList<bool> ajoutes = catalogue.ajouterFluxAbsents(nouveaux);
        // A row written meanwhile for the same address (an add made while titles were read) stays.
        for (qsizetype j = 0; j < rangs.size(); ++j)
            if (!ajoutes.value(j))
                decisions[rangs[j]].etat = Etat::DejaLa;

        for (qsizetype i = 0; i < decisions.size(); ++i) {
            const Decision &decision = decisions[i];
            switch (decision.etat) {
            case Etat::Ajoute:
                ++import.ajoutes;
                break;
            case Etat::DejaLa:
                ++import.dejaLa;
                break;
            case Etat::EnDouble:
                ++import.enDouble;
                break;
            // The three refusals share one count, and each is also logged with its reason.
            default:
                ++import.refuses;
                qCInfo(lcCatalogue).noquote() << ligne(lecture.outlines[i], decision);
                break;
            }
            import.lignes.append(ligne(lecture.outlines[i], decision));
        }
        import.ecrit = true;
        import.resume = resume(lecture.fichier, import);
    } catch (const Error &error) {
        import = OpmlImport();
        import.erreur = QStringLiteral("Le catalogue n'a pas pu être écrit : rien n'a été importé de %1.\n%2")
                            .arg(lecture.fichier, error.description);
        import.resume = import.erreur;
        // The result was reset first, so counts gathered before the failure are not reported. Only
        // Error is handled; other exceptions reach the caller.
        qCWarning(lcCatalogue).noquote() << import.erreur;
    }
    return import;
}
