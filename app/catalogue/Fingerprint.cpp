/*
 * Hashes a text whole or piece by piece, and spares a second hashing when the bytes are the parsed
 * document's own.
 */
#include "Fingerprint.h"

#include "platform/io/XmlDocument.h"

QByteArray empreinteTexte(const QByteArray &utf8) {
    Fingerprint calcul;
    calcul.ajouter(utf8);
    return calcul.resultat();
}

// The test compares buffer addresses, not contents: an equal text held in another buffer is hashed
// again and gives the same fingerprint.
QByteArray empreinteDocument(const XmlDocument &document, const QByteArray &texte) {
    // The document's digest is the same hash of the same bytes.
    if (!texte.isEmpty() && (texte.constData() == document.xmlUtf8().constData() ||
                             texte.constData() == document.servedBytes().constData()))
        return document.textDigest();
    return empreinteTexte(texte);
}

void Fingerprint::ajouter(QByteArrayView morceau) {
    m_hash.addData(morceau);
    m_taille += morceau.size();
}

QByteArray Fingerprint::resultat() const {
    return m_taille == 0 ? QByteArray() : m_hash.hexResult();
}
