/*
 * Runs libxml2's HTML parser over a range of bytes and turns its events into calls of virtual
 * methods that a derived reader overrides. walk() sets up the parser, the static callbacks find
 * the walker again through the parser's context, and the handlers record in m_last how far the
 * reading has come. Elements nested too deep end one parser, and a new one goes on from m_last.
 * Since libxml2 reports names and text but not where they stood, position(), the byte searches and
 * readTag() lead back to the source itself. The rest converts between UTF-16 units and UTF-8
 * bytes, and decodes character references.
 */
#include "HtmlWalker.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

namespace {

// libxml2 compares an end tag with every open element: past this depth the rest is read as a new document.
constexpr qsizetype kMaxNesting = 512;

// Characters libxml2 accepts in an element name after the first.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '-' || c == '_' || c == '.';
}

// Touches ASCII letters alone, whatever the locale, so the bytes of a UTF-8 sequence pass
// unchanged and lengths stay the same.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

QByteArray asciiLowered(const xmlChar *name) {
    QByteArray lowered(reinterpret_cast<const char *>(name));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), asciiLower);
    return lowered;
}

} // namespace

// The parser reads parsed while the searches read source, both with the same offsets: the two must
// match byte for byte in length, as parserInput() ensures.
HtmlWalker::HtmlWalker(const QByteArray &source, const QByteArray &parsed, Range range, Reading reading)
    : m_src(source.constData()), m_source(source), m_parsed(parsed), m_range(range), m_last(range.begin),
      m_reading(reading) {}

HtmlWalker::~HtmlWalker() = default;

// False only when no parser could be made; a walk that was stopped, or that gave up on deep
// nesting, still returns true.
bool HtmlWalker::walk() {
    htmlSAXHandler sax;
    // Callbacks left null are skipped by libxml2, so no tree is built and only the events assigned
    // here arrive.
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = &HtmlWalker::onStartElement;
    sax.endElement = &HtmlWalker::onEndElement;
    sax.characters = &HtmlWalker::onText;
    sax.ignorableWhitespace = &HtmlWalker::onText;
    sax.cdataBlock = &HtmlWalker::onText;
    sax.comment = &HtmlWalker::onComment;
    sax.processingInstruction = &HtmlWalker::onProcessingInstruction;
    sax.internalSubset = &HtmlWalker::onDocumentType;
    sax.initialized = 1;
    const bool page = m_reading == Reading::Page;
    // Without NOIMPLIED the parser would add html and body elements that a fragment does not
    // contain, and they would be reported and counted as open.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                        (page ? 0 : HTML_PARSE_NOIMPLIED);
    for (;;) {
        const char *bytes = m_parsed.constData() + m_range.begin;
        const int length = int(m_range.end - m_range.begin);
        // A page is read as htmlReadMemory reads it: UTF-8 unless the page declares otherwise.
        htmlParserCtxtPtr ctxt = page ? xmlCreateMemoryParserCtxt(bytes, length) : htmlNewParserCtxt();
        if (!ctxt)
            return false;
        // The handlers are copied into the structure the context owns, which is freed with it;
        // pointing the context at the local one would break that.
        std::memcpy(ctxt->sax, &sax, sizeof sax);
        ctxt->_private = this;
        m_ctxt = ctxt;
        if (page) {
            htmlCtxtUseOptions(ctxt, options);
            ctxt->html = 1;
            htmlParseDocument(ctxt);
        } else {
            htmlCtxtReadMemory(ctxt, bytes, length, nullptr, "UTF-8", options);
        }
        // Cleared before the context is freed, so that stop() and parserDepth() find null rather
        // than freed memory.
        m_ctxt = nullptr;
        htmlFreeParserCtxt(ctxt);
        // Nested is set only by onStartElement(); in the other two states the walk is over.
        if (m_state != State::Nested || !readOnWhenNested())
            return true;
        m_state = State::Reading;
        m_depth = 0;
        // The new parser starts at the last recorded position. position() adds m_range.begin, so
        // offsets still count from the start of the source.
        m_range.begin = m_last;
    }
}

// This handler and the four after it only move m_last forward. An override that does not record
// the position leaves m_last behind, and a restart after deep nesting would then begin earlier.
void HtmlWalker::endElement(const QByteArray &) {
    m_last = position();
}

void HtmlWalker::characters() {
    m_last = position();
}

void HtmlWalker::comment() {
    m_last = position();
}

void HtmlWalker::processingInstruction() {
    m_last = position();
}

void HtmlWalker::documentType() {
    m_last = position();
}

// Counted from the events since the current parser began, not from libxml2's own stack, which
// parserDepth() gives.
qsizetype HtmlWalker::openElements() const {
    return m_depth;
}

// An override returning false ends the walk at the nesting limit instead of reading the rest as a
// new document.
bool HtmlWalker::readOnWhenNested() {
    return true;
}

// The state changes first, so events sent while the parser winds down are already ignored. walk()
// puts only Nested back to Reading: a stop lasts.
void HtmlWalker::stop() {
    m_state = State::Stopped;
    if (m_ctxt)
        xmlStopParser(m_ctxt);
}

qsizetype HtmlWalker::parserDepth() const {
    return m_ctxt ? m_ctxt->nameNr : 0;
}

// Valid only during an event, while m_ctxt is set. libxml2 drops bytes already read from its
// buffer and counts them in consumed: with a range beginning at 1000, 4000 consumed and cur 20
// past base, the result is 5020. The clamp keeps it from going back before m_last or past the
// range.
qsizetype HtmlWalker::position() const {
    const xmlParserInputPtr input = m_ctxt->input;
    const qsizetype at = m_range.begin + qsizetype(input->consumed) + (input->cur - input->base);
    return std::clamp(at, m_last, m_range.end);
}

// An empty or reversed span gives -1; without the test its length would turn into a huge unsigned
// size.
qsizetype HtmlWalker::find(char c, qsizetype from, qsizetype to) const {
    const void *at = from < to ? std::memchr(m_src + from, c, size_t(to - from)) : nullptr;
    return at ? static_cast<const char *>(at) - m_src : -1;
}

// name must be given in lower case, as only the source's side is lowered. The byte after it must
// not continue a name: "b" is not found at "body".
bool HtmlWalker::nameAt(QByteArrayView name, qsizetype at, qsizetype limit) const {
    const qsizetype after = at + name.size();
    return after <= limit &&
           std::equal(name.begin(), name.end(), m_src + at,
                      [](char lower, char c) { return asciiLower(c) == lower; }) &&
           (after == limit || !isNameChar(m_src[after]));
}

// Only the '<' must stand before to; the name may run on to the end of the range. This is a plain
// byte search, so a match inside a comment or a quoted value counts too.
qsizetype HtmlWalker::tagStart(QByteArrayView name, qsizetype from, qsizetype to) const {
    for (qsizetype at = find('<', from, to); at >= 0; at = find('<', at + 1, to)) {
        if (nameAt(name, at + 1, m_range.end))
            return at;
    }
    return -1;
}

// A stopped parser may still report the elements it closes at its end: they are not read.
HtmlWalker *HtmlWalker::self(void *ctx) {
    HtmlWalker *walker = static_cast<HtmlWalker *>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
    // Nested is refused as well as Stopped: the end events of the elements still open must not
    // move m_last, where the next parser begins.
    return walker->m_state == State::Reading ? walker : nullptr;
}

void HtmlWalker::onStartElement(void *ctx, const xmlChar *name, const xmlChar **atts) {
    HtmlWalker *walker = self(ctx);
    if (!walker)
        return;
    // Counted before the handler runs, so openElements() there includes the new element;
    // onEndElement() likewise lowers the count before its handler.
    ++walker->m_depth;
    walker->startElement(asciiLowered(name), atts);
    // Tested after the handler, which may have called stop(): that must not be overwritten by
    // Nested. The 513th open element is thus reported before the parser is stopped.
    if (walker->m_reading == Reading::Source && walker->m_state == State::Reading &&
        walker->openElements() > kMaxNesting) {
        walker->m_state = State::Nested;
        xmlStopParser(walker->m_ctxt);
    }
}

void HtmlWalker::onEndElement(void *ctx, const xmlChar *name) {
    if (HtmlWalker *walker = self(ctx)) {
        if (walker->m_depth > 0)
            --walker->m_depth;
        walker->endElement(asciiLowered(name));
    }
}

// The text itself is not passed on: a handler learns only that some was read, and libxml2 may cut
// one run into several calls.
void HtmlWalker::onText(void *ctx, const xmlChar *, int) {
    if (HtmlWalker *walker = self(ctx))
        walker->characters();
}

void HtmlWalker::onComment(void *ctx, const xmlChar *) {
    if (HtmlWalker *walker = self(ctx))
        walker->comment();
}

void HtmlWalker::onProcessingInstruction(void *ctx, const xmlChar *, const xmlChar *) {
    if (HtmlWalker *walker = self(ctx))
        walker->processingInstruction();
}

void HtmlWalker::onDocumentType(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) {
    if (HtmlWalker *walker = self(ctx))
        walker->documentType();
}

// One byte replaces one byte, so offsets in the result hold in the source; a zero byte could
// otherwise end the parser's reading early.
QByteArray HtmlWalker::parserInput(const QByteArray &source) {
    QByteArray parsed = source;
    parsed.replace('\0', ' ');
    return parsed;
}

// start is the offset of the '<' of a start tag. end comes out just past the '>', or at limit when
// the tag is cut short.
HtmlWalker::SourceTag HtmlWalker::readTag(const char *src, qsizetype start, qsizetype limit) {
    SourceTag tag;
    qsizetype i = start + 1;
    while (i < limit && !isHtmlSpace(src[i]) && src[i] != '/' && src[i] != '>')
        ++i;
    for (;;) {
        // The cut begins with the separators before the attribute, so removing it leaves a
        // well-spaced tag. In <a href="x" id=y>, href has the name 3 to 7, the value 9 to 10 and
        // the cut 2 to 11: without it, <a id=y> remains.
        const qsizetype from = i;
        while (i < limit && (isHtmlSpace(src[i]) || (src[i] == '/' && (i + 1 >= limit || src[i + 1] != '>'))))
            ++i;
        if (i < limit && src[i] == '/')
            ++i;
        if (i >= limit) {
            tag.end = limit;
            return tag;
        }
        if (src[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
        // The first byte is taken whatever it is, even '=', so each round moves forward and a name
        // is never empty.
        const qsizetype nameBegin = i++;
        while (i < limit && !isHtmlSpace(src[i]) && src[i] != '/' && src[i] != '>' && src[i] != '=')
            ++i;
        TagAttribute attribute;
        attribute.lowerName = QByteArray(src + nameBegin, i - nameBegin).toLower();
        attribute.name = {nameBegin, i};
        attribute.value = {i, i};
        // j looks ahead for '=' past spaces; i stays put when there is none, leaving those spaces
        // to the next attribute's cut.
        qsizetype j = i;
        while (j < limit && isHtmlSpace(src[j]))
            ++j;
        if (j < limit && src[j] == '=') {
            ++j;
            while (j < limit && isHtmlSpace(src[j]))
                ++j;
            if (j < limit && (src[j] == '"' || src[j] == '\'')) {
                const char *close =
                    static_cast<const char *>(std::memchr(src + j + 1, src[j], limit - j - 1));
                // A quote never closed takes everything up to limit, and the next round then ends
                // the tag there.
                const qsizetype closeAt = close ? close - src : limit;
                attribute.value = {j + 1, closeAt};
                i = close ? closeAt + 1 : limit;
            } else {
                const qsizetype valueBegin = j;
                // A slash belongs to an unquoted value: href=a/> gives "a/".
                while (j < limit && !isHtmlSpace(src[j]) && src[j] != '>')
                    ++j;
                attribute.value = {valueBegin, j};
                i = j;
            }
        }
        attribute.cut = {from, i};
        tag.attributes.push_back(std::move(attribute));
    }
}

namespace {

// The UTF-8 of text, a lone surrogate as U+FFFD; with byteOfUnit, the byte of each unit too. The length
// first, in loops the compiler vectorises: a unit from U+0080 takes a second byte, from U+0800 a third; a
// pair of surrogates takes four bytes for its two units, and a lone one U+FFFD's three.
QByteArray encodeUtf8(const QString &text, qsizetype *byteOfUnit) {
    const qsizetype size = text.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    qsizetype extra = 0;
    char16_t surrogates = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        extra += qsizetype(c >= 0x80) + qsizetype(c >= 0x800);
        surrogates |= char16_t((c & 0xF800) == 0xD800);
    }
    const auto paire = [&](qsizetype i) {
        return QChar::isHighSurrogate(units[i]) && i + 1 < size && QChar::isLowSurrogate(units[i + 1]);
    };
    if (surrogates) {
        for (qsizetype i = 0; i + 1 < size; ++i) {
            if (paire(i)) {
                // Each half was counted as three bytes, six for the pair, which takes four. For an
                // é and an emoji, three units: 3 + 1 + 2 + 2 - 2 = 6 bytes.
                extra -= 2;
                ++i;
            }
        }
    }
    // The loop below writes exactly this many bytes with no bound check; the count above and the
    // encoding must change together.
    QByteArray out(size + extra, Qt::Uninitialized);
    char *bytes = out.data();
    qsizetype at = 0;
    qsizetype i = 0;
    while (i < size) {
        // A run of ASCII, most of a page: each unit is its own byte.
        qsizetype fin = i;
        while (fin < size && units[fin] < 0x80)
            ++fin;
        for (qsizetype k = i; k < fin; ++k)
            bytes[at + (k - i)] = char(units[k]);
        if (byteOfUnit) {
            for (qsizetype k = i; k < fin; ++k)
                byteOfUnit[k] = at + (k - i);
        }
        at += fin - i;
        i = fin;
        if (i == size)
            break;
        if (byteOfUnit)
            byteOfUnit[i] = at;
        char32_t c = units[i];
        if (paire(i)) {
            c = QChar::surrogateToUcs4(units[i], units[i + 1]);
            if (byteOfUnit)
                byteOfUnit[i + 1] = at;
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = QChar::ReplacementCharacter;
        }
        ++i;
        if (c < 0x800) {
            bytes[at++] = char(0xC0 | (c >> 6));
            bytes[at++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[at++] = char(0xE0 | (c >> 12));
            bytes[at++] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[at++] = char(0x80 | (c & 0x3F));
        } else {
            bytes[at++] = char(0xF0 | (c >> 18));
            bytes[at++] = char(0x80 | ((c >> 12) & 0x3F));
            bytes[at++] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[at++] = char(0x80 | (c & 0x3F));
        }
    }
    // The end of the text has an entry too, hence the size plus one that toUtf8() reserves.
    if (byteOfUnit)
        byteOfUnit[size] = at;
    return out;
}

} // namespace

HtmlWalker::Utf8Text HtmlWalker::toUtf8(const QString &text) {
    Utf8Text out;
    out.byteOfUnit.resize(size_t(text.size()) + 1);
    out.bytes = encodeUtf8(text, out.byteOfUnit.data());
    return out;
}

QByteArray HtmlWalker::utf8Bytes(const QString &text) {
    // Qt's own encoder, faster, differs only for a lone surrogate, which it writes as '?'.
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    char16_t surrogates = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        surrogates |= char16_t((units[i] & 0xF800) == 0xD800);
    return surrogates ? encodeUtf8(text, nullptr) : text.toUtf8();
}

// Moves forward only: ask for bytes in rising order, none past the end of the text. An earlier
// byte gets the unit already reached.
qsizetype HtmlWalker::UnitCursor::unitAt(qsizetype byte) {
    // Each character starts with a byte that is no continuation byte; one of four bytes was two units.
    const char *bytes = m_bytes.data();
    for (; m_byte < byte; ++m_byte) {
        const uchar c = uchar(bytes[m_byte]);
        m_unit += (c & 0xC0) == 0x80 ? 0 : c >= 0xF0 ? 2 : 1;
    }
    return m_unit;
}

// A byte inside a character gives the unit after it: for "aé€" the offsets are 0, 1, 3, 6, and
// byte 2 gives unit 2.
qsizetype HtmlWalker::Utf8Text::unitAt(qsizetype byte) const {
    return qsizetype(std::lower_bound(byteOfUnit.begin(), byteOfUnit.end(), byte) - byteOfUnit.begin());
}

// One pass, whose output is not read again: "&amp;lt;" becomes "&lt;" and no further.
QByteArray HtmlWalker::decodeReferences(QByteArrayView raw) {
    QByteArray out;
    out.reserve(raw.size());
    const auto ajouter = [&out](char32_t code) {
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = QChar::ReplacementCharacter;
        out.append(QString::fromUcs4(&code, 1).toUtf8());
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out.append(raw[i]);
            continue;
        }
        qsizetype j = i + 1;
        if (j < raw.size() && raw[j] == '#') {
            ++j;
            const bool hex = j < raw.size() && (raw[j] == 'x' || raw[j] == 'X');
            if (hex)
                ++j;
            const qsizetype digits = j;
            char32_t code = 0;
            while (j < raw.size() && (hex ? std::isxdigit(static_cast<unsigned char>(raw[j]))
                                          : std::isdigit(static_cast<unsigned char>(raw[j])))) {
                const char c = char(std::tolower(static_cast<unsigned char>(raw[j])));
                // Held at 0x110000, just past the last code point, so that a long run of digits
                // cannot overflow; ajouter then writes U+FFFD.
                code = std::min<char32_t>(
                    code * (hex ? 16 : 10) + char32_t(c <= '9' ? c - '0' : c - 'a' + 10), 0x110000);
                ++j;
            }
            // No digit followed: the '&' is kept as text and the loop copies what comes after it.
            if (j == digits) {
                out.append('&');
                continue;
            }
            ajouter(code);
            if (j < raw.size() && raw[j] == ';')
                ++j;
            // The loop's own increment then lands on the first byte after the reference.
            i = j - 1;
            continue;
        }
        while (j < raw.size() && std::isalnum(static_cast<unsigned char>(raw[j])))
            ++j;
        // A named reference needs its semicolon, while a numeric one does without: "&amp" stays as
        // it is, but "&#58" gives ':'.
        if (j == i + 1 || j == raw.size() || raw[j] != ';') {
            out.append('&');
            continue;
        }
        const QByteArray name = raw.sliced(i + 1, j - i - 1).toByteArray();
        // These three names are not in libxml2's table, which holds those of HTML 4. Names are
        // compared with their case, and an unknown one is copied whole.
        if (name == "colon")
            out.append(':');
        else if (name == "Tab")
            out.append('\t');
        else if (name == "NewLine")
            out.append('\n');
        else if (const htmlEntityDesc *entity =
                     htmlEntityLookup(reinterpret_cast<const xmlChar *>(name.constData())))
            ajouter(entity->value);
        else
            out.append(raw.sliced(i, j + 1 - i));
        i = j;
    }
    return out;
}
