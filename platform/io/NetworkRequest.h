#pragma once

#include <QFileInfo>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

class QNetworkReply;

// Whether an address is fetched over the web: http or https, in any case.
inline bool estHttp(const QString &address) {
    const QString scheme = QUrl(address).scheme();
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 ||
           scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

// Why a finished answer gives nothing, in French: "erreur HTTP 404 (Not Found)", "hôte introuvable :
// exemple.fr", "erreur réseau : …"; empty for a 2xx answer (or an answer without a status, from a local
// file).
QString raisonEchec(const QNetworkReply &reply);

// The answer failed as it does on a machine without network: the host's name did not resolve, or no route led
// to it (Qt reports an unreachable network or host as an unknown network error).
bool sansReseau(const QNetworkReply &reply);

// The request for a web address: redirects are followed unless they lead to a less safe scheme.
inline QNetworkRequest requeteVers(const QUrl &url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

// The request for an address as the page browser and the downloader fetch it: a local path is taken as a
// file.
inline QNetworkRequest requeteVers(const QString &address) {
    QUrl url(address);
    if (url.scheme().isEmpty() && !address.isEmpty() && QFileInfo::exists(address))
        url = QUrl::fromLocalFile(QFileInfo(address).absoluteFilePath());
    return requeteVers(url);
}
