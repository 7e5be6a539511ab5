/*
 * Fills in the fingerprints of a snapshot's rows on demand and keeps each in its row. A large
 * document may first pass through a future in m_calculs. The completing methods go through
 * empreinte, which blocks on such a future.
 */
#include "CatalogueSnapshot.h"

#include "catalogue/CatalogueStore.h"

QByteArray CatalogueSnapshot::empreinte(qsizetype rang) {
    // The flag is needed because an empty fingerprint is also a valid result.
    if (!m_lues[rang]) {
        const auto calcul = m_calculs.constFind(rang);
        m_flux[rang].empreinteContenu =
            calcul != m_calculs.cend() ? calcul->result() : m_catalogue.empreinteDuContenu(m_rowids[rang]);
        m_calculs.remove(rang);
        m_lues[rang] = true;
    }
    return m_flux[rang].empreinteContenu;
}

bool CatalogueSnapshot::preparerEmpreinte(qsizetype rang, QFuture<QByteArray> *attente) {
    if (m_lues[rang])
        return true;
    auto calcul = m_calculs.constFind(rang);
    if (calcul == m_calculs.cend()) {
        std::optional<QFuture<QByteArray>> aPart;
        const QByteArray empreinte = m_catalogue.empreinteDuContenu(m_rowids[rang], &aPart);
        // Still unset when the store hashed the text itself: the row is settled without a future.
        if (!aPart) {
            m_flux[rang].empreinteContenu = empreinte;
            m_lues[rang] = true;
            return true;
        }
        calcul = m_calculs.insert(rang, *aPart);
    }
    if (calcul->isFinished()) {
        empreinte(rang);
        return true;
    }
    *attente = *calcul;
    return false;
}

void CatalogueSnapshot::completer() {
    for (qsizetype rang = 0; rang < m_flux.size(); ++rang)
        empreinte(rang);
}

void CatalogueSnapshot::completerAdresse(const QString &adresse) {
    // Rows sharing an address are adjacent in the QMultiHash, so the walk stops at the first other
    // key.
    for (auto it = m_rangsParAdresse.constFind(adresse);
         it != m_rangsParAdresse.cend() && it.key() == adresse; ++it)
        empreinte(it.value());
}
