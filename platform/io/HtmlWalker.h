#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

struct _xmlParserCtxt;
typedef unsigned char xmlChar;

// The one reader of HTML source text: libxml2's HTML parser walks the text as a browser would recover it
// (never from the network, without reports, no element implied unless asked), and each of its events is
// mapped back to the bytes of the source it came from, so that a subclass can find ranges in the text as
// written and change them in place, leaving every other byte as it was. A subclass handles only the element
// events; between two events lies the source of the later one, from m_last to position().
class HtmlWalker {
public:
    // A range of bytes [begin, end).
    struct Range {
        qsizetype begin;
        qsizetype end;
    };

    // An attribute of a start tag as a browser reads it (the HTML tokeniser's attribute states), with its
    // source range from the separator before it, so that one can be cut out and the rest of the tag kept.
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

    // The text as UTF-8, with the byte offset of every UTF-16 unit so that byte ranges map back to the
    // QString.
    struct Utf8Text {
        QByteArray bytes;
        std::vector<qsizetype> byteOfUnit;

        // The UTF-16 unit at which this byte offset falls.
        qsizetype unitAt(qsizetype byte) const;
    };

    static Utf8Text toUtf8(const QString &text);
    // The bytes of toUtf8 alone.
    static QByteArray utf8Bytes(const QString &text);

    // The UTF-16 unit at which a byte offset of utf8Bytes falls (as Utf8Text::unitAt), for offsets asked in
    // increasing order: the bytes are read once, with no table of offsets.
    class UnitCursor {
    public:
        explicit UnitCursor(QByteArrayView bytes) : m_bytes(bytes) {}
        qsizetype unitAt(qsizetype byte);

    private:
        QByteArrayView m_bytes;
        qsizetype m_byte = 0;
        qsizetype m_unit = 0;
    };

    static bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

    // The tag whose '<' is at start in src, read no further than limit.
    static SourceTag readTag(const char *src, qsizetype start, qsizetype limit);

    // An attribute value as a browser reads it, as UTF-8: numeric character references, the named ones of
    // libxml2's HTML 4 table and the few later ones that give ':' or a blank are decoded; anything else
    // stays.
    static QByteArray decodeReferences(QByteArrayView raw);

    // The source as the parser reads it: libxml2 stops at a NUL byte, where a browser reads on.
    static QByteArray parserInput(const QByteArray &source);

    HtmlWalker(const HtmlWalker &) = delete;
    HtmlWalker &operator=(const HtmlWalker &) = delete;

protected:
    // How the bytes are read: as UTF-8 source text whose positions the events give, or as a page, the way a
    // browser builds it from the bytes served (the charset the page declares, the elements it leaves implied
    // reported as any other), when only the elements and their attributes matter.
    enum class Reading { Source, Page };

    // Walks range of source; parsed is what the parser reads in its place, byte for byte as long (see
    // parserInput). Both must outlive the walker.
    HtmlWalker(const QByteArray &source, const QByteArray &parsed, Range range,
               Reading reading = Reading::Source);
    virtual ~HtmlWalker();

    // Reads the range through, going on from m_last as a new document whenever the nesting bound stops the
    // parser and readOnWhenNested() allows it. False when no parser could be made.
    bool walk();

    // The events, name in lower case; atts as libxml2 gives them (name, value, …, null). Each one but a start
    // tag takes m_last to position() unless overridden.
    virtual void startElement(const QByteArray &name, const xmlChar **atts) = 0;
    virtual void endElement(const QByteArray &name);
    // Text, blanks and raw text (a script's, a style sheet's).
    virtual void characters();
    virtual void comment();
    virtual void processingInstruction();
    virtual void documentType();
    // How many elements are open, checked against the nesting bound after each start tag of a source reading:
    // libxml2 compares an end tag with every open element, so past the bound the parser is stopped. By
    // default the start tags less the end tags reported.
    virtual qsizetype openElements() const;
    // The parser was stopped past the nesting bound: whether the rest is read on, from m_last, as a document
    // of its own.
    virtual bool readOnWhenNested();

    // Ends the walk: no further event.
    void stop();
    // How many elements the parser holds open, the one just started included, the one just ended too.
    qsizetype parserDepth() const;

    // The parser's input position in the source, never before m_last nor past the range's end.
    qsizetype position() const;
    // The start of the tag '<' name (lower case) in [from, to), or -1 for an element the parser implied.
    qsizetype tagStart(QByteArrayView name, qsizetype from, qsizetype to) const;
    // Whether the source at at holds name (lower case) as a whole element name, ending at limit at the
    // latest.
    bool nameAt(QByteArrayView name, qsizetype at, qsizetype limit) const;
    // The first occurrence of c in [from, to), or -1.
    qsizetype find(char c, qsizetype from, qsizetype to) const;

    const char *const m_src;
    const QByteArray &m_source;
    const QByteArray &m_parsed;
    Range m_range;
    // Where the source of the next event starts.
    qsizetype m_last;

private:
    enum class State { Reading, Nested, Stopped };

    static HtmlWalker *self(void *ctx);
    static void onStartElement(void *ctx, const xmlChar *name, const xmlChar **atts);
    static void onEndElement(void *ctx, const xmlChar *name);
    static void onText(void *ctx, const xmlChar *, int);
    static void onComment(void *ctx, const xmlChar *);
    static void onProcessingInstruction(void *ctx, const xmlChar *, const xmlChar *);
    static void onDocumentType(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *);

    Reading m_reading;
    _xmlParserCtxt *m_ctxt = nullptr;
    State m_state = State::Reading;
    qsizetype m_depth = 0;
};
