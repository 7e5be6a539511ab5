// An OPML file to import: read as the import reads it; the feeds it gives, written out as the export writes
// them, must read back the same.
#include "FuzzSupport.h"
#include "catalogue/Opml.h"

#include <QBuffer>

namespace {

// Takes its own copy because QBuffer needs a modifiable array that outlives it. The name passed
// here is the one the error check below looks for.
OpmlReading lire(QByteArray bytes) {
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    return lireOpml(source, QStringLiteral("fuzz.opml"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::application();
    const OpmlReading lecture = lire(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    // A refused input must give no outlines at all, and its message must name the file.
    if (!lecture.erreur.isEmpty()) {
        FUZZ_CHECK(lecture.outlines.isEmpty(), lecture.outlines.size());
        FUZZ_CHECK(lecture.erreur.contains(QStringLiteral("fuzz.opml")), lecture.erreur);
        return 0;
    }
    QList<FeedEntry> flux;
    // Outlines without an address are left out, so the second reading is compared with flux, not
    // with the first reading: three outlines, one lacking an address, must come back as two.
    for (const OpmlOutline &outline : lecture.outlines)
        if (!outline.adresse.isEmpty())
            flux.append(FeedEntry{outline.nom, outline.adresse});
    QByteArray opml;
    QBuffer cible(&opml);
    cible.open(QIODevice::WriteOnly);
    FUZZ_CHECK(ecrireOpml(cible, flux, QDateTime::currentDateTimeUtc()), "export refused");
    const OpmlReading relue = lire(opml);
    FUZZ_CHECK(relue.erreur.isEmpty(), relue.erreur << opml.left(2000));
    // The counts are compared first because the loop indexes both lists with the same i.
    FUZZ_CHECK(relue.outlines.size() == flux.size(), relue.outlines.size() << flux.size());
    for (qsizetype i = 0; i < flux.size(); ++i)
        FUZZ_CHECK(relue.outlines[i].nom == flux[i].nom && relue.outlines[i].adresse == flux[i].adresse,
                   flux[i].nom << flux[i].adresse << relue.outlines[i].nom << relue.outlines[i].adresse);
    return 0;
}
