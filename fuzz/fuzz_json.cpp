// A JSON Feed document from the network: kept as served when it is no XML, recognised by its version, its
// items read as the run reads them. A JSON Feed is stored as its bytes; anything else holds no feed and
// says why.
#include "FuzzSupport.h"
#include "feed/FeedReader.h"
#include "platform/io/XmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::application();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    XmlDocument document;
    document.loadXml(bytes);
    const FeedReader lecteur(document, QUrl(QStringLiteral("http://example.org/feed.json")));
    const QList<FeedItem> lus = lecteur.items();
    FUZZ_CHECK(lus.size() == lecteur.nombreItems(), lus.size());
    if (lecteur.format() == FeedReader::Format::Json) {
        FUZZ_CHECK(lecteur.contenu() == bytes, "a JSON Feed is not stored as served");
        FUZZ_CHECK(lecteur.raison().isEmpty(), lecteur.raison());
    } else if (lecteur.format() == FeedReader::Format::Aucun) {
        FUZZ_CHECK(lecteur.contenu().isEmpty() && lus.isEmpty(), lus.size());
    }
    (void)lecteur.titre();
    QCoreApplication::sendPostedEvents();
    return 0;
}
