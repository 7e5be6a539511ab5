/*
 * Reads the outcome of a finished reply, for the user as a sentence and for the program as a yes
 * or no.
 */
#include "NetworkRequest.h"

#include <QNetworkReply>

QString raisonEchec(const QNetworkReply &reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status comes before error(), because Qt reports a 404 as an error too and the code and
    // phrase say more.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300))
        return QStringLiteral("erreur HTTP %1 (%2)")
            .arg(status.toInt())
            .arg(reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    if (reply.error() == QNetworkReply::HostNotFoundError)
        return QStringLiteral("hôte introuvable : %1").arg(reply.url().host());
    if (reply.error() != QNetworkReply::NoError)
        return QStringLiteral("erreur réseau : %1").arg(reply.errorString());
    return QString();
}

// Judged by the error code alone, so an HTTP error status gives false.
bool sansReseau(const QNetworkReply &reply) {
    switch (reply.error()) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    default:
        return false;
    }
}
