#include "FileNaming.h"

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
