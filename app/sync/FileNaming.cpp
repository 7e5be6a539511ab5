#include "FileNaming.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>

QString creerRep_EtGetFileName(const QString &sURL) {
    const qsizetype slash = sURL.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? sURL : sURL.mid(slash + 1);
}

QString RechercheSrc(const QString &sHtml) {
    const qsizetype src = sHtml.indexOf(QLatin1String("src="));
    if (src < 0)
        return QString();
    const qsizetype ouvrant = sHtml.indexOf(QLatin1Char('"'), src);
    if (ouvrant < 0)
        return QString();
    // The search starts two characters after the opening quote, so a quote right after it is skipped.
    const qsizetype fermant = sHtml.indexOf(QLatin1Char('"'), ouvrant + 2);
    if (fermant < 0)
        return QString();
    return sHtml.mid(ouvrant + 1, fermant - ouvrant - 1);
}

QString rechercheServeur(const QString &sAdresse) {
    const qsizetype slash = sAdresse.lastIndexOf(QLatin1Char('/'));
    return sAdresse.left(slash < 0 ? 1 : slash + 1);
}

bool nomLocalValide(const QString &name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('/') || c == QChar(u'\0'))
            return false;
    }
    return true;
}

namespace {

// Types a browser runs as a document, together with every type derived from them (the XML family).
const QStringList kTypesDocument = {
    QStringLiteral("text/html"),       QStringLiteral("application/xhtml+xml"),
    QStringLiteral("image/svg+xml"),   QStringLiteral("image/svg+xml-compressed"),
    QStringLiteral("application/xml"), QStringLiteral("multipart/related"),
    QStringLiteral("text/xsl"),        QStringLiteral("text/x-component"),
    QStringLiteral("application/hta"),
};
// Extensions browsers map to those types from their own tables, beyond the system's type database.
const QStringList kExtensionsDocument = {
    QStringLiteral("html"),  QStringLiteral("htm"), QStringLiteral("shtml"), QStringLiteral("shtm"),
    QStringLiteral("xhtml"), QStringLiteral("xht"), QStringLiteral("xhtm"),  QStringLiteral("svg"),
    QStringLiteral("svgz"),  QStringLiteral("xml"), QStringLiteral("xsl"),   QStringLiteral("xslt"),
    QStringLiteral("xbl"),   QStringLiteral("xul"), QStringLiteral("rdf"),   QStringLiteral("mht"),
    QStringLiteral("mhtml"), QStringLiteral("hta"), QStringLiteral("htc"),   QStringLiteral("mml"),
};

bool estTypeDocument(const QMimeType &type) {
    if (type.name().endsWith(QLatin1String("+xml")) || kTypesDocument.contains(type.name()))
        return true;
    for (const QString &parent : type.allAncestors()) {
        if (kTypesDocument.contains(parent))
            return true;
    }
    return false;
}

// The media type of a Content-Type value, in lower case, without its parameters.
QString typeMedia(const QString &contentType) {
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

bool estTypeDocument(const QString &nomType) {
    if (nomType.isEmpty())
        return false;
    if (nomType.endsWith(QLatin1String("+xml")) || kTypesDocument.contains(nomType))
        return true;
    const QMimeType type = QMimeDatabase().mimeTypeForName(nomType);
    return type.isValid() && estTypeDocument(type);
}

// Whether the bytes begin with markup once the bytes of byte-order marks, blanks and NUL bytes (UTF-16) are
// passed: what a browser looks for, and more, when it guesses that a file of unknown type is HTML or XML.
bool commenceParBalise(QByteArrayView debut) {
    for (const char c : debut.first(qMin(debut.size(), kDebutExamine))) {
        switch (static_cast<unsigned char>(c)) {
        case 0xEF:
        case 0xBB:
        case 0xBF:
        case 0xFE:
        case 0xFF:
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '\f':
        case 0:
            continue;
        default:
            return c == '<';
        }
    }
    return false;
}

} // namespace

QString raisonDocumentActif(const QString &nom, const QString &typeServi, QByteArrayView debut) {
    const qsizetype point = nom.lastIndexOf(QLatin1Char('.'));
    const QString extension = point < 0 ? QString() : nom.mid(point + 1).toLower();
    if (!extension.isEmpty() && kExtensionsDocument.contains(extension))
        return QStringLiteral("extension .%1").arg(extension);
    const QList<QMimeType> typesDuNom = QMimeDatabase().mimeTypesForFileName(nom);
    for (const QMimeType &type : typesDuNom) {
        if (estTypeDocument(type))
            return QStringLiteral("nom de type %1").arg(type.name());
    }
    const QString servi = typeMedia(typeServi);
    if (estTypeDocument(servi))
        return QStringLiteral("servi comme %1").arg(servi);
    if (typesDuNom.isEmpty() && commenceParBalise(debut))
        return QStringLiteral("contenu balisé sous un nom sans type");
    return QString();
}

QString nomEnclosureGarde(const QString &nom, const QString &typeServi, QByteArrayView debut,
                          QString *raison) {
    const QString pourquoi = raisonDocumentActif(nom, typeServi, debut);
    if (raison)
        *raison = pourquoi;
    return pourquoi.isEmpty() ? nom : nom + kExtensionInerte;
}
