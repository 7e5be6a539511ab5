#include "Fingerprint.h"

QByteArray empreinteTexte(const QByteArray &utf8) {
    Fingerprint calcul;
    calcul.ajouter(utf8);
    return calcul.resultat();
}

void Fingerprint::ajouter(QByteArrayView morceau) {
    m_hash.addData(morceau);
    m_taille += morceau.size();
}

QByteArray Fingerprint::resultat() const {
    return m_taille == 0 ? QByteArray() : m_hash.result().toHex();
}
