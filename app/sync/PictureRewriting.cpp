#include "PictureRewriting.h"

#include "sync/HtmlSource.h"

#include <QSet>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

using htmlsource::Range;
using htmlsource::SourceTag;
using htmlsource::TagAttribute;

namespace {

// libxml2 compares an end tag with every open element: past this depth the rest is read as a new document.
constexpr int kMaxNesting = 512;

// A start tag of one of the elements looked for, as written.
struct Element {
    QByteArray name;
    SourceTag tag;
};

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '-' || c == '_' || c == '.';
}

// The start tags of img, source, video and base in the text, in document order. Every SAX event carries the
// parser's input position; a start tag is the first "<name" between the event before it and its own.
class ElementScanner {
public:
    explicit ElementScanner(const QByteArray &source) : m_source(source), m_parsed(source) {
        // libxml2 stops at a NUL byte.
        m_parsed.replace('\0', ' ');
    }

    std::vector<Element> run() {
        htmlSAXHandler sax;
        std::memset(&sax, 0, sizeof sax);
        sax.startElement = &ElementScanner::onStartElement;
        sax.endElement = &ElementScanner::onEndElement;
        sax.characters = &ElementScanner::onText;
        sax.ignorableWhitespace = &ElementScanner::onText;
        sax.cdataBlock = &ElementScanner::onText;
        sax.comment = &ElementScanner::onComment;
        sax.initialized = 1;
        for (;;) {
            if (!htmlsource::parse(m_parsed.constData() + m_begin, m_parsed.size() - m_begin, sax, this,
                                   m_ctxt))
                break;
            if (!m_stopped)
                break;
            m_stopped = false;
            m_depth = 0;
            m_begin = m_last;
        }
        return std::move(m_elements);
    }

private:
    static ElementScanner *self(void *ctx) {
        return static_cast<ElementScanner *>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
    }

    qsizetype position() const {
        const xmlParserInputPtr input = m_ctxt->input;
        const qsizetype at = m_begin + qsizetype(input->consumed) + (input->cur - input->base);
        return std::clamp(at, m_last, m_source.size());
    }

    qsizetype tagStart(QByteArrayView name, qsizetype from, qsizetype to) const {
        const char *src = m_source.constData();
        for (qsizetype at = m_source.indexOf('<', from); at >= 0 && at < to;
             at = m_source.indexOf('<', at + 1)) {
            const qsizetype after = at + 1 + name.size();
            if (after <= m_source.size() &&
                QByteArrayView(src + at + 1, name.size()).compare(name, Qt::CaseInsensitive) == 0 &&
                (after == m_source.size() || !isNameChar(src[after])))
                return at;
        }
        return -1;
    }

    void startElement(const xmlChar *xname) {
        const QByteArray name = QByteArray(reinterpret_cast<const char *>(xname)).toLower();
        const qsizetype at = position();
        if (name == "img" || name == "source" || name == "video" || name == "base") {
            const qsizetype start = tagStart(name, m_last, at);
            if (start >= 0)
                m_elements.push_back(
                    {name, htmlsource::readTag(m_source.constData(), start, m_source.size())});
        }
        m_last = at;
        if (++m_depth > kMaxNesting) {
            m_stopped = true;
            xmlStopParser(m_ctxt);
        }
    }

    void moved(bool end = false) {
        m_last = position();
        if (end && m_depth > 0)
            --m_depth;
    }

    static void onStartElement(void *ctx, const xmlChar *name, const xmlChar **) {
        if (ElementScanner *scanner = self(ctx); !scanner->m_stopped)
            scanner->startElement(name);
    }
    static void onEndElement(void *ctx, const xmlChar *) {
        if (ElementScanner *scanner = self(ctx); !scanner->m_stopped)
            scanner->moved(true);
    }
    static void onText(void *ctx, const xmlChar *, int) {
        if (ElementScanner *scanner = self(ctx); !scanner->m_stopped)
            scanner->moved();
    }
    static void onComment(void *ctx, const xmlChar *) {
        if (ElementScanner *scanner = self(ctx); !scanner->m_stopped)
            scanner->moved();
    }

    const QByteArray &m_source;
    QByteArray m_parsed;
    htmlParserCtxtPtr m_ctxt = nullptr;
    qsizetype m_begin = 0;
    qsizetype m_last = 0;
    int m_depth = 0;
    bool m_stopped = false;
    std::vector<Element> m_elements;
};

// An attribute value as a browser reads it: character references decoded.
QString decoder(QByteArrayView raw) {
    return QString::fromUtf8(raw.contains('&') ? htmlsource::decodeReferences(raw) : raw.toByteArray());
}

// The address a picture reference names, when it is one the run fetches: http(s), without its fragment.
QUrl resoudre(const QString &valeur, const QUrl &base) {
    const QString texte = valeur.trimmed();
    if (texte.isEmpty())
        return {};
    QUrl url(texte);
    if (!url.isValid())
        return {};
    if (url.isRelative()) {
        if (!base.isValid() || base.isRelative())
            return {};
        url = base.resolved(url);
    }
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return {};
    url.setFragment(QString());
    return url;
}

QString adresse(const QUrl &url) {
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : QString();
}

// The addresses of a srcset value, as ranges of the source: candidates are separated by commas, an address
// runs to the first blank, a comma ending it ends the candidate, descriptors run to the next comma.
std::vector<Range> candidats(const char *src, Range valeur) {
    std::vector<Range> adresses;
    qsizetype i = valeur.begin;
    while (i < valeur.end) {
        while (i < valeur.end && (htmlsource::isHtmlSpace(src[i]) || src[i] == ','))
            ++i;
        if (i >= valeur.end)
            break;
        const qsizetype debut = i;
        while (i < valeur.end && !htmlsource::isHtmlSpace(src[i]))
            ++i;
        qsizetype fin = i;
        if (src[fin - 1] == ',') {
            while (fin > debut && src[fin - 1] == ',')
                --fin;
        } else {
            int parentheses = 0;
            while (i < valeur.end && (src[i] != ',' || parentheses > 0)) {
                if (src[i] == '(')
                    ++parentheses;
                else if (src[i] == ')' && parentheses > 0)
                    --parentheses;
                ++i;
            }
        }
        if (fin > debut)
            adresses.push_back({debut, fin});
    }
    return adresses;
}

// The picture references of a tag: an attribute, whether it is a srcset, and the name it takes once saved.
struct Reference {
    const TagAttribute *attribut;
    bool ensemble;
    QByteArrayView devient; // empty: keeps its name
};

const TagAttribute *premier(const SourceTag &tag, QByteArrayView nom) {
    for (const TagAttribute &attribut : tag.attributes)
        if (attribut.lowerName == nom)
            return &attribut;
    return nullptr;
}

std::vector<Reference> references(const Element &element) {
    std::vector<Reference> liste;
    const auto ajouter = [&](QByteArrayView nom, bool ensemble, QByteArrayView devient = {}) {
        if (const TagAttribute *attribut = premier(element.tag, nom))
            liste.push_back({attribut, ensemble, devient});
    };
    if (element.name == "img") {
        ajouter("src", false);
        ajouter("srcset", true);
        ajouter("data-src", false, "src");
        ajouter("data-srcset", true, "srcset");
    } else if (element.name == "source") {
        ajouter("srcset", true);
        ajouter("data-srcset", true, "srcset");
    } else if (element.name == "video") {
        ajouter("poster", false);
    }
    return liste;
}

std::vector<Range> adressesDe(const char *src, const Reference &reference) {
    if (reference.ensemble)
        return candidats(src, reference.attribut->value);
    return {reference.attribut->value};
}

} // namespace

QUrl adresseDeBase(const QString &page, const QUrl &adresse) {
    if (!page.contains(QLatin1String("<base"), Qt::CaseInsensitive))
        return adresse;
    const QByteArray source = page.toUtf8();
    for (const Element &element : ElementScanner(source).run()) {
        if (element.name != "base")
            continue;
        if (const TagAttribute *href = premier(element.tag, "href")) {
            const QString valeur =
                decoder(QByteArrayView(source).sliced(href->value.begin, href->value.end - href->value.begin))
                    .trimmed();
            const QUrl base = adresse.resolved(QUrl(valeur));
            return base.isValid() && !base.isRelative() ? base : adresse;
        }
    }
    return adresse;
}

QStringList adressesImages(const QString &html, const QUrl &base) {
    QStringList adresses;
    if (!html.contains(u'<'))
        return adresses;
    const htmlsource::Utf8Text texte = htmlsource::toUtf8(html);
    const char *src = texte.bytes.constData();
    QSet<QString> vues;
    for (const Element &element : ElementScanner(texte.bytes).run()) {
        for (const Reference &reference : references(element)) {
            for (const Range &range : adressesDe(src, reference)) {
                const QString a = adresse(
                    resoudre(decoder(QByteArrayView(src + range.begin, range.end - range.begin)), base));
                if (!a.isEmpty() && !vues.contains(a)) {
                    vues.insert(a);
                    adresses.append(a);
                }
            }
        }
    }
    return adresses;
}

QString imagesLocales(const QString &html, const QUrl &base,
                      const std::function<QString(const QString &adresse)> &nomLocal) {
    if (!html.contains(u'<'))
        return html;
    const htmlsource::Utf8Text texte = htmlsource::toUtf8(html);
    const char *src = texte.bytes.constData();
    struct Modification {
        Range range;
        QString par;
    };
    std::vector<Modification> modifications;
    for (const Element &element : ElementScanner(texte.bytes).run()) {
        for (const Reference &reference : references(element)) {
            bool sauvee = false;
            for (const Range &range : adressesDe(src, reference)) {
                const QString a = adresse(
                    resoudre(decoder(QByteArrayView(src + range.begin, range.end - range.begin)), base));
                const QString nom = a.isEmpty() ? QString() : nomLocal(a);
                if (nom.isEmpty())
                    continue;
                modifications.push_back({range, nom});
                sauvee = true;
            }
            if (!sauvee || reference.devient.isEmpty())
                continue;
            // The lazy attribute becomes the real one, which goes (every copy of it: a browser reads the
            // first).
            modifications.push_back({reference.attribut->name, QString::fromLatin1(reference.devient)});
            for (const TagAttribute &attribut : element.tag.attributes)
                if (attribut.lowerName == reference.devient)
                    modifications.push_back({attribut.cut, QString()});
        }
    }
    if (modifications.empty())
        return html;
    std::sort(modifications.begin(), modifications.end(),
              [](const Modification &a, const Modification &b) { return a.range.begin < b.range.begin; });
    QString resultat;
    resultat.reserve(html.size() + qsizetype(modifications.size()) * 32);
    qsizetype depuis = 0;
    for (const Modification &modification : modifications) {
        if (modification.range.begin < depuis)
            continue;
        resultat += QStringView(html).mid(texte.unitAt(depuis),
                                          texte.unitAt(modification.range.begin) - texte.unitAt(depuis));
        resultat += modification.par;
        depuis = modification.range.end;
    }
    resultat += QStringView(html).mid(texte.unitAt(depuis));
    return resultat;
}

QString extensionImage(QByteArrayView debut, const QString &typeServi, QString *raison) {
    const auto refus = [raison](const QString &pourquoi) {
        if (raison)
            *raison = pourquoi;
        return QString();
    };
    const QString type = typeServi.section(u';', 0, 0).trimmed().toLower();
    if (!type.isEmpty() && type != u"application/octet-stream" && type != u"binary/octet-stream" &&
        (!type.startsWith(u"image/") || type.startsWith(u"image/svg")))
        return refus(QStringLiteral("servi comme « %1 »").arg(type));
    const auto commence = [&debut](QByteArrayView magique, qsizetype a = 0) {
        return debut.size() >= a + magique.size() && debut.sliced(a, magique.size()) == magique;
    };
    if (commence("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (commence("\xff\xd8\xff"))
        return QStringLiteral("jpg");
    if (commence("GIF87a") || commence("GIF89a"))
        return QStringLiteral("gif");
    if (commence("RIFF") && commence("WEBP", 8))
        return QStringLiteral("webp");
    if (commence(QByteArrayView("\0\0\1\0", 4)) && debut.size() >= 6 && (debut[4] != 0 || debut[5] != 0))
        return QStringLiteral("ico");
    if (commence("BM") && debut.size() >= 14)
        return QStringLiteral("bmp");
    if (commence("ftyp", 4)) {
        // An ISO media file: a picture when one of its brands (major, then compatible ones) is AVIF's.
        const qsizetype taille = qMin<qsizetype>(
            debut.size(), (quint32(quint8(debut[0])) << 24) | (quint32(quint8(debut[1])) << 16) |
                              (quint32(quint8(debut[2])) << 8) | quint32(quint8(debut[3])));
        for (qsizetype a = 8; a + 4 <= taille; a += a == 8 ? 8 : 4)
            if (commence("avif", a) || commence("avis", a))
                return QStringLiteral("avif");
    }
    return refus(QStringLiteral("ce n'est pas une image PNG, JPEG, GIF, WebP, AVIF, ICO ou BMP"));
}
