#include "ActiveContentFilter.h"

#include "platform/io/HtmlWalker.h"

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

using Range = HtmlWalker::Range;
using SourceTag = HtmlWalker::SourceTag;
using TagAttribute = HtmlWalker::TagAttribute;
using Utf8Text = HtmlWalker::Utf8Text;

// How deep inert markup is read again on its own (markup inside a comment inside an attribute value …).
constexpr int kMaxDepth = 3;
// A cut can join two pieces into new active content; the text is filtered again until nothing changes.
constexpr int kMaxPasses = 8;
// libxml2 compares an attribute with every earlier one of its tag: past this bound the parser is handed the
// extra attributes as blanks (they are still read from the source).
constexpr size_t kMaxAttributes = 256;

// Removed with their content; the void ones (no content in a browser, though libxml2 may give them some) and
// a meta refresh lose their start tag only. A frameset loses its start and end tags: a browser ignores one
// met after the page's text and shows what follows, and its frames go on their own.
const QByteArrayView kRemovedElements[] = {"script", "iframe", "object", "applet"};
const QByteArrayView kRemovedVoidElements[] = {"embed", "frame", "base"};
const QByteArrayView kRemovedTagsElements[] = {"frameset"};
// Removed elements whose content a browser shows when it cannot run them (fallback content).
const QByteArrayView kFallbackElements[] = {"object", "applet"};
// Attributes whose value a browser follows as an address.
const QByteArrayView kAddressAttributes[] = {
    "href",    "src",      "action", "formaction", "data",   "background", "poster",   "codebase",
    "cite",    "longdesc", "usemap", "lowsrc",     "dynsrc", "ping",       "manifest", "archive",
    "classid", "profile",  "icon",   "values",     "to",     "from",       "by",       "content"};

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equalsAsciiCi(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

QByteArray asciiLowered(QByteArrayView text) {
    QByteArray lowered(text.size(), Qt::Uninitialized);
    std::transform(text.begin(), text.end(), lowered.begin(), asciiLower);
    return lowered;
}

// Whether a browser following this address would run code: javascript:, vbscript:, or a data: address of a
// type other than an image (SVG excepted), sound, video or plain text.
bool runsCode(QByteArrayView address) {
    QByteArray url;
    url.reserve(address.size());
    for (char c : address) {
        if (c != '\t' && c != '\n' && c != '\r')
            url.append(asciiLower(c));
    }
    qsizetype from = 0;
    while (from < url.size() && static_cast<unsigned char>(url[from]) <= 0x20)
        ++from;
    const QByteArrayView rest = QByteArrayView(url).sliced(from);
    if (rest.startsWith("javascript:") || rest.startsWith("vbscript:"))
        return true;
    if (!rest.startsWith("data:"))
        return false;
    QByteArrayView type = rest.sliced(5);
    const qsizetype typeEnd = std::min(type.indexOf(';') < 0 ? type.size() : type.indexOf(';'),
                                       type.indexOf(',') < 0 ? type.size() : type.indexOf(','));
    type = type.first(typeEnd).trimmed();
    const bool inert = type.isEmpty() || type == "text/plain" ||
                       (type.startsWith("image/") && !type.startsWith("image/svg")) ||
                       type.startsWith("audio/") || type.startsWith("video/");
    return !inert;
}

template <size_t N> bool contains(const QByteArrayView (&names)[N], QByteArrayView name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool isEventAttribute(QByteArrayView lowerName) {
    return lowerName.startsWith("on");
}

// Whether the value of this attribute, as a browser reads it, runs code.
bool addressRunsCode(QByteArrayView lowerName, QByteArrayView value) {
    const qsizetype colon = lowerName.lastIndexOf(':');
    const QByteArrayView local = colon < 0 ? lowerName : lowerName.sliced(colon + 1);
    if (std::find(std::begin(kAddressAttributes), std::end(kAddressAttributes), local) ==
        std::end(kAddressAttributes))
        return false;
    if (local == "values") {
        for (qsizetype from = 0; from <= value.size();) {
            qsizetype to = value.indexOf(';', from);
            if (to < 0)
                to = value.size();
            if (runsCode(value.sliced(from, to - from)))
                return true;
            from = to + 1;
        }
        return false;
    }
    if (local == "content")
        return false; // only meaningful on a meta refresh, which goes as a whole
    return runsCode(value);
}

// One reading of a stretch of the text. What is to go is gathered as byte ranges of the whole text.
class Scanner : public HtmlWalker {
public:
    Scanner(const QByteArray &source, const QByteArray &parsed, Range range, int depth,
            std::vector<Range> &cuts)
        : HtmlWalker(source, parsed, range), m_depth(depth), m_cuts(cuts) {}

    void run() {
        if (walk())
            finish();
    }

private:
    struct OpenElement {
        QByteArray name;
        qsizetype start;
        qsizetype contentBegin;
        bool remove;     // with its content
        bool removeTags; // its start and end tags only
    };

    qsizetype openElements() const override { return qsizetype(m_open.size()); }

    // Nested too deep: the rest is read on from where the parser stopped, unless inside an element that goes.
    bool readOnWhenNested() override {
        if (m_removing > 0)
            return false;
        m_open.clear();
        return true;
    }

    // Whether [from, to) holds a '<' that a browser reads as the start of markup.
    bool holdsMarkup(qsizetype from, qsizetype to) const {
        for (qsizetype at = find('<', from, to); at >= 0 && at + 1 < to; at = find('<', at + 1, to)) {
            const char next = m_src[at + 1];
            if (std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!' || next == '?')
                return true;
        }
        return false;
    }

    // The cuts another reading of [from, to) on its own would make.
    std::vector<Range> readAgain(qsizetype from, qsizetype to) const {
        std::vector<Range> cuts;
        Scanner(m_source, m_parsed, {from, to}, m_depth + 1, cuts).run();
        return cuts;
    }

    // Inert markup (a comment, an attribute value, a style sheet) that read on its own would carry active
    // content.
    bool hidesActiveContent(qsizetype from, qsizetype to) const {
        if (!holdsMarkup(from, to))
            return false;
        return m_depth + 1 >= kMaxDepth || !readAgain(from, to).empty();
    }

    // Source the parser skipped without an event (misplaced or broken tags): read on its own. What the parser
    // skips even on its own holds nothing it reads as markup; past the depth bound it goes.
    void skipped(qsizetype from, qsizetype to) {
        if (m_removing > 0 || !holdsMarkup(from, to) ||
            (m_depth > 0 && from == m_range.begin && to == m_range.end))
            return;
        if (m_depth + 1 >= kMaxDepth) {
            m_cuts.push_back({from, to});
            return;
        }
        const std::vector<Range> cuts = readAgain(from, to);
        m_cuts.insert(m_cuts.end(), cuts.begin(), cuts.end());
    }

    // Source the parser read as text; stray markup among it is read on its own.
    void text(qsizetype from, qsizetype to) {
        if (m_removing > 0 || m_depth + 1 >= kMaxDepth || !holdsMarkup(from, to))
            return;
        const std::vector<Range> cuts = readAgain(from, to);
        m_cuts.insert(m_cuts.end(), cuts.begin(), cuts.end());
    }

    enum class Removal { None, Element, StartTag, Tags };

    static Removal removal(QByteArrayView name, const xmlChar **atts) {
        if (contains(kRemovedElements, name))
            return Removal::Element;
        if (contains(kRemovedVoidElements, name))
            return Removal::StartTag;
        if (contains(kRemovedTagsElements, name))
            return Removal::Tags;
        if (name != "meta" || !atts)
            return Removal::None;
        for (const xmlChar **att = atts; att[0]; att += 2) {
            const QByteArrayView attName(reinterpret_cast<const char *>(att[0]));
            const QByteArrayView value = att[1] ? QByteArrayView(reinterpret_cast<const char *>(att[1])) : "";
            if (equalsAsciiCi(attName, "http-equiv") && equalsAsciiCi(value.trimmed(), "refresh"))
                return Removal::StartTag;
        }
        return Removal::None;
    }

    // Cuts the active attributes of a kept start tag; the whole tag when the parser found one the source
    // reading cannot place.
    void checkAttributes(qsizetype start, const xmlChar **atts) {
        const SourceTag tag = readTag(m_src, start, m_range.end);
        std::vector<QByteArray> cutNames;
        for (const TagAttribute &attribute : tag.attributes) {
            const QByteArrayView raw(m_src + attribute.value.begin,
                                     attribute.value.end - attribute.value.begin);
            if (isEventAttribute(attribute.lowerName) ||
                addressRunsCode(attribute.lowerName, decodeReferences(raw)) ||
                hidesActiveContent(attribute.value.begin, attribute.value.end)) {
                m_cuts.push_back(attribute.cut);
                cutNames.push_back(attribute.lowerName);
            }
        }
        for (const xmlChar **att = atts; att && att[0]; att += 2) {
            const QByteArray name = asciiLowered(reinterpret_cast<const char *>(att[0]));
            const QByteArrayView value = att[1] ? QByteArrayView(reinterpret_cast<const char *>(att[1])) : "";
            if ((isEventAttribute(name) || addressRunsCode(name, value)) &&
                std::find(cutNames.begin(), cutNames.end(), name) == cutNames.end())
                m_cuts.push_back({start, tag.end});
        }
    }

    void startElement(const QByteArray &name, const xmlChar **atts) override {
        const qsizetype at = position();
        const qsizetype start = tagStart(name, m_last, at);
        if (start < 0) {
            // Implied by the parser (a paragraph around loose text): no source of its own.
            m_open.push_back({name, at, at, false, false});
            return;
        }
        skipped(m_last, start);

        qsizetype end = at;
        if (at < m_range.end && m_src[at] == '>')
            end = at + 1;
        else if (at + 1 < m_range.end && m_src[at] == '/' && m_src[at + 1] == '>')
            end = at + 2;
        const Removal remove = m_removing > 0 ? Removal::None : removal(name, atts);
        if (remove == Removal::StartTag || remove == Removal::Tags)
            m_cuts.push_back({start, end});
        else if (m_removing == 0 && remove == Removal::None)
            checkAttributes(start, atts);
        m_last = end;

        if (at >= m_range.end) {
            // Broken off by the end of the text: the parser drops it without an end event.
            if (remove == Removal::Element || m_depth == 0)
                m_cuts.push_back({start, m_range.end});
            return;
        }
        m_open.push_back({name, start, end, remove == Removal::Element, remove == Removal::Tags});
        if (remove == Removal::Element)
            ++m_removing;
    }

    // The last '<' in [from, to), or -1.
    qsizetype findLast(qsizetype from, qsizetype to) const {
        for (qsizetype at = to - 1; at >= from; --at) {
            if (m_src[at] == '<')
                return at;
        }
        return -1;
    }

    // Whether the source just read, [m_last, at), ends with the end tag of name.
    bool endsWithEndTag(QByteArrayView name, qsizetype lt, qsizetype at) const {
        if (lt < 0 || lt + 1 >= at || m_src[lt + 1] != '/')
            return false;
        const qsizetype after = lt + 2 + name.size();
        return after <= at && nameAt(name, lt + 2, at) && (m_src[at - 1] == '>' || at == m_range.end);
    }

    void endElement(const QByteArray &name) override {
        const qsizetype at = position();
        const qsizetype lastTag = findLast(m_last, at);
        const bool ownEndTag = endsWithEndTag(name, lastTag, at);
        qsizetype end;
        if (ownEndTag) {
            end = at;
            skipped(m_last, lastTag);
        } else if (at >= m_range.end) {
            end = m_range.end;
            skipped(m_last, end);
        } else {
            // Closed by the tag being read: the element ends where that tag begins.
            end = m_src[at] == '<' ? at : (lastTag >= 0 ? lastTag : at);
            skipped(m_last, end);
        }
        const auto open = std::find_if(m_open.rbegin(), m_open.rend(),
                                       [&](const OpenElement &element) { return element.name == name; });
        if (open != m_open.rend()) {
            for (auto it = m_open.rbegin(); it != std::next(open); ++it)
                close(*it, end, it == open && ownEndTag ? lastTag : -1);
            m_open.erase(std::next(open).base(), m_open.end());
        }
        m_last = end;
    }

    // Closes an element at end; endTag is where its own end tag begins, or -1 when something else closed it
    // (another end tag, the end of the text). An element left open that way may hold the rest of the text,
    // which a browser still shows: then only its start tag goes, and the next pass reads that rest as markup.
    void close(const OpenElement &element, qsizetype end, qsizetype endTag) {
        if (element.remove) {
            const bool fallback = endTag < 0 && contains(kFallbackElements, element.name);
            m_cuts.push_back({element.start, fallback ? element.contentBegin : end});
            --m_removing;
        } else if (element.removeTags) {
            if (endTag >= 0)
                m_cuts.push_back({endTag, end});
        } else if (m_removing == 0 && element.name == "style" &&
                   hidesActiveContent(element.contentBegin, end)) {
            // A style sheet is raw text to the parser, but markup to a browser inside SVG or MathML.
            m_cuts.push_back({element.start, endTag >= 0 ? end : element.contentBegin});
        }
    }

    void characters() override {
        const qsizetype at = position();
        if (m_open.empty() || m_open.back().name != "style")
            text(m_last, at);
        m_last = at;
    }

    void comment() override {
        const qsizetype at = position();
        const qsizetype open = QByteArrayView(m_src + m_last, at - m_last).indexOf("<!--");
        if (open < 0) {
            text(m_last, at);
            m_last = at;
            return;
        }
        const qsizetype start = m_last + open;
        skipped(m_last, start);
        const qsizetype valueEnd =
            at - start >= 7 && QByteArrayView(m_src + at - 3, 3) == "-->" ? at - 3 : at;
        // Browsers end some comments earlier than the parser does ("<!-->", "--!>").
        if (m_removing == 0 && hidesActiveContent(start + 4, valueEnd))
            m_cuts.push_back({start, at});
        m_last = at;
    }

    void processingInstruction() override { other(); }
    void documentType() override { other(); }

    void other() {
        const qsizetype at = position();
        text(m_last, at);
        m_last = at;
    }

    void finish() {
        for (auto it = m_open.rbegin(); it != m_open.rend(); ++it)
            close(*it, m_range.end, -1);
        m_open.clear();
        skipped(m_last, m_range.end);
    }

    int m_depth;
    std::vector<Range> &m_cuts;
    std::vector<OpenElement> m_open;
    int m_removing = 0;
};

// Blanks, in the copy the parser reads, the attributes of a start tag beyond the first kMaxAttributes.
void blankExcessAttributes(QByteArray &parsed) {
    for (qsizetype at = parsed.indexOf('<'); at >= 0 && at + 1 < parsed.size();
         at = parsed.indexOf('<', at)) {
        if (!std::isalpha(static_cast<unsigned char>(parsed[at + 1]))) {
            ++at;
            continue;
        }
        const SourceTag tag = HtmlWalker::readTag(parsed.constData(), at, parsed.size());
        for (size_t i = kMaxAttributes; i < tag.attributes.size(); ++i) {
            const Range cut = tag.attributes[i].cut;
            std::fill(parsed.begin() + cut.begin, parsed.begin() + cut.end, ' ');
        }
        at = std::max(tag.end, at + 1);
    }
}

// One pass: the text less what the parser finds active in it.
QString filterOnce(const QString &text) {
    const Utf8Text utf8 = HtmlWalker::toUtf8(text);
    QByteArray parsed = HtmlWalker::parserInput(utf8.bytes);
    blankExcessAttributes(parsed);

    std::vector<Range> cuts;
    Scanner(utf8.bytes, parsed, {0, utf8.bytes.size()}, 0, cuts).run();
    if (cuts.empty())
        return text;

    std::sort(cuts.begin(), cuts.end(), [](const Range &a, const Range &b) { return a.begin < b.begin; });
    const auto unitAt = [&](qsizetype byte) {
        return qsizetype(std::lower_bound(utf8.byteOfUnit.begin(), utf8.byteOfUnit.end(), byte) -
                         utf8.byteOfUnit.begin());
    };
    QString kept;
    kept.reserve(text.size());
    qsizetype from = 0;
    for (const Range &cut : cuts) {
        if (cut.end <= from)
            continue;
        if (cut.begin > from)
            kept += QStringView(text).mid(unitAt(from), unitAt(cut.begin) - unitAt(from));
        from = std::max(from, cut.end);
    }
    kept += QStringView(text).mid(unitAt(from));
    return kept;
}

} // namespace

QString sansContenuActif(const QString &text) {
    // Without a '<' there is no markup, hence nothing that can run.
    if (!text.contains(QLatin1Char('<')))
        return text;
    QString current = text;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        QString next = filterOnce(current);
        if (next.size() == current.size())
            return current;
        current = std::move(next);
    }
    // Cuts that keep joining into new active content: what is left is shown as text, not read as markup.
    return current.replace(QLatin1Char('<'), QLatin1String("&lt;"));
}
