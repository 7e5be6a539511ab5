#pragma once

#include "catalogue/Validators.h"
#include "program/ProgramFolder.h"
#include "sync/DocumentLoader.h"

#include <QList>
#include <QPointer>
#include <map>
#include <memory>

class FetchAhead;
class QNetworkAccessManager;

// Feed documents requested when the run starts, all http(s) feeds at once within the bounds of FetchAhead,
// so that each wait of the run ends as soon as its answer is there (or at once when it already is). A feed
// whose CONTENU_RSS is still the text its kept validators came with is asked conditionally: a 304 gives a
// document marked not modified, without text. A document that arrives ahead of the run and differs from the
// stored one is announced by FetchAhead::prevoirFlux with the plan the run will rebuild it by.
// Without fetch ahead each request is sent when the run asks for it, still conditionally. Other addresses
// load as the plain XML document does.
class FetchAheadDocumentLoader : public DocumentLoader {
public:
    // fetch null: no request is sent before the run asks for it.
    FetchAheadDocumentLoader(QNetworkAccessManager *network, std::shared_ptr<FetchAhead> fetch,
                             const ProgramFolder &dossier);
    ~FetchAheadDocumentLoader() override;

    // How many feeds ahead of the run have their document requested or held.
    static constexpr int kFluxEnAvance = 256;

    std::unique_ptr<XmlDocument> charger(const QString &address) override;
    void debutRun(const std::shared_ptr<CatalogueSnapshot> &instantane) override;
    void documentStocke(const FeedRecord &flux, const XmlDocument &document,
                        const QByteArray &empreinte) override;
    void finRun() override;
    bool ecritureEnCours() const override;

private:
    void lancer(XmlDocument &document, int rang);
    void lancerApres(const QFuture<void> &travail, XmlDocument &document, int rang);
    void preparerJusqua(int rang);
    void documentArrive(int rang, XmlDocument &document);

    QNetworkAccessManager *m_network;
    std::shared_ptr<FetchAhead> m_fetch;
    ProgramFolder m_dossier;
    Validators m_validateurs;
    std::shared_ptr<CatalogueSnapshot> m_instantane;
    QList<FeedRecord> m_flux;
    int m_rang = 0;    // the row the run takes next
    int m_prepare = 0; // the rows before this one have had their document prepared
    std::map<int, std::unique_ptr<XmlDocument>> m_prets;
    QPointer<XmlDocument> m_dernier; // the last document handed to the run, and its address
    QString m_dernierUrl;
};
