#include "Opml.h"

#include "platform/io/XmlDocument.h"
#include "platform/io/XmlNode.h"
#include "program/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QXmlStreamWriter>
#include <algorithm>

const QString kEspaceOpml = QStringLiteral("urn:x-quillet:opml:1");

namespace {

constexpr qint64 kMorceauLu = 64 * 1024;
const QString kJoursPasses = QStringLiteral("joursPasses");
constexpr int kJoursMax = 3650;

// The prefix the element binds to the program's namespace, else the one in force around it.
QString prefixeQuillet(const QList<XmlAttribute> &attributs, const QString &autour) {
    for (const XmlAttribute &attribut : attributs)
        if (attribut.nodeName().startsWith(QLatin1String("xmlns:")) &&
            attribut.nodeTypedValue() == kEspaceOpml)
            return attribut.nodeName().mid(6);
    return autour;
}

int lireJours(const QList<XmlAttribute> &attributs, const QString &prefixe) {
    if (prefixe.isEmpty())
        return 0;
    const QString nom = prefixe + u':' + kJoursPasses;
    for (const XmlAttribute &attribut : attributs)
        if (attribut.nodeName() == nom) {
            bool ok = false;
            const int jours = attribut.nodeTypedValue().trimmed().toInt(&ok);
            return ok && jours >= 1 && jours <= kJoursMax ? jours : 0;
        }
    return 0;
}

bool memeNom(const QString &ecrit, QLatin1String attendu) {
    return ecrit.compare(attendu, Qt::CaseInsensitive) == 0;
}

// An attribute of the outline, its name compared without case as readers of OPML do ("xmlurl" is seen).
QString attribut(const QList<XmlAttribute> &attributs, QLatin1String nom) {
    for (const XmlAttribute &attribut : attributs)
        if (memeNom(attribut.nodeName(), nom))
            return attribut.nodeTypedValue();
    return QString();
}

bool estOutline(const XmlNode &node) {
    return node.isElement() && memeNom(node.nodeName(), QLatin1String("outline"));
}

bool contientDesOutlines(const XmlNode &outline) {
    const QList<XmlNode> enfants = outline.childNodes();
    return std::any_of(enfants.cbegin(), enfants.cend(), estOutline);
}

QString sansBlanc(const QString &texte) {
    return texte.trimmed().isEmpty() ? QString() : texte;
}

// The feed outlines under element, at any depth, in document order. An outline without an address that holds
// outlines is a folder; an outline with an address is a feed, and what it holds is read too. The depth is
// bounded by the parser's own limit on nesting.
void lireOutlines(const XmlNode &element, QList<OpmlOutline> &outlines, const QString &prefixeAutour) {
    for (const XmlNode &enfant : element.childNodes()) {
        if (!estOutline(enfant))
            continue;
        const QList<XmlAttribute> attributs = enfant.attributes();
        const QString prefixe = prefixeQuillet(attributs, prefixeAutour);
        const QString adresse = attribut(attributs, QLatin1String("xmlUrl"));
        if (!adresse.isEmpty() || !contientDesOutlines(enfant)) {
            QString nom = sansBlanc(attribut(attributs, QLatin1String("title")));
            if (nom.isEmpty())
                nom = sansBlanc(attribut(attributs, QLatin1String("text")));
            outlines.append(OpmlOutline{nom, adresse, lireJours(attributs, prefixe)});
        }
        lireOutlines(enfant, outlines, prefixe);
    }
}

XmlNode enfantNomme(const XmlNode &element, QLatin1String nom) {
    for (const XmlNode &enfant : element.childNodes())
        if (enfant.isElement() && memeNom(enfant.nodeName(), nom))
            return enfant;
    return XmlNode();
}

OpmlReading echec(const QString &fichier, const QString &erreur) {
    OpmlReading lecture;
    lecture.fichier = fichier;
    lecture.erreur = erreur;
    return lecture;
}

// XML 1.0 carries tab, line feed, carriage return and the characters from the blank on, surrogates and
// U+FFFE, U+FFFF excepted; a text of the catalogue may hold others (rows written by other programs).
QString texteXml(const QString &texte) {
    QString propre;
    propre.reserve(texte.size());
    for (qsizetype i = 0; i < texte.size(); ++i) {
        const QChar c = texte.at(i);
        if (c.isHighSurrogate() && i + 1 < texte.size() && texte.at(i + 1).isLowSurrogate()) {
            propre.append(c);
            propre.append(texte.at(++i));
            continue;
        }
        const char16_t u = c.unicode();
        if (u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && !c.isSurrogate() && u != 0xFFFE && u != 0xFFFF))
            propre.append(c);
    }
    if (propre.size() != texte.size())
        qCWarning(lcCatalogue).noquote()
            << QStringLiteral("Caractères que XML ne peut pas porter laissés hors de l'export : %1")
                   .arg(propre);
    return propre;
}

} // namespace

OpmlReading lireOpml(const QString &chemin, const QString &fichier) {
    QFile source;
    if (chemin == QLatin1String("-")) {
        if (!source.open(stdin, QIODevice::ReadOnly))
            return echec(fichier, QStringLiteral("L'entrée standard ne peut pas être lue."));
        return lireOpml(source, fichier);
    }
    const QFileInfo info(chemin);
    if (!info.exists())
        return echec(fichier, QStringLiteral("Le fichier %1 est introuvable.").arg(fichier));
    if (info.isDir())
        return echec(fichier, QStringLiteral("%1 est un dossier, pas un fichier OPML.").arg(fichier));
    source.setFileName(chemin);
    if (!source.open(QIODevice::ReadOnly))
        return echec(fichier, QStringLiteral("Le fichier %1 ne peut pas être lu.").arg(fichier));
    return lireOpml(source, fichier);
}

OpmlReading lireOpml(QIODevice &source, const QString &fichier) {
    // Read a piece at a time up to the bound, so that a pipe or a device without a size is bounded too.
    QByteArray octets;
    QByteArray morceau(kMorceauLu, Qt::Uninitialized);
    for (;;) {
        const qint64 lus = source.read(morceau.data(), kMorceauLu);
        if (lus < 0)
            return echec(fichier, QStringLiteral("Le fichier %1 ne peut pas être lu.").arg(fichier));
        if (lus == 0)
            break;
        if (octets.size() + lus > XmlDocument::MaxDocumentSize)
            return echec(fichier,
                         QStringLiteral("Le fichier %1 dépasse la taille maximale de 64 Mo.").arg(fichier));
        octets.append(morceau.constData(), lus);
    }

    XmlDocument document;
    // An OPML file is written by a program: one that is not well-formed is refused, not guessed at.
    document.setLenient(false);
    const bool lu = document.loadXml(octets);
    octets = QByteArray();
    if (!lu)
        return echec(fichier, QStringLiteral("Le fichier %1 n'est pas un fichier OPML. %2")
                                  .arg(fichier, document.parseError().reason));
    if (const XmlNode doctype = document.doctype(); !doctype.isNull())
        return echec(
            fichier,
            QStringLiteral("Le fichier %1 est refusé : il contient une déclaration de type de document "
                           "(<!DOCTYPE %2>), où se déclarent des entités, et un fichier OPML n'en a "
                           "pas.")
                .arg(fichier, doctype.nodeName()));
    const XmlNode racine = document.documentElement();
    if (!memeNom(racine.nodeName(), QLatin1String("opml")))
        return echec(
            fichier,
            QStringLiteral("Le fichier %1 n'est pas un fichier OPML : son élément racine est <%2> et non "
                           "<opml>.")
                .arg(fichier, racine.nodeName()));
    const XmlNode body = enfantNomme(racine, QLatin1String("body"));
    if (body.isNull())
        return echec(fichier,
                     QStringLiteral("Le fichier %1 n'est pas un fichier OPML : il n'a pas d'élément <body>.")
                         .arg(fichier));

    OpmlReading lecture;
    lecture.fichier = fichier;
    lireOutlines(body, lecture.outlines,
                 prefixeQuillet(body.attributes(), prefixeQuillet(racine.attributes(), QString())));
    return lecture;
}

QString dateRfc822(const QDateTime &date) {
    return QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

bool ecrireOpml(QIODevice &cible, const QList<FeedEntry> &flux, const QDateTime &dateCreated) {
    QXmlStreamWriter ecrivain(&cible);
    ecrivain.setAutoFormatting(true);
    ecrivain.setAutoFormattingIndent(2);
    ecrivain.writeStartDocument();
    ecrivain.writeStartElement(QStringLiteral("opml"));
    // The program's namespace is declared only where a feed needs it: a list without it is plain OPML.
    const bool passes =
        std::any_of(flux.cbegin(), flux.cend(), [](const FeedEntry &entree) { return entree.jours > 0; });
    if (passes)
        ecrivain.writeNamespace(kEspaceOpml, QStringLiteral("quillet"));
    ecrivain.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    ecrivain.writeStartElement(QStringLiteral("head"));
    ecrivain.writeTextElement(QStringLiteral("title"), QStringLiteral("Flux de Quillet"));
    ecrivain.writeTextElement(QStringLiteral("dateCreated"), dateRfc822(dateCreated));
    ecrivain.writeEndElement();
    ecrivain.writeStartElement(QStringLiteral("body"));
    for (const FeedEntry &entree : flux) {
        const QString nom = texteXml(entree.nom);
        ecrivain.writeEmptyElement(QStringLiteral("outline"));
        ecrivain.writeAttribute(QStringLiteral("type"), QStringLiteral("rss"));
        ecrivain.writeAttribute(QStringLiteral("text"), nom);
        ecrivain.writeAttribute(QStringLiteral("title"), nom);
        ecrivain.writeAttribute(QStringLiteral("xmlUrl"), texteXml(entree.adresse));
        if (entree.jours > 0)
            ecrivain.writeAttribute(kEspaceOpml, kJoursPasses, QString::number(entree.jours));
    }
    ecrivain.writeEndDocument();
    return !ecrivain.hasError();
}
