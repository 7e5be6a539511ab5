/*
 * Finds ranges in HTML text and decodes what stands in them, so that a caller can cut or change
 * pieces and keep the rest as written. toUtf8 gives the bytes that parse hands to libxml2. readTag
 * scans one start tag of such bytes for its attributes, and decodeReferences turns a raw attribute
 * value into the text it denotes. Offsets found in the bytes go back to positions in the QString
 * through unitAt. No state is kept between calls.
 */
#include "HtmlSource.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace htmlsource {

// One forward pass in which i only grows, each turn of the loop taking one attribute. For <a
// href="x"> with start 0, name is [3, 7), value [9, 10), cut [2, 11) and end 12: the cut includes
// the blank before the name and the closing quote.
SourceTag readTag(const char *src, qsizetype start, qsizetype limit) {
    SourceTag tag;
    qsizetype i = start + 1;
    while (i < limit && !isHtmlSpace(src[i]) && src[i] != '/' && src[i] != '>')
        ++i;
    for (;;) {
        const qsizetype from = i;
        // A '/' that does not close the tag separates attributes like a blank does; the one of
        // "/>" is passed just below.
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
        // The first character is taken whatever it is, even '=', so each turn moves forward and
        // the loop ends.
        const qsizetype nameBegin = i++;
        while (i < limit && !isHtmlSpace(src[i]) && src[i] != '/' && src[i] != '>' && src[i] != '=')
            ++i;
        TagAttribute attribute;
        attribute.lowerName = QByteArray(src + nameBegin, i - nameBegin).toLower();
        attribute.name = {nameBegin, i};
        attribute.value = {i, i};
        // The blanks are crossed with j, not i: if no '=' follows, they must stay in front of the
        // next attribute, in its cut.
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
                // Without a closing quote the value runs to limit; the attribute is still recorded
                // and the next turn ends the tag.
                const qsizetype closeAt = close ? close - src : limit;
                attribute.value = {j + 1, closeAt};
                i = close ? closeAt + 1 : limit;
            } else {
                // Only a blank or '>' ends an unquoted value, so href=x/> gives "x/".
                const qsizetype valueBegin = j;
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

Utf8Text toUtf8(const QString &text) {
    Utf8Text out;
    out.bytes.reserve(text.size() * 3 / 2 + 16);
    out.byteOfUnit.reserve(size_t(text.size()) + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out.byteOfUnit.push_back(out.bytes.size());
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            // Both halves of a pair get the offset of their common first byte. "é" followed by one
            // such pair gives the offsets 0, 2, 2 and 6, the last being the end of the text.
            out.byteOfUnit.push_back(out.bytes.size());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate has no UTF-8 form; it is written as U+FFFD and still counts as one
            // unit, so the offsets stay aligned.
            c = QChar::ReplacementCharacter;
        }
        if (c < 0x80) {
            out.bytes.append(char(c));
        } else if (c < 0x800) {
            out.bytes.append(char(0xC0 | (c >> 6))).append(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.bytes.append(char(0xE0 | (c >> 12))).append(char(0x80 | ((c >> 6) & 0x3F)));
            out.bytes.append(char(0x80 | (c & 0x3F)));
        } else {
            out.bytes.append(char(0xF0 | (c >> 18))).append(char(0x80 | ((c >> 12) & 0x3F)));
            out.bytes.append(char(0x80 | ((c >> 6) & 0x3F))).append(char(0x80 | (c & 0x3F)));
        }
    }
    out.byteOfUnit.push_back(out.bytes.size());
    return out;
}

// The binary search relies on offsets that never decrease. An offset inside a character gives the
// unit after that character, and the start of a pair gives its first half.
qsizetype Utf8Text::unitAt(qsizetype byte) const {
    return qsizetype(std::lower_bound(byteOfUnit.begin(), byteOfUnit.end(), byte) - byteOfUnit.begin());
}

// Output is never read again, so "&amp;#58;" becomes "&#58;" and not ':'.
QByteArray decodeReferences(QByteArrayView raw) {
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
                // Capping just above the last code point keeps a long run of digits from
                // overflowing, and the capped value then becomes U+FFFD.
                code = std::min<char32_t>(
                    code * (hex ? 16 : 10) + char32_t(c <= '9' ? c - '0' : c - 'a' + 10), 0x110000);
                ++j;
            }
            // Without digits only the '&' is copied; the '#' and what follows pass through as
            // ordinary characters.
            if (j == digits) {
                out.append('&');
                continue;
            }
            ajouter(code);
            if (j < raw.size() && raw[j] == ';')
                ++j;
            i = j - 1;
            continue;
        }
        while (j < raw.size() && std::isalnum(static_cast<unsigned char>(raw[j])))
            ++j;
        // A named reference needs its ';', whereas a numeric one is decoded without it.
        if (j == i + 1 || j == raw.size() || raw[j] != ';') {
            out.append('&');
            continue;
        }
        const QByteArray name = raw.sliced(i + 1, j - i - 1).toByteArray();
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

bool parse(const char *data, qsizetype length, const htmlSAXHandler &sax, void *owner,
           htmlParserCtxtPtr &current) {
    htmlParserCtxtPtr ctxt = htmlNewParserCtxt();
    if (!ctxt)
        return false;
    // The handlers are copied into the parser's own table before reading starts, replacing the
    // default ones.
    std::memcpy(ctxt->sax, &sax, sizeof sax);
    ctxt->_private = owner;
    current = ctxt;
    htmlCtxtReadMemory(ctxt, data, int(length), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                           HTML_PARSE_NOIMPLIED);
    // Cleared before the parser is freed, so that current does not point to freed memory.
    current = nullptr;
    htmlFreeParserCtxt(ctxt);
    return true;
}

} // namespace htmlsource
