#include "PictureReferences.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <deque>

using Range = HtmlWalker::Range;
using SourceTag = HtmlWalker::SourceTag;
using TagAttribute = HtmlWalker::TagAttribute;
using Element = PictureReferences::Element;

namespace {

// The start tags of img, source, video and base in the text, in document order; with premiereBase, only the
// first base that names an address, the reading stopping there.
class ElementScanner : public HtmlWalker {
public:
    ElementScanner(const QByteArray &source, const QByteArray &parsed, bool premiereBase)
        : HtmlWalker(source, parsed, {0, source.size()}), m_premiereBase(premiereBase) {}

    // The elements are moved out, so a scanner serves for one run.
    std::vector<Element> run() {
        walk();
        return std::move(m_elements);
    }

private:
    void startElement(const QByteArray &name, const xmlChar **) override {
        const qsizetype at = position();
        const bool cherche = m_premiereBase
                                 ? name == "base"
                                 : name == "img" || name == "source" || name == "video" || name == "base";
        if (cherche) {
            // The tag is looked for in the source between the previous element and the parser's
            // position, which is why m_last advances for every element, sought or not. A negative
            // start leaves the element out.
            const qsizetype start = tagStart(name, m_last, at);
            if (start >= 0) {
                m_elements.push_back({name, readTag(m_src, start, m_range.end)});
                if (m_premiereBase && premier(m_elements.back().tag, "href")) {
                    stop();
                    return;
                }
            }
        }
        m_last = at;
    }

public:
    // With a repeated attribute the first one counts, as in a browser. The pointer goes into the
    // tag's own list and holds as long as the tag does.
    static const TagAttribute *premier(const SourceTag &tag, QByteArrayView nom) {
        for (const TagAttribute &attribut : tag.attributes)
            if (attribut.lowerName == nom)
                return &attribut;
        return nullptr;
    }

private:
    bool m_premiereBase;
    std::vector<Element> m_elements;
};

// An attribute value as a browser reads it: character references decoded.
QString decoder(QByteArrayView raw) {
    // A query written "a?x=1&amp;y=2" becomes "a?x=1&y=2"; without this step the wrong address
    // would be requested.
    return QString::fromUtf8(raw.contains('&') ? HtmlWalker::decodeReferences(raw) : raw.toByteArray());
}

// The address a picture reference names, when it is one the run fetches: http(s), without its fragment.
QUrl resoudre(const QString &valeur, const QUrl &base) {
    const QString texte = valeur.trimmed();
    if (texte.isEmpty())
        return {};
    QUrl url(texte);
    if (!url.isValid())
        return {};
    // An address starting with "//" has no scheme either, so it counts as relative and takes the
    // base's. Without an absolute base, a relative reference is dropped.
    if (url.isRelative()) {
        if (!base.isValid() || base.isRelative())
            return {};
        url = base.resolved(url);
    }
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return {};
    // The fragment is not sent to the server: "a.png#x" and "a.png#y" are one picture and must
    // give one address.
    url.setFragment(QString());
    return url;
}

QString adresse(const QUrl &url) {
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : QString();
}

// The addresses of a srcset value, as ranges of the source: candidates are separated by commas, an address
// runs to the first blank, a comma ending it ends the candidate, descriptors run to the next comma.
std::vector<Range> candidats(const char *src, Range valeur) {
    // In "a.png 1x, b.png 2x" the first address covers 0 to 5, its descriptor runs to the comma at
    // 8, and the second address covers 10 to 15.
    std::vector<Range> adresses;
    qsizetype i = valeur.begin;
    while (i < valeur.end) {
        while (i < valeur.end && (HtmlWalker::isHtmlSpace(src[i]) || src[i] == ','))
            ++i;
        if (i >= valeur.end)
            break;
        const qsizetype debut = i;
        // Only a blank ends the address, so a comma inside it, as in "w_10,h_20.png", stays part
        // of it.
        while (i < valeur.end && !HtmlWalker::isHtmlSpace(src[i]))
            ++i;
        qsizetype fin = i;
        // At least one character was read, so fin - 1 is in range. In "a.png, b.png" the comma is
        // stripped and no descriptor is looked for, otherwise the next address would be taken for
        // one.
        if (src[fin - 1] == ',') {
            while (fin > debut && src[fin - 1] == ',')
                --fin;
        } else {
            int parentheses = 0;
            // A comma between parentheses belongs to the descriptor and does not start a new
            // candidate.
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

std::vector<Reference> references(const Element &element) {
    std::vector<Reference> liste;
    const auto ajouter = [&](QByteArrayView nom, bool ensemble, QByteArrayView devient = {}) {
        if (const TagAttribute *attribut = ElementScanner::premier(element.tag, nom))
            liste.push_back({attribut, ensemble, devient});
    };
    // A base element matches no case and gives no reference. The attribute pointers lead into the
    // element, which must outlive the list.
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

// The elements the pictures are read from, in one reading of the text.
std::vector<Element> elements(const QByteArray &source, bool premiereBase) {
    const QByteArray parsed = HtmlWalker::parserInput(source);
    return ElementScanner(source, parsed, premiereBase).run();
}

// The readings kept (see PictureReferences::garder): the latest first, at most kLecturesGardees of at most
// kOctetsGardes of text in all. Each thread has its own: the run and its fetching ahead share one.
constexpr size_t kLecturesGardees = 512;
constexpr qsizetype kOctetsGardes = 16 * 1024 * 1024;
struct LectureGardee {
    size_t empreinte;
    QByteArray texte;
    std::vector<Element> elements;
};
struct LecturesGardees {
    std::deque<LectureGardee> lectures;
    qsizetype octets = 0;
};
thread_local LecturesGardees lecturesGardees;

// Whether the text may hold a base tag: "<base" in any case (libxml2 reads element names in ASCII), which
// only the reading up to it then confirms.
bool contientBase(QStringView page) {
    const auto lettre = [](QChar c, char minuscule) { return (c.unicode() | 0x20) == minuscule; };
    for (qsizetype at = page.indexOf(u'<'); at >= 0 && at + 4 < page.size();
         at = page.indexOf(u'<', at + 1)) {
        if (lettre(page[at + 1], 'b') && lettre(page[at + 2], 'a') && lettre(page[at + 3], 's') &&
            lettre(page[at + 4], 'e'))
            return true;
    }
    return false;
}

} // namespace

PictureReferences::PictureReferences(const QString &html, const QUrl &base) : m_html(html), m_base(base) {
    if (!html.contains(u'<'))
        return;
    m_texte = HtmlWalker::utf8Bytes(html);
    // The same text read before and kept: its elements are taken, and not read again.
    const size_t empreinte = qHash(m_texte);
    std::deque<LectureGardee> &lectures = lecturesGardees.lectures;
    for (auto it = lectures.begin(); it != lectures.end(); ++it) {
        if (it->empreinte == empreinte && it->texte == m_texte) {
            m_elements = std::move(it->elements);
            lecturesGardees.octets -= it->texte.size();
            lectures.erase(it);
            return;
        }
    }
    m_elements = elements(m_texte, false);
}

void PictureReferences::garder() const {
    if (m_texte.isEmpty() || m_texte.size() > kOctetsGardes)
        return;
    LecturesGardees &gardees = lecturesGardees;
    gardees.lectures.push_front({qHash(m_texte), m_texte, m_elements});
    gardees.octets += m_texte.size();
    while (gardees.lectures.size() > kLecturesGardees || gardees.octets > kOctetsGardes) {
        gardees.octets -= gardees.lectures.back().texte.size();
        gardees.lectures.pop_back();
    }
}

QUrl PictureReferences::adresseDeBase(const QString &page, const QUrl &adresse) {
    if (!contientBase(page))
        return adresse;
    const QByteArray source = page.toUtf8();
    for (const Element &element : elements(source, true)) {
        if (const TagAttribute *href = ElementScanner::premier(element.tag, "href")) {
            const QString valeur =
                decoder(QByteArrayView(source).sliced(href->value.begin, href->value.end - href->value.begin))
                    .trimmed();
            const QUrl base = adresse.resolved(QUrl(valeur));
            return base.isValid() && !base.isRelative() ? base : adresse;
        }
    }
    return adresse;
}

QStringList PictureReferences::adresses() const {
    QStringList adresses;
    const char *src = m_texte.constData();
    QSet<QString> vues;
    for (const Element &element : m_elements) {
        for (const Reference &reference : references(element)) {
            for (const Range &range : adressesDe(src, reference)) {
                const QString a = adresse(
                    resoudre(decoder(QByteArrayView(src + range.begin, range.end - range.begin)), m_base));
                if (!a.isEmpty() && !vues.contains(a)) {
                    vues.insert(a);
                    adresses.append(a);
                }
            }
        }
    }
    return adresses;
}

QString PictureReferences::locales(const std::function<QString(const QString &adresse)> &nomLocal) const {
    const QString &html = m_html;
    const char *src = m_texte.constData();
    struct Modification {
        Range range;
        QString par;
    };
    std::vector<Modification> modifications;
    for (const Element &element : m_elements) {
        for (const Reference &reference : references(element)) {
            bool sauvee = false;
            for (const Range &range : adressesDe(src, reference)) {
                const QString a = adresse(
                    resoudre(decoder(QByteArrayView(src + range.begin, range.end - range.begin)), m_base));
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
    // The ranges are met in order: their units are counted in one pass over the bytes.
    HtmlWalker::UnitCursor unites(m_texte);
    qsizetype depuis = 0;
    for (const Modification &modification : modifications) {
        if (modification.range.begin < depuis)
            continue;
        const qsizetype debut = unites.unitAt(depuis);
        resultat += QStringView(html).mid(debut, unites.unitAt(modification.range.begin) - debut);
        resultat += modification.par;
        depuis = modification.range.end;
    }
    resultat += QStringView(html).mid(unites.unitAt(depuis));
    return resultat;
}
