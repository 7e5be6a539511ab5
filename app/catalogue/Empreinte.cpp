/*
 * Hashes a text's pieces in order while counting their bytes, since a count of zero must give an
 * empty result.
 */
#include "Empreinte.h"

QByteArray empreinteTexte(const QByteArray &utf8) {
    CalculEmpreinte calcul;
    calcul.ajouter(utf8);
    return calcul.resultat();
}

void CalculEmpreinte::ajouter(QByteArrayView morceau) {
    m_hash.addData(morceau);
    m_taille += morceau.size();
}

QByteArray CalculEmpreinte::resultat() const {
    return m_taille == 0 ? QByteArray() : m_hash.result().toHex();
}
