#pragma once

#include <QByteArrayView>
#include <QString>

// Rules on addresses and HTML text used for enclosures. Positions are 1-based and held in 32 bits, so any
// length of text is handled.

// The local name of an enclosure: the text after the last "/" of the address (the whole address when it holds
// none, the empty text when it ends with "/"). A query or fragment stays in the name. No folder is created.
QString creerRep_EtGetFileName(const QString &sURL);

// The value of the first src="…" of an HTML text. The closing quote is searched from the second character
// after the opening one, so an empty value runs to the next double quote further on. Without "src=", without
// a double quote after it, or without a closing double quote, the result is the empty text.
QString RechercheSrc(const QString &sHtml);

// The address up to and including its last "/"; its first character when it holds no "/"; empty when empty.
QString rechercheServeur(const QString &sAdresse);

// Whether a local name names a file inside the feed's folder: not empty, not "." or "..", and free of "\",
// ":",
// "/" and the NUL character.
bool nomLocalValide(const QString &name);

// Why a browser opening this file from the disk would run it as a document that can hold code (HTML, XHTML,
// SVG, any XML, a web archive), in French; empty when it would not. Judged by the name's extension (any
// case), by the Content-Type it was served with, and, when the extension gives no known type (a browser then
// looks at the bytes), by its first bytes beginning with markup.
QString raisonDocumentActif(const QString &nom, const QString &typeServi, QByteArrayView debut);

// How many first bytes of a file raisonDocumentActif looks at: more than any browser does.
inline constexpr qsizetype kDebutExamine = 4096;

// The extension added to such a file so that a browser shows it as plain text. No page of the site ends with
// it: item pages and index pages end with ".html", which always takes it.
inline constexpr QLatin1String kExtensionInerte(".txt");

// The name an enclosure called `nom` is kept under, judged by raisonDocumentActif on its served type and
// first bytes: `nom`, or `nom` + kExtensionInerte when a browser would open it as a document (why in
// raison). Before it is downloaded (no type, no bytes), its name alone decides.
QString nomEnclosureGarde(const QString &nom, const QString &typeServi, QByteArrayView debut,
                          QString *raison = nullptr);
