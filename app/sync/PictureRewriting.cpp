/*
 * Finds and rewrites the pictures of an HTML text by way of PictureReferences, and decides which
 * downloaded bytes are kept as a picture. Listing the addresses comes first and keeps its parsed
 * elements, so that rewriting the same text on the same thread can take them over. The file
 * extension comes from the leading bytes; the served type can only refuse.
 */
#include "PictureRewriting.h"

#include "sync/PictureReferences.h"

QUrl adresseDeBase(const QString &page, const QUrl &adresse) {
    return PictureReferences::adresseDeBase(page, adresse);
}

QStringList adressesImages(const QString &html, const QUrl &base) {
    const PictureReferences references(html, base);
    references.garder();
    return references.adresses();
}

QString imagesLocales(const QString &html, const QUrl &base,
                      const std::function<QString(const QString &adresse)> &nomLocal) {
    return PictureReferences(html, base).locales(nomLocal);
}

QString extensionImage(QByteArrayView debut, const QString &typeServi, QString *raison) {
    const auto refus = [raison](const QString &pourquoi) {
        if (raison)
            *raison = pourquoi;
        return QString();
    };
    const QString type = typeServi.section(u';', 0, 0).trimmed().toLower();
    // An absent or generic binary type says nothing, so the bytes decide; SVG is refused although
    // it is an image type.
    if (!type.isEmpty() && type != u"application/octet-stream" && type != u"binary/octet-stream" &&
        (!type.startsWith(u"image/") || type.startsWith(u"image/svg")))
        return refus(QStringLiteral("servi comme « %1 »").arg(type));
    const auto commence = [&debut](QByteArrayView magique, qsizetype a = 0) {
        return debut.size() >= a + magique.size() && debut.sliced(a, magique.size()) == magique;
    };
    if (commence("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (commence("\xff\xd8\xff"))
        return QStringLiteral("jpg");
    if (commence("GIF87a") || commence("GIF89a"))
        return QStringLiteral("gif");
    if (commence("RIFF") && commence("WEBP", 8))
        return QStringLiteral("webp");
    // The explicit length matters: a view made from the bare literal would stop at its first zero
    // byte and match anything. Bytes 4 and 5 hold the image count, which must not be zero.
    if (commence(QByteArrayView("\0\0\1\0", 4)) && debut.size() >= 6 && (debut[4] != 0 || debut[5] != 0))
        return QStringLiteral("ico");
    if (commence("BM") && debut.size() >= 14)
        return QStringLiteral("bmp");
    if (commence("ftyp", 4)) {
        // An ISO media file: a picture when one of its brands (major, then compatible ones) is AVIF's.
        const qsizetype taille = qMin<qsizetype>(
            debut.size(), (quint32(quint8(debut[0])) << 24) | (quint32(quint8(debut[1])) << 16) |
                              (quint32(quint8(debut[2])) << 8) | quint32(quint8(debut[3])));
        // The major brand is at 8 and the minor version at 12 is skipped: a box of 24 bytes is
        // read at 8, 16 and 20. The declared size is capped to the bytes at hand.
        for (qsizetype a = 8; a + 4 <= taille; a += a == 8 ? 8 : 4)
            if (commence("avif", a) || commence("avis", a))
                return QStringLiteral("avif");
    }
    return refus(QStringLiteral("ce n'est pas une image PNG, JPEG, GIF, WebP, AVIF, ICO ou BMP"));
}
