/*
 * Turns a loaded document into one list of feed items, whatever its format. The constructor
 * settles the format once: a document with a root element is Atom or RSS, one without is tried as
 * JSON Feed from its served bytes. It fills either the node list or the JSON array, and the other
 * methods branch on the format to read from the right one. Atom text passes through
 * lireConstruction first, which tells plain text from HTML before it is decoded or escaped.
 */
#include "FeedReader.h"

#include "platform/io/HtmlReading.h"
#include "platform/io/XmlDocument.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kAtom10 = QStringLiteral("http://www.w3.org/2005/Atom");
const QString kAtom03 = QStringLiteral("http://purl.org/atom/ns#");

// Compares the name without its prefix, in any case, so rdf:RDF answers to RDF.
bool nomme(const XmlNode &node, QLatin1String nom) {
    return node.localName().compare(nom, Qt::CaseInsensitive) == 0;
}

// The element children of an Atom element named so, in the feed's namespace.
QList<XmlNode> enfantsAtom(const XmlNode &parent, QLatin1String nom) {
    QList<XmlNode> enfants;
    // Taking the parent's own namespace serves Atom 1.0, Atom 0.3 and feeds without a namespace
    // alike, and keeps out an extension's element of the same local name, such as a media title.
    const QString ns = parent.namespaceURI();
    for (const XmlNode &child : parent.childNodes())
        if (child.isElement() && child.localName() == nom && child.namespaceURI() == ns)
            enfants.append(child);
    return enfants;
}

XmlNode premierEnfantAtom(const XmlNode &parent, QLatin1String nom) {
    const QList<XmlNode> enfants = enfantsAtom(parent, nom);
    // A null node stands for a missing child; texteAtom accepts it, while htmlAtom leaves the test
    // to its caller.
    return enfants.isEmpty() ? XmlNode() : enfants.first();
}

// What an Atom text construct holds (Atom 1.0's type, Atom 0.3's type and mode).
enum class Genre { Texte, Html, Xhtml, Autre };

struct Construction {
    Genre genre = Genre::Texte;
    QString valeur; // the text, the HTML source, or the XHTML markup
};

// Sorts a text construct by its type and mode and extracts its value accordingly. Base64 is tested
// first because it changes how the content must be read whatever the type. A missing type means
// plain text; an unknown one gives Autre, which both callers turn into an empty text.
Construction lireConstruction(const XmlNode &element) {
    const QString type = element.attribute(QStringLiteral("type")).trimmed().toLower();
    const QString mode = element.attribute(QStringLiteral("mode")).trimmed().toLower();
    const bool html = type == u"html" || type == u"text/html";
    const bool xhtml = type == u"xhtml" || type == u"application/xhtml+xml";
    const bool texte = type.isEmpty() || type == u"text" || type == u"text/plain";
    if (mode == u"base64") {
        // The encoded form is plain ASCII, so Latin-1 loses nothing; the decoded bytes are read as
        // UTF-8.
        const QString decode = QString::fromUtf8(QByteArray::fromBase64(element.text().toLatin1()));
        return {html ? Genre::Html : texte ? Genre::Texte : Genre::Autre, decode};
    }
    // In these cases the markup stands as real child elements, and reading the element's text
    // would lose the tags, hence innerXml below.
    if (xhtml || (html && mode == u"xml")) {
        // XHTML's content is wrapped in a div, which is not part of it.
        XmlNode div;
        for (const XmlNode &child : element.childNodes())
            if (child.isElement()) {
                if (child.localName() == u"div")
                    div = child;
                // Only the first element child can be the wrapper; when it is not a div, the whole
                // inner markup is kept.
                break;
            }
        return {Genre::Xhtml, div.isNull() ? element.innerXml() : div.innerXml()};
    }
    if (html)
        return {Genre::Html, element.text()};
    if (texte)
        return {Genre::Texte, element.text()};
    return {Genre::Autre, QString()};
}

// A text construct as plain text: HTML and XHTML decoded to the text a page shows.
QString texteAtom(const XmlNode &element) {
    if (element.isNull())
        return QString();
    const Construction construction = lireConstruction(element);
    switch (construction.genre) {
    case Genre::Texte:
        return construction.valeur;
    case Genre::Html:
    case Genre::Xhtml:
        return htmlreading::text(construction.valeur).trimmed();
    case Genre::Autre:
        break;
    }
    return QString();
}

// A text construct as HTML, as an RSS description is shown: HTML as it is, text escaped.
QString htmlAtom(const XmlNode &element) {
    const Construction construction = lireConstruction(element);
    switch (construction.genre) {
    case Genre::Texte:
        return construction.valeur.toHtmlEscaped();
    case Genre::Html:
    case Genre::Xhtml:
        return construction.valeur;
    case Genre::Autre:
        break;
    }
    return QString();
}

// A JSON member as text: a string as it is, a number written out, anything else empty.
QString texteJson(const QJsonValue &value) {
    if (value.isString())
        return value.toString();
    // Seventeen significant digits are enough to tell any two doubles apart, so numeric ids stay
    // distinct once read; 42 is still written as 42.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return QString();
}

// Asked only of documents read leniently, where the root's name is what makes them a feed.
bool racineDeFlux(const XmlNode &racine) {
    return nomme(racine, QLatin1String("rss")) || nomme(racine, QLatin1String("RDF")) ||
           nomme(racine, QLatin1String("channel")) || nomme(racine, QLatin1String("feed"));
}

} // namespace

FeedReader::FeedReader(const XmlDocument &document, const QUrl &adresse)
    : m_document(document), m_adresse(adresse) {
    const XmlNode racine = document.documentElement();
    if (racine.isNull()) {
        QByteArray octets = document.servedBytes();
        if (octets.isEmpty()) {
            // With neither a root nor bytes, the reason is the parser's when it reported an error,
            // otherwise the load's.
            m_raison =
                document.parseError().errorCode != 0 ? document.parseError().reason : document.loadFailure();
            return;
        }
        // The byte order mark is dropped from this copy only: contenu still returns the bytes as
        // served, and the offset in the error message below counts from after the mark.
        if (octets.startsWith("\xEF\xBB\xBF"))
            octets.remove(0, 3);
        // Qt's reader bounds the nesting of arrays and objects itself.
        QJsonParseError erreur;
        const QJsonDocument json = QJsonDocument::fromJson(octets, &erreur);
        if (erreur.error != QJsonParseError::NoError) {
            m_raison = QStringLiteral("document JSON illisible à l'octet %1 : %2")
                           .arg(erreur.offset)
                           .arg(erreur.errorString());
            return;
        }
        // A document whose top level is an array gives an empty object here, and so fails the
        // version test.
        const QJsonObject flux = json.object();
        if (!flux.value(QLatin1String("version"))
                 .toString()
                 .startsWith(QLatin1String("https://jsonfeed.org/version/"))) {
            m_raison = QStringLiteral("document JSON qui n'est pas un flux JSON Feed (sans « version »)");
            return;
        }
        m_format = Format::Json;
        m_titreJson = texteJson(flux.value(QLatin1String("title")));
        // A missing or mistyped items member gives an empty array: the document is then still a
        // JSON Feed, with no items.
        m_itemsJson = flux.value(QLatin1String("items")).toArray();
        return;
    }

    const QString ns = racine.namespaceURI();
    // A feed element in some other namespace is not read as Atom; it takes the RSS path, like any
    // other root.
    if (nomme(racine, QLatin1String("feed")) && (ns.isEmpty() || ns == kAtom10 || ns == kAtom03)) {
        m_format = Format::Atom;
        m_noeuds = enfantsAtom(racine, QLatin1String("entry"));
    } else {
        m_format = Format::Rss;
        m_noeuds = noeudsItems(document);
    }
    // A document read strictly stops here and keeps its format even with no items; the tests below
    // concern lenient reading alone.
    if (!document.readLeniently())
        return;
    // A document read leniently counts as a feed only by its root, and only by the items read completely.
    if (!racineDeFlux(racine)) {
        m_format = Format::Aucun;
        m_noeuds.clear();
        m_raison = QStringLiteral("le document n'est pas un flux (élément racine « %1 ») ; %2")
                       .arg(racine.nodeName(), document.leniencyReason());
        return;
    }
    // An item cut short could pass for a changed one, so only complete items stay; if none is
    // left, the format goes back to Aucun.
    m_noeuds.removeIf([](const XmlNode &noeud) { return !noeud.isComplete(); });
    if (m_noeuds.isEmpty()) {
        m_format = Format::Aucun;
        m_raison =
            QStringLiteral("aucun élément complet dans le document ; %1").arg(document.leniencyReason());
    }
}

QByteArray FeedReader::contenu() const {
    switch (m_format) {
    case Format::Rss:
    case Format::Atom:
        return m_document.xmlUtf8();
    case Format::Json:
        return m_document.servedBytes();
    case Format::Aucun:
        break;
    }
    return QByteArray();
}

QString FeedReader::titre() const {
    switch (m_format) {
    case Format::Rss: {
        QString nom;
        // Every title counts, so with several channels the last one that has a title wins.
        for (const XmlNode &node : m_document.selectNodes(QStringLiteral("//channel/*")))
            if (node.nodeName().toLower() == u"title")
                nom = node.text();
        return nom;
    }
    case Format::Atom:
        return texteAtom(premierEnfantAtom(m_document.documentElement(), QLatin1String("title")));
    case Format::Json:
        return m_titreJson;
    case Format::Aucun:
        break;
    }
    return QString();
}

qsizetype FeedReader::nombreItems() const {
    // Without a feed the node list is empty, so the count is 0 and items returns an empty list.
    return m_format == Format::Json ? m_itemsJson.size() : m_noeuds.size();
}

// The rank runs from 0 to nombreItems() - 1; the node list is not checked against a rank outside
// it.
FeedItem FeedReader::item(qsizetype rang) const {
    switch (m_format) {
    case Format::Rss:
        return lireItem(m_noeuds.at(rang));
    case Format::Atom:
        return itemAtom(m_noeuds.at(rang));
    case Format::Json:
        return itemJson(rang);
    case Format::Aucun:
        break;
    }
    return FeedItem();
}

QList<FeedItem> FeedReader::items() const {
    QList<FeedItem> lus;
    const qsizetype n = nombreItems();
    lus.reserve(n);
    for (qsizetype rang = 0; rang < n; ++rang)
        lus.append(item(rang));
    return lus;
}

FeedItem FeedReader::itemAtom(const XmlNode &entree) const {
    FeedItem item;
    // texteAtom has decoded the title to plain text, so it is escaped again to be HTML like the
    // description, as itemJson does.
    item.sTitre = texteAtom(premierEnfantAtom(entree, QLatin1String("title"))).toHtmlEscaped();
    const XmlNode contenu = premierEnfantAtom(entree, QLatin1String("content"));
    // Content given by its address only is no description.
    const bool contenuLu = !contenu.isNull() && contenu.attribute(QStringLiteral("src")).isEmpty();
    // The summary serves only when there is no content or it is given by address; a content
    // element that is present but empty still wins.
    const XmlNode description = contenuLu ? contenu : premierEnfantAtom(entree, QLatin1String("summary"));
    if (!description.isNull())
        item.sDescription = htmlAtom(description);
    // The first usable link of each kind is kept, and a link without rel counts as alternate.
    // Links without an address are skipped before they can take a place.
    for (const XmlNode &lien : enfantsAtom(entree, QLatin1String("link"))) {
        const QString rel = lien.attribute(QStringLiteral("rel")).trimmed();
        const QString href = lien.attribute(QStringLiteral("href")).trimmed();
        if (href.isEmpty())
            continue;
        // A link's address is relative to the xml:base in force on it, itself relative to the feed's.
        const auto resolue = [&] {
            // Resolved in two steps: with the feed at /b/feed.xml, a base of x/ and an href of
            // 1.html give /b/x/1.html.
            return m_adresse.resolved(QUrl(lien.baseURI())).resolved(QUrl(href)).toString();
        };
        if (item.lien.isEmpty() && (rel.isEmpty() || rel == u"alternate"))
            item.lien = resolue();
        else if (item.enclosure.isEmpty() && rel == u"enclosure")
            item.enclosure = resolue();
    }
    item.identifiant = premierEnfantAtom(entree, QLatin1String("id")).text();
    return item;
}

FeedItem FeedReader::itemJson(qsizetype rang) const {
    // An entry that is not an object reads as an empty one, so the item is empty but the ranks
    // still match the count.
    const QJsonObject objet = m_itemsJson.at(rang).toObject();
    FeedItem item;
    item.sTitre = texteJson(objet.value(QLatin1String("title"))).toHtmlEscaped();
    item.lien = texteJson(objet.value(QLatin1String("url")));
    if (item.lien.isEmpty())
        item.lien = texteJson(objet.value(QLatin1String("external_url")));
    const QJsonValue html = objet.value(QLatin1String("content_html"));
    // The test is on the type, not on emptiness: an empty content_html string still wins over
    // content_text, which is plain text and has to be escaped.
    item.sDescription = html.isString()
                            ? html.toString()
                            : texteJson(objet.value(QLatin1String("content_text"))).toHtmlEscaped();
    const QJsonArray attachements = objet.value(QLatin1String("attachments")).toArray();
    // Only the first attachment is considered, even when it has no url.
    if (!attachements.isEmpty())
        item.enclosure = texteJson(attachements.first().toObject().value(QLatin1String("url")));
    item.identifiant = texteJson(objet.value(QLatin1String("id")));
    return item;
}
