#pragma once

#include <QByteArray>

// A fingerprint of a document text (BLAKE2b-256 of its UTF-8 bytes, in hexadecimal): two texts have the same
// one only when they are the same text. Empty for an empty text, so that it never matches a document.
QByteArray empreinteTexte(const QByteArray &utf8);
