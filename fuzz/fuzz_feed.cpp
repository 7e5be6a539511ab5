// A feed document from the network: parsed, its items read as the run reads them, serialised; the serialised
// text must parse again and give the same items.
#include "FuzzSupport.h"
#include "platform/io/XmlDocument.h"
#include "sync/FeedItem.h"

namespace {

bool memesItems(const QList<FeedItem> &a, const QList<FeedItem> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].sTitre != b[i].sTitre || a[i].sDescription != b[i].sDescription || a[i].lien != b[i].lien ||
            a[i].enclosure != b[i].enclosure)
            return false;
    return true;
}

// The items as the run reads them, one element at a time.
QList<FeedItem> items(const XmlDocument &document) {
    QList<FeedItem> lus;
    for (const XmlNode &node : noeudsItems(document))
        lus.append(lireItem(node));
    return lus;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::application();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    XmlDocument document;
    const bool parsed = document.loadXml(bytes);
    FUZZ_CHECK(document.readyState() == 4, document.readyState());
    const QList<FeedItem> lus = items(document);
    const QString xml = document.xml();
    if (!parsed) {
        FUZZ_CHECK(xml.isEmpty() && lus.isEmpty(), xml.size() << lus.size());
        FUZZ_CHECK(document.parseError().errorCode != 0, document.parseError().reason);
    } else {
        FUZZ_CHECK(!xml.isEmpty(), "parsed document with empty xml()");
        XmlDocument again;
        FUZZ_CHECK(again.loadXml(xml.toUtf8()), again.parseError().reason << xml.left(2000));
        FUZZ_CHECK(again.xml() == xml,
                   "serialisation not stable" << xml.left(2000) << again.xml().left(2000));
        FUZZ_CHECK(memesItems(items(again), lus), "items differ after a round trip" << xml.left(2000));
    }
    QCoreApplication::sendPostedEvents();
    return 0;
}
