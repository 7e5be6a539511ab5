#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// HTML read with libxml2's HTML parser as a browser would recover it, never from the network.
namespace htmlreading {

// The text of a piece of HTML as a page shows it: tags gone, character references decoded.
QString text(const QString &html);

// The address of the first feed an HTML page names in its head (<link rel="alternate"> of type RSS, Atom or
// JSON Feed), resolved against the page's <base> and its own address; empty when it names none.
QString feedLink(const QByteArray &page, const QUrl &address);

} // namespace htmlreading
