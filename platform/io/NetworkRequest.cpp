#include "NetworkRequest.h"

#include <QNetworkReply>

QString raisonEchec(const QNetworkReply &reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300))
        return QStringLiteral("erreur HTTP %1 (%2)")
            .arg(status.toInt())
            .arg(reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    if (reply.error() != QNetworkReply::NoError)
        return QStringLiteral("erreur réseau : %1").arg(reply.errorString());
    return QString();
}
