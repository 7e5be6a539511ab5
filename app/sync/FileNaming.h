#pragma once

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
