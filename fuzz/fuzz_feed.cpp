// A feed document from the network: parsed (strictly, else leniently), its items read as the run reads them.
// A strictly parsed document is serialised, and the text must parse again and give the same items; a document
// read leniently keeps its bytes as served, and they must be read the same way again.
#include "FuzzSupport.h"
#include "feed/FeedReader.h"
#include "platform/io/XmlDocument.h"

namespace {

bool memesItems(const QList<FeedItem> &a, const QList<FeedItem> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].sTitre != b[i].sTitre || a[i].sDescription != b[i].sDescription || a[i].lien != b[i].lien ||
            a[i].enclosure != b[i].enclosure || a[i].identifiant != b[i].identifiant)
            return false;
    return true;
}

// The items as the run reads them, one at a time.
QList<FeedItem> items(const XmlDocument &document) {
    return FeedReader(document, QUrl(QStringLiteral("http://example.org/feed/"))).items();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::application();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    XmlDocument document;
    const bool parsed = document.loadXml(bytes);
    FUZZ_CHECK(document.readyState() == 4, document.readyState());
    const QList<FeedItem> lus = items(document);
    const QByteArray xml = document.xmlUtf8();
    if (!parsed) {
        FUZZ_CHECK(xml.isEmpty() && document.documentElement().isNull(), xml.size() << lus.size());
        FUZZ_CHECK(document.parseError().errorCode != 0 || document.servedBytes() == bytes,
                   document.parseError().reason);
    } else if (document.readLeniently()) {
        FUZZ_CHECK(xml == bytes, "a document read leniently is not kept as served");
        XmlDocument again;
        FUZZ_CHECK(again.loadXml(xml) && again.readLeniently(), again.parseError().reason);
        FUZZ_CHECK(memesItems(items(again), lus), "items differ when read again" << xml.left(2000));
    } else {
        FUZZ_CHECK(!xml.isEmpty(), "parsed document with empty xml()");
        XmlDocument again;
        FUZZ_CHECK(again.loadXml(xml), again.parseError().reason << xml.left(2000));
        FUZZ_CHECK(again.xmlUtf8() == xml,
                   "serialisation not stable" << xml.left(2000) << again.xml().left(2000));
        FUZZ_CHECK(memesItems(items(again), lus), "items differ after a round trip" << xml.left(2000));
    }
    QCoreApplication::sendPostedEvents();
    return 0;
}
