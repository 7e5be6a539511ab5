#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <libxml/HTMLparser.h>

#include <vector>

// The source text of an HTML page as a browser tokenises it, for code that finds ranges in it with libxml2
// and changes them in place, leaving every other byte as written.
namespace htmlsource {

// A range of bytes [begin, end).
struct Range {
    qsizetype begin;
    qsizetype end;
};

inline bool isHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A start tag as a browser reads it (the HTML tokeniser's attribute states), with the source range of each
// attribute from the separator before it, so that one can be cut out and the rest of the tag kept as written.
struct TagAttribute {
    QByteArray lowerName;
    Range name;
    Range value;
    Range cut;
};
struct SourceTag {
    qsizetype end = 0;
    std::vector<TagAttribute> attributes;
};

// The tag whose '<' is at start, read no further than limit.
SourceTag readTag(const char *src, qsizetype start, qsizetype limit);

// The text as UTF-8, with the byte offset of every UTF-16 unit so that byte ranges map back to the QString.
struct Utf8Text {
    QByteArray bytes;
    std::vector<qsizetype> byteOfUnit;

    // The UTF-16 unit at which this byte offset falls.
    qsizetype unitAt(qsizetype byte) const;
};
Utf8Text toUtf8(const QString &text);

// An attribute value as a browser reads it, as UTF-8: numeric character references, the named ones of
// libxml2's HTML 4 table and the few later ones that give ':' or a blank are decoded; anything else stays.
QByteArray decodeReferences(QByteArrayView raw);

// Reads length bytes of UTF-8 at data with libxml2's HTML parser and these handlers, as a browser would
// recover, never from the network and without reports. The parser's _private is owner, and current is the
// parser while it reads (so that a handler can stop it). False when no parser could be made.
bool parse(const char *data, qsizetype length, const htmlSAXHandler &sax, void *owner,
           htmlParserCtxtPtr &current);

} // namespace htmlsource
