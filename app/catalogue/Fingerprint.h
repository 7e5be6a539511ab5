#pragma once

#include "platform/io/TextDigest.h"

#include <QByteArray>
#include <QByteArrayView>

class XmlDocument;

// A fingerprint of a document text (TextDigest of its UTF-8 bytes): two texts have the same
// one only when they are the same text. Empty for an empty text, so that it never matches a document.
QByteArray empreinteTexte(const QByteArray &utf8);
// The fingerprint of texte, taken from the digest the document made with its parse when texte is the
// document's own text (its xmlUtf8 or servedBytes): a large document is then not read again here.
QByteArray empreinteDocument(const XmlDocument &document, const QByteArray &texte);

// The same fingerprint computed from the pieces of a text given in order.
class Fingerprint {
public:
    void ajouter(QByteArrayView morceau);
    QByteArray resultat() const;

private:
    TextDigest m_hash;
    qint64 m_taille = 0;
};
