#include "CatalogueSnapshot.h"

#include "catalogue/CatalogueStore.h"

QByteArray CatalogueSnapshot::empreinte(qsizetype rang) {
    if (!m_lues[rang]) {
        m_flux[rang].empreinteContenu = m_catalogue.empreinteDuContenu(m_rowids[rang]);
        m_lues[rang] = true;
    }
    return m_flux[rang].empreinteContenu;
}

void CatalogueSnapshot::completer() {
    for (qsizetype rang = 0; rang < m_flux.size(); ++rang)
        empreinte(rang);
}

void CatalogueSnapshot::completerAdresse(const QString &adresse) {
    for (auto it = m_rangsParAdresse.constFind(adresse);
         it != m_rangsParAdresse.cend() && it.key() == adresse; ++it)
        empreinte(it.value());
}
