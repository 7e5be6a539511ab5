#pragma once

#include <QString>

class CatalogueStore;
class Dialogs;
class QNetworkAccessManager;
class RunHost;
class XmlDocument;

// The name a feed is added under: for RSS the text of the last `title` child (name compared in lower case,
// no prefix) of a `channel` element, Atom's feed title as text, JSON Feed's title; empty when there is none.
QString nomDuFlux(const XmlDocument &document);
// The address of the feed that the HTML page in document names in its head, resolved against the page's
// address; empty when the document is no HTML page or names none.
QString fluxDeLaPage(const XmlDocument &document, const QString &adresse);

// The command "&Ajouter un RSS": asks for the feed's address, loads the document (waiting on Timer1 with the
// window live), and replaces every row of that address by one new row with the default settings, in one
// transaction. An HTML page that names a feed gives that feed's address and name instead, and panel 1 says
// so. Every failure is shown in a message box titled "ERREUR". Returns true when the row was
// written: the caller then reloads the feed list. The answer typed goes to sUrlCourante when it is given.
bool ajouterFlux(CatalogueStore &catalogue, Dialogs &dialogues, RunHost &host,
                 QNetworkAccessManager *network = nullptr, QString *sUrlCourante = nullptr);
