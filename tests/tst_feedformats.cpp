/*
 * Exercises feed reading from single documents up to whole synchronisation runs. The first tests
 * load a fixture into an XmlDocument and question FeedReader or the page-to-feed search directly.
 * Later ones start a TestHttpServer, register its addresses in a temporary program folder, then
 * add, import or synchronise and check the catalogue, the panels and the written pages. Dossier
 * ties folder, catalogue and host together for these: feeds are registered first, then a run is
 * launched, and only then do its failure list and index pages mean anything. The last test
 * compares whole sites with stored digests.
 */
#include "catalogue/AddFeed.h"
#include "catalogue/CatalogueStore.h"
#include "catalogue/ImportOpml.h"
#include "console/ChannelTitles.h"
#include "feed/FeedReader.h"
#include "platform/io/HtmlReading.h"
#include "platform/io/XmlDocument.h"
#include "program/ProgramFolder.h"
#include "support/TestDialogs.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestProgramFolder.h"
#include "support/TestRunHost.h"
#include "sync/Synchroniser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace {

// The slash is joined to the macro at compile time, so QUILLET_FIXTURES has to expand to a string
// literal without a trailing slash of its own. Subfolders go in the name, as in
// "feeds/atom10.xml".
QString fixture(const QString &name) {
    return QStringLiteral(QUILLET_FIXTURES "/") + name;
}

// The corpus of feeds captured from real sites, beside the clone where CI has it.
const QString kRealFeeds = QStringLiteral(QUILLET_REALFEEDS);
// A plain character array because QSKIP takes a C string; the path is joined in by the
// preprocessor's literals, as in fixture().
constexpr char kNoRealFeeds[] = "no real-feed corpus at " QUILLET_REALFEEDS " (CI has it beside the clone)";

// Gives the digest as 64 lower-case hexadecimal digits. The fields of site-golden.txt are compared
// with it as bytes, so they have to be written in lower case as well.
QByteArray sha256(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A document loaded from a fixture as the run loads a local feed.
std::unique_ptr<XmlDocument> charger(const QString &chemin) {
    auto document = std::make_unique<XmlDocument>();
    // The outcome of the load is not checked here. Tests on faulty documents need the object all
    // the same, and see what happened through readLeniently() and the reader's format and reason.
    document->load(chemin);
    return document;
}

// The name a document of a corpus is given in the site tests: its file name without its last extension,
// in lower case, every other character than a letter, a digit or '_' as '_'.
QString nomDeFichier(const QString &fichier) {
    // "Le-Monde.fr.xml" becomes "le_monde_fr": only what follows the last dot is cut, and the dot
    // left inside turns into '_'. A name without a dot is kept whole, since left(-1) returns the
    // entire string. Two files of a corpus must not reduce to the same name, because index(),
    // titres() and raison() look feeds up by it.
    QString nom = fichier.left(fichier.lastIndexOf(u'.')).toLower();
    for (QChar &c : nom)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'))
            c = u'_';
    return nom;
}

// What a feed document holds as entries, counted in its bytes.
int entreesDans(const QByteArray &bytes) {
    // The character after the tag name keeps longer names out: "<item>" and "<entry xml:lang"
    // count, "<items>" does not. A prefixed "<x:item>" is not counted either, nor is an empty
    // "<item/>".
    static const QRegularExpression entree(QStringLiteral("<(item|entry)[\\s>]"));
    int n = 0;
    // Latin-1 maps each byte to one character, so the ASCII tags are found whatever bytes surround
    // them and no decoding error can stop the count.
    for (QRegularExpressionMatchIterator it = entree.globalMatch(QString::fromLatin1(bytes)); it.hasNext();
         it.next())
        ++n;
    return n;
}

// Builds a reply with the content type stated. Callers that serve pages or JSON pass their own;
// the rest are announced as XML, even where the body is something else.
TestHttpServer::Reply reponse(const QByteArray &body, const QByteArray &type = "application/xml") {
    TestHttpServer::Reply answer;
    answer.body = body;
    answer.headers = {{"Content-Type", type}};
    return answer;
}

} // namespace

// Each private slot is a test, and a slot with the same name plus "_data" fills the table it is
// run over, once per row. The tests that need a program folder create their own Dossier, so no
// catalogue or site passes from one row to the next.
class TestFeedFormats : public QObject {
    Q_OBJECT

    // A program folder with its catalogue, and the run's host.
    struct Dossier {
        // Declared before the catalogue on purpose: members are destroyed in reverse order, so the
        // catalogue goes before the temporary folder that holds its file is deleted.
        QTemporaryDir dir;
        CatalogueStore catalogue;
        TestRunHost host{5000};
        // Replaced after each run by lancer(), and read by raison(). It is empty until a first
        // run, so an empty reason before lancer() says nothing about the feed.
        QList<FeedFailure> nonObtenus;

        Dossier() {
            catalogue.ouvrir(ProgramFolder(dir.path()));
            host.limit = QStringLiteral("32000");
        }
        // Registers a feed with HTML mode on unless told otherwise; siteAsBefore() passes 0 for
        // text mode.
        void ajouter(const QString &nom, const QString &url, int html = 1) {
            inscrireFlux(catalogue, nom, url, FeedSettings{QString(), QString(), 0, 0, html});
            // Recounted from the catalogue after each addition, so the host's number of entries
            // keeps up with the rows the next run will find.
            host.entries = int(catalogue.lireFlux().size());
        }
        Synchroniser::Fin lancer() {
            // A new Synchroniser for each call: what a second run knows of the first comes through
            // the folder, the catalogue and the host. The host's panels are not cleared here, so a
            // test that looks at the second run alone empties them itself.
            Synchroniser run(host, catalogue, ProgramFolder(dir.path()));
            const Synchroniser::Fin fin = run.synchroniser();
            // Taken while the run still exists, as it is local to this method, and kept for
            // raison().
            nonObtenus = run.fluxNonObtenus();
            return fin;
        }
        QByteArray index(const QString &nom) const {
            // The leading "::" is needed: inside this struct the plain name finds the member
            // contenu(), which takes a feed's address, and hides the free function that reads a
            // file.
            return ::contenu(QDir(ProgramFolder(dir.path()).dossierDuFlux(nom)).filePath("index.html"),
                             "<absent>");
        }
        // Returns the stored document of the first row with this address, read afresh from the
        // catalogue. "<absent>" means there is no such row, which keeps that case apart from a row
        // whose document is still empty, as unreadableJson() expects.
        QByteArray contenu(const QString &url) {
            for (const FeedRecord &flux : catalogue.lireFlux())
                if (flux.URL_RSS == url)
                    return flux.CONTENU_RSS.toString().toUtf8();
            return "<absent>";
        }
        // The titles of the item lines the run wrote for this feed, from panel 1.
        QStringList titres(const QString &nom) const {
            QStringList titres;
            // With the feed "Json", the line "Json -> T" gives "T". The arrow belongs to the
            // prefix, so a feed whose name merely begins with another's is not mistaken for it. An
            // item without a title gives an empty string, not a missing entry.
            const QString debut = nom + QStringLiteral(" -> ");
            for (const QString &texte : host.panels[0])
                if (texte.startsWith(debut))
                    titres.append(texte.mid(debut.size()));
            return titres;
        }
        // An empty answer means that the last run did not list this feed among its failures;
        // otherwise it is the reason of the first failure under that name.
        QString raison(const QString &nom) const {
            for (const FeedFailure &echec : nonObtenus)
                if (echec.nom == nom)
                    return echec.raison;
            return QString();
        }
    };

private slots:
    // Runs once before the tests, so that whatever is formatted through the default QLocale does
    // not vary with the machine's own settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }

    // "rang" counts entries from 0. Expected titles and descriptions are HTML: a title that is
    // plain text in the feed appears escaped here, "&" as "&amp;", whereas the feed's own title in
    // documents_data() stays plain text.
    void items_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("rang");
        QTest::addColumn<QString>("titre");
        QTest::addColumn<QString>("lien");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("enclosure");
        QTest::addColumn<QString>("identifiant");

        // Atom 1.0: text constructs, xml:base on the entry or the feed, the first alternate link.
        QTest::newRow("Atom html title, content over summary, entry's xml:base")
            << "atom10.xml" << 0 << "Gras &amp; co"
            << "https://ailleurs.exemple/dossier/notes/1"
            << "<p>Bonjour <em>monde</em></p>"
            << "https://ailleurs.exemple/dossier/son.mp3"
            << "urn:note:1";
        QTest::newRow("Atom xhtml title, text summary, feed's xml:base")
            << "atom10.xml" << 1 << "Un titre XHTML"
            << "https://carnet.exemple/deux"
            << "a &lt; b &amp; c"
            << ""
            << "urn:note:2";
        // The entry has a link but an empty identifier is expected: the reader must not make one
        // up from the link.
        QTest::newRow("Atom text title, xhtml content") << "atom10.xml" << 2 << "Texte &lt;pas une balise&gt;"
                                                        << "https://carnet.exemple/blog/trois.html"
                                                        << "<p>Un <a href=\"x.html\">lien</a></p>"
                                                        << ""
                                                        << "";
        QTest::newRow("Atom content elsewhere: the summary") << "atom10.xml" << 3 << ""
                                                             << ""
                                                             << "Contenu ailleurs"
                                                             << ""
                                                             << "";
        // Atom 0.3's modes.
        QTest::newRow("Atom 0.3 escaped") << "atom03.xml" << 0 << "Échappé"
                                          << "http://ancien.exemple/1"
                                          << "<p>HTML <b>échappé</b></p>"
                                          << ""
                                          << "tag:ancien.exemple,2005:1";
        // Two steps are checked at once: the base64 is decoded, then the result, being text and
        // not markup, is escaped. "A <b> b" therefore comes out as "A &lt;b&gt; b" and no bold tag
        // reaches the page.
        QTest::newRow("Atom 0.3 base64 text") << "atom03.xml" << 1 << "En base64"
                                              << "http://ancien.exemple/2"
                                              << "A &lt;b&gt; b"
                                              << ""
                                              << "";
        QTest::newRow("Atom 0.3 inline xml") << "atom03.xml" << 2 << "En XML"
                                             << "http://ancien.exemple/3"
                                             << "<p>XML <i>en ligne</i></p>"
                                             << ""
                                             << "";
        // JSON Feed.
        QTest::newRow("JSON url, content_html, first attachment") << "jsonfeed11.json" << 0 << "Premier"
                                                                  << "https://json.exemple/1"
                                                                  << "<p>Du <b>HTML</b></p>"
                                                                  << "https://json.exemple/1.mp3"
                                                                  << "1";
        // content_text is text, so "a <b> b & c" must come out escaped, unlike the content_html of
        // the row before. The number 2 given as id becomes the string "2", the form in which
        // identifiers are compared.
        QTest::newRow("JSON external_url, content_text as text, numeric id") << "jsonfeed11.json" << 1 << ""
                                                                             << "https://ailleurs.exemple/2"
                                                                             << "a &lt;b&gt; b &amp; c"
                                                                             << ""
                                                                             << "2";
        // Missing members give empty strings and do not make the reader drop the item, which keeps
        // its place and its identifier.
        QTest::newRow("JSON title alone") << "jsonfeed11.json" << 2 << "Sans rien"
                                          << ""
                                          << ""
                                          << ""
                                          << "3";
        QTest::newRow("JSON Feed 1.0") << "jsonfeed10.json" << 0 << "Seul"
                                       << "https://json.exemple/a"
                                       << "<p>un</p>"
                                       << ""
                                       << "a";
        // RSS: content:encoded stands in only for a missing description.
        QTest::newRow("RSS content:encoded without description")
            << "rss-content-encoded.xml" << 0 << "Sans description"
            << ""
            << "<p>Le contenu <b>complet</b></p>"
            << ""
            << "id-1";
        QTest::newRow("RSS description kept over content:encoded")
            << "rss-content-encoded.xml" << 1 << "Avec description"
            << ""
            << "Le résumé"
            << ""
            << "";
    }

    void items() {
        QFETCH(QString, document);
        QFETCH(int, rang);

        const auto doc = charger(fixture("feeds/" + document));
        // The address stands for where the document was fetched from, although it was loaded from
        // a file, so relative links without an xml:base resolve against a known site.
        const FeedReader lecteur(*doc, QUrl("https://carnet.exemple/atom.xml"));
        // Checked before item() is called, so that a fixture with too few entries fails here and
        // not on a rank out of range.
        QVERIFY(rang < lecteur.nombreItems());
        const FeedItem item = lecteur.item(rang);
        QTEST(item.sTitre, "titre");
        QTEST(item.lien, "lien");
        QTEST(item.sDescription, "description");
        QTEST(item.enclosure, "enclosure");
        QTEST(item.identifiant, "identifiant");
    }

    // "tolere" tells whether the document had to be read leniently. "raison" is a part of the
    // expected message, and is empty exactly for the rows where a feed is found; the rows with the
    // format Aucun all give one. "titres" lists every item in order, untitled ones as empty
    // strings.
    void documents_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("titre");
        QTest::addColumn<QStringList>("titres");
        QTest::addColumn<bool>("tolere");
        QTest::addColumn<QString>("raison");

        const int rss = int(FeedReader::Format::Rss);
        const int atom = int(FeedReader::Format::Atom);
        const int json = int(FeedReader::Format::Json);
        const int aucun = int(FeedReader::Format::Aucun);
        const QStringList unDeux{"Un", "Deux"};
        QTest::newRow("Atom 1.0") << "feeds/atom10.xml" << atom << "Le carnet & ses notes"
                                  << QStringList{"Gras &amp; co", "Un titre XHTML",
                                                 "Texte &lt;pas une balise&gt;", ""}
                                  << false << "";
        QTest::newRow("Atom 0.3") << "feeds/atom03.xml" << atom << "Ancien <Atom>"
                                  << QStringList{"Échappé", "En base64", "En XML"} << false << "";
        QTest::newRow("JSON Feed 1.1") << "feeds/jsonfeed11.json" << json << "Carnet <JSON>"
                                       << QStringList{"Premier", "", "Sans rien"} << false << "";
        QTest::newRow("JSON Feed 1.0")
            << "feeds/jsonfeed10.json" << json << "Version 1" << QStringList{"Seul"} << false << "";
        QTest::newRow("RSS") << "feeds/rss-content-encoded.xml" << rss << "Contenu encodé"
                             << QStringList{"Sans description", "Avec description"} << false << "";
        // Each fault that the lenient reading copes with.
        QTest::newRow("Windows-1252 bytes in UTF-8") << "feeds/lenient-cp1252.xml" << rss << "Flux"
                                                     << QStringList{"Café “crème”", "Deux"} << true << "";
        QTest::newRow("Latin-1 without a declared encoding")
            << "feeds/lenient-latin1.xml" << rss << "Flux" << QStringList{"Été à Paris", "Deux"} << true
            << "";
        // Bytes 0x93 and 0x94 are curly quotes in Windows-1252 but control characters in Latin-1.
        // The title expected here can only come out if a declared Latin-1 is read as Windows-1252.
        QTest::newRow("Windows-1252 bytes in declared Latin-1")
            << "feeds/lenient-declared-latin1.xml" << rss << "Flux" << QStringList{"“Été”\u00A0", "Deux"}
            << true << "";
        // Known HTML entities become their characters, while the unknown "&bogus;" and the bare
        // "&" of "R&D" stay as they were written instead of being dropped or ending the document.
        QTest::newRow("HTML entities") << "feeds/lenient-entities.xml" << rss << "Flux"
                                       << QStringList{"Café\u00A0crème… © &bogus; R&D", "Deux"} << true << "";
        // What XML forbids is expected to vanish without a replacement character, leaving the
        // letters on either side joined.
        QTest::newRow("forbidden characters and references")
            << "feeds/lenient-forbidden.xml" << rss << "Flux" << QStringList{"ABCDEFA", "Deux"} << true << "";
        QTest::newRow("blank lines before the declaration")
            << "feeds/lenient-blank.xml" << rss << "Flux" << unDeux << true << "";
        QTest::newRow("byte-order mark and blanks before the declaration")
            << "feeds/lenient-bom-blank.xml" << rss << "Flux" << unDeux << true << "";
        QTest::newRow("content after the root")
            << "feeds/lenient-after-root.xml" << rss << "Flux" << unDeux << true << "";
        QTest::newRow("cut short: the complete items")
            << "feeds/lenient-cut.xml" << rss << "Flux" << unDeux << true << "";
        QTest::newRow("Atom not well-formed") << "feeds/lenient-atom.xml" << atom << "Atom mal formé"
                                              << QStringList{"Un\u00A0", "Deux"} << true << "";
        // Documents that hold no feed.
        QTest::newRow("cut before the first item") << "feeds/lenient-cut-before-items.xml" << aucun << ""
                                                   << QStringList() << true << "aucun élément complet";
        // The page is readable, thanks to the lenient reading, so the refusal comes from its root
        // element and the message names it.
        QTest::newRow("HTML page") << "feeds/page-no-feed.html" << aucun << "" << QStringList() << true
                                   << "n'est pas un flux (élément racine « html »)";
        // Lenient reading is for XML: a faulty JSON document is refused outright, hence false in
        // that column.
        QTest::newRow("broken JSON") << "feeds/broken.json" << aucun << "" << QStringList() << false
                                     << "document JSON illisible";
        QTest::newRow("JSON without version") << "feeds/notjsonfeed.json" << aucun << "" << QStringList()
                                              << false << "n'est pas un flux JSON Feed";
        QTest::newRow("text") << "xml/notxml.txt" << aucun << "" << QStringList() << false << "ligne 1";
    }

    void documents() {
        QFETCH(QString, document);
        QFETCH(int, format);
        QFETCH(QStringList, titres);
        QFETCH(bool, tolere);
        QFETCH(QString, raison);

        const auto doc = charger(fixture(document));
        // The leniency is a property of the loaded document, so it is checked before any reader is
        // built on it.
        QCOMPARE(doc->readLeniently(), tolere);
        const FeedReader lecteur(*doc, QUrl("https://carnet.exemple/"));
        QCOMPARE(int(lecteur.format()), format);
        QTEST(lecteur.titre(), "titre");
        QStringList lus;
        for (const FeedItem &item : lecteur.items())
            lus.append(item.sTitre);
        // Comparing the whole list catches a lost, doubled or reordered item, not just a wrong
        // title.
        QCOMPARE(lus, titres);
        QVERIFY2(lecteur.raison().contains(raison), qPrintable(lecteur.raison()));
        // Needed beside the line above: any string contains the empty one, so for rows without an
        // expected reason that check passes whatever the reader says. This one makes sure a reason
        // is given if and only if one is expected.
        QCOMPARE(lecteur.raison().isEmpty(), raison.isEmpty());
        // What stands for the document in change detection: its bytes as served unless it was well-formed.
        if (format == int(FeedReader::Format::Aucun))
            QVERIFY(lecteur.contenu().isEmpty());
        else if (tolere || format == int(FeedReader::Format::Json))
            QCOMPARE(lecteur.contenu(), ::contenu(fixture(document), "<absent>"));
        else
            QCOMPARE(lecteur.contenu(), doc->xmlUtf8());
    }

    void lenientForbiddenDescription() {
        const auto doc = charger(fixture("feeds/lenient-forbidden.xml"));
        // The same fixture as in documents(), looked at through the description: forbidden
        // characters have to go from the item's text as they do from its title.
        QCOMPARE(FeedReader(*doc, QUrl()).item(0).sDescription, QStringLiteral("xy"));
    }

    // An empty "flux" means that no feed address may be returned.
    void discovery_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("adresse");
        QTest::addColumn<QString>("flux");

        QTest::newRow("relative") << "page-relative.html"
                                  << "http://site.exemple/blog/index.html"
                                  << "http://site.exemple/blog/flux.xml";
        QTest::newRow("absolute") << "page-absolute.html"
                                  << "http://site.exemple/"
                                  << "https://autre.exemple/flux.atom";
        // The page's <base> wins over the address it came from: the page is at site.exemple/x/ and
        // the feed is found under base.exemple/a/.
        QTest::newRow("../ against <base>") << "page-parent.html"
                                            << "http://site.exemple/x/"
                                            << "https://base.exemple/a/flux.json";
        QTest::newRow("no feed named") << "page-no-feed.html"
                                       << "http://site.exemple/"
                                       << "";
        // A page fetched over HTTP must not lead the program to a file on the user's disk, so such
        // a link counts as no feed at all.
        QTest::newRow("a web page naming a local file") << "page-local.html"
                                                        << "http://site.exemple/"
                                                        << "";
        QTest::newRow("a feed is no page") << "atom10.xml"
                                           << "http://site.exemple/"
                                           << "";
    }

    void discovery() {
        QFETCH(QString, page);
        QFETCH(QString, adresse);

        const auto doc = charger(fixture("feeds/" + page));
        // The page is loaded from a fixture but its address is passed separately, so links resolve
        // against the site and not against the fixture's path.
        QTEST(fluxDeLaPage(*doc, adresse), "flux");
    }

    // The feed a page names is looked for in the page's tree as libxml2 builds it: its head only, the root's
    // subtree only, the page's own charset.
    void discoveryInTheTree_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("flux");
        const QByteArray lien = "<link rel=alternate type=application/rss+xml href=f.xml>";
        QTest::newRow("after the root's end tag, still the root's")
            << "<html><head></head></html>" + lien << "http://site.exemple/f.xml";
        // Paired with the row before: the markup is the same apart from the document type, yet the
        // link now becomes a sibling of the root and is outside the subtree searched.
        QTest::newRow("after the root, a document type first: beside it")
            << "<!DOCTYPE html><html><head></head></html>" + lien << "";
        QTest::newRow("after the root, a comment first: beside it")
            << "<!-- c --><html><head></head></html>" + lien << "";
        QTest::newRow("a comment inside the root changes nothing")
            << "<html><head><!-- c --></head></html>" + lien << "http://site.exemple/f.xml";
        QTest::newRow("in the body") << "<html><body>" + lien + "</body></html>"
                                     << "";
        QTest::newRow("after an implied body") << "<p>x</p>" + lien << "";
        // Four rules in one page: /a/ is used and /b/ ignored, "alternate" may stand among other
        // words, case does not matter in rel and type, and the blanks around f.atom are removed
        // before it is resolved.
        QTest::newRow("first base, values trimmed, names in any case")
            << QByteArray("<base href=/a/><base href=/b/><link rel='Alternate feed' "
                          "type=APPLICATION/ATOM+XML href=' f.atom '>")
            << "http://site.exemple/a/f.atom";
        // C3 A9 is "é" in UTF-8. In these literals the dot ends the hexadecimal escape; a
        // following letter from a to f would be taken as part of it.
        QTest::newRow("UTF-8 without a charset named")
            << QByteArray("<link rel=alternate type=application/rss+xml href=flux-\xc3\xa9.xml>")
            << QStringLiteral("http://site.exemple/flux-é.xml");
        // Here "é" is the single byte E9, which is not valid UTF-8 by itself, so the expected
        // address depends on the charset in the meta element being honoured.
        QTest::newRow("the charset the page names")
            << QByteArray("<meta charset=iso-8859-1><link rel=alternate type=application/rss+xml "
                          "href=flux-\xe9.xml>")
            << QStringLiteral("http://site.exemple/flux-é.xml");
    }

    void discoveryInTheTree() {
        QFETCH(QByteArray, page);
        // Goes straight to the search on raw bytes, without an XmlDocument, so the decoding and
        // the tree are those of this function alone.
        QTEST(htmlreading::feedLink(page, QUrl("http://site.exemple/")), "flux");
    }

    // "&Ajouter un RSS" over a site's address, a JSON Feed and a feed without a name.
    void addFeed() {
        TestHttpServer server;
        server.setReply("/blog/",
                        reponse(::contenu(fixture("feeds/page-relative.html"), "<absent>"), "text/html"));
        server.setReply("/blog/flux.xml", reponse(::contenu(fixture("feeds/atom10.xml"), "<absent>")));
        server.setReply("/flux.json", reponse(::contenu(fixture("feeds/jsonfeed11.json"), "<absent>"),
                                              "application/feed+json"));
        // A feed whose channel has no title, for the check on the stored name below.
        server.setReply("/sansnom", reponse("<rss><channel><item><title>x</title></item></channel></rss>"));
        Dossier d;
        TestDialogs dialogues;
        const QString page = server.url("/blog/").toString();
        const QString flux = server.url("/blog/flux.xml").toString();
        // One address for each of the three calls that follow, in this order: the page, the JSON
        // Feed, the feed without a name.
        dialogues.answers = {page, server.url("/flux.json").toString(), server.url("/sansnom").toString()};
        QVERIFY(ajouterFlux(d.catalogue, dialogues, d.host));
        QVERIFY(ajouterFlux(d.catalogue, dialogues, d.host));
        QVERIFY(ajouterFlux(d.catalogue, dialogues, d.host));
        QVERIFY(dialogues.messages.isEmpty());
        // Compared whole after all three additions, so it also shows that the two addresses which
        // were feeds already left no line of this kind.
        QCOMPARE(d.host.panel(1), QStringLiteral("Flux trouvé dans la page : ") + flux);

        QHash<QString, QString> noms;
        for (const FeedRecord &row : d.catalogue.lireFlux())
            noms.insert(row.URL_RSS, row.NOM_RSS);
        QCOMPARE(noms.value(flux), QStringLiteral("Le carnet & ses notes"));
        // The row carries the address of the feed found, so later runs fetch the feed directly;
        // the page typed by the user is not registered.
        QVERIFY(!noms.contains(page));
        QCOMPARE(noms.value(server.url("/flux.json").toString()), QStringLiteral("Carnet <JSON>"));

        // A name the document does not give is stored as text, not NULL.
        QSqlDatabase base = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("verif"));
        // A second connection, under its own name, to the catalogue's file: the test has to see
        // the column as SQLite stores it.
        base.setDatabaseName(QDir(d.dir.path()).filePath("rss.mdb"));
        QVERIFY(base.open());
        {
            // The query lives in an inner block so that it is gone before the connection is closed
            // and removed.
            QSqlQuery query(base);
            // typeof() is asked for because toString() gives an empty string for NULL and for
            // empty text alike; only "text" against "null" tells them apart.
            QVERIFY(query.exec(QStringLiteral("SELECT typeof(NOM_RSS), NOM_RSS FROM RSS WHERE URL_RSS = '%1'")
                                   .arg(server.url("/sansnom").toString())));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toString(), QStringLiteral("text"));
            QCOMPARE(query.value(1).toString(), QString());
        }
        base.close();
        // The handle must let go of the connection before removeDatabase(), or Qt warns that it is
        // still in use.
        base = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("verif"));
    }

    // The add's waits end on Timer1 while a document whose bytes have all come is still parsed on the
    // thread pool: the document is read all the same. The parse is held behind a task that occupies the pool
    // until the wait's time is up.
    void addWaitsForTheParse_data() {
        QTest::addColumn<QString>("chemin");
        // The number of the reply whose parse is held back. A feed's address needs one request. A
        // page needs two, and its own parse has to go through freely, since the feed's address is
        // learnt from it.
        QTest::addColumn<int>("reponseRetenue");
        QTest::newRow("the feed") << QStringLiteral("/blog/flux.xml") << 1;
        QTest::newRow("the feed a page names") << QStringLiteral("/blog/") << 2;
    }

    void addWaitsForTheParse() {
        QFETCH(QString, chemin);
        QFETCH(int, reponseRetenue);
        TestHttpServer server;
        server.setReply("/blog/",
                        reponse(::contenu(fixture("feeds/page-relative.html"), "<absent>"), "text/html"));
        server.setReply("/blog/flux.xml", reponse(::contenu(fixture("feeds/atom10.xml"), "<absent>")));
        Dossier d;
        TestDialogs dialogues;
        dialogues.answers = {server.url(chemin).toString()};

        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        // With a single thread, one blocked task is enough to hold every parse queued after it.
        // The former limit is kept to be restored, as the pool is shared by the whole process.
        pool->setMaxThreadCount(1);
        // Starts with no permits, so acquire() blocks the pool's thread until a release().
        QSemaphore occupe;
        bool retenue = false;
        // Released however the test ends, so that the pool never stays held.
        const auto liberer = qScopeGuard([&] {
            // Releases only if the task is still held, which is the case when the addition fails
            // before the timer branch below has run. This must precede waitForDone(), which would
            // otherwise wait forever. That wait in turn keeps the semaphore alive for as long as
            // the task refers to it.
            if (retenue)
                occupe.release();
            pool->waitForDone();
            pool->setMaxThreadCount(threads);
        });
        QNetworkAccessManager network;
        int reponses = 0;
        // Taken before the document queues its parse behind it, in the same signal.
        connect(&network, &QNetworkAccessManager::finished, this, [&] {
            if (++reponses == reponseRetenue) {
                retenue = true;
                pool->start([&occupe] { occupe.acquire(); });
            }
        });
        // Plays the end of the wait at the worst moment: the reply has come, its parse is stuck
        // behind the held task, and Timer1 is running. The timer is stopped first, and only then
        // may the parse go on.
        d.host.onEvents = [&] {
            if (retenue && d.host.timer1Actif()) {
                d.host.timer1.stop(); // the wait's time is up
                // Cleared before the release, so that neither a later pass through here nor the
                // scope guard releases a second time.
                retenue = false;
                occupe.release();
            }
        };
        // The addition uses the test's own network manager, without which the replies could not be
        // counted or the pool held at the right one.
        QVERIFY(ajouterFlux(d.catalogue, dialogues, d.host, &network));
        QVERIFY(dialogues.messages.isEmpty());
        // The exact count shows that the document was not requested again once the time was up.
        QCOMPARE(reponses, reponseRetenue);
        const QList<FeedRecord> lignes = d.catalogue.lireFlux();
        QCOMPARE(lignes.size(), 1);
        QCOMPARE(lignes[0].URL_RSS, server.url("/blog/flux.xml").toString());
        QCOMPARE(lignes[0].NOM_RSS, QStringLiteral("Le carnet & ses notes"));
    }

    // An OPML import whose outline gives a site's page without a name: the row is the feed the page names,
    // named from the feed, once.
    void importFromAPage() {
        TestHttpServer server;
        server.setReply("/blog/",
                        reponse(::contenu(fixture("feeds/page-relative.html"), "<absent>"), "text/html"));
        // A JSON Feed under an .xml name and announced as application/xml. The name "Version 1"
        // expected below can only be read if the content decides the format.
        server.setReply("/blog/flux.xml", reponse(::contenu(fixture("feeds/jsonfeed10.json"), "<absent>")));
        server.setReply("/nue/",
                        reponse(::contenu(fixture("feeds/page-no-feed.html"), "<absent>"), "text/html"));
        const QString page = server.url("/blog/").toString();
        const QString flux = server.url("/blog/flux.xml").toString();
        const QString nue = server.url("/nue/").toString();
        Dossier d;
        OpmlReading lecture;
        lecture.fichier = QStringLiteral("liste.opml");
        // Three outlines without names: the page, a page that names no feed, and the first page
        // again under another address. The last leads to a feed already added, so recognising it
        // takes the feed's address and not the outline's.
        lecture.outlines = {{QString(), page}, {QString(), nue}, {QString(), page + "?bis"}};
        server.setReply("/blog/?bis",
                        reponse(::contenu(fixture("feeds/page-relative.html"), "<absent>"), "text/html"));
        // The import is handed its way of reading titles as a function; here it fetches them
        // through the test's host.
        const OpmlImport import = importerOpml(d.catalogue, lecture, [&d](const QStringList &adresses) {
            return lireTitresDesFlux(d.host, adresses);
        });
        QVERIFY(import.ecrit);
        // Lines are expected in the order of the outlines. value() gives an empty string when a
        // line is missing, so a short report fails the comparison instead of reading past the
        // list.
        QCOMPARE(import.lignes.value(0),
                 QStringLiteral("Flux trouvé dans la page : %1 ; ajouté : Version 1 (%2)").arg(flux, page));
        QVERIFY2(import.lignes.value(1).contains(nue), qPrintable(import.lignes.value(1)));
        QVERIFY2(import.lignes.value(2).startsWith("Déjà dans le catalogue"),
                 qPrintable(import.lignes.value(2)));
        QHash<QString, QString> noms;
        for (const FeedRecord &row : d.catalogue.lireFlux())
            noms.insert(row.URL_RSS, row.NOM_RSS);
        // Two rows for three outlines. The page without a feed is kept all the same, with its own
        // address standing in as its name.
        QCOMPARE(noms, (QHash<QString, QString>{{flux, "Version 1"}, {nue, nue}}));
    }

    // Atom and JSON Feed go through the run as RSS does: index lines, the active-content filter, change
    // detection; a document read leniently says so in quillet.sync.
    void runReadsEveryFormat() {
        TestHttpServer server;
        server.setReply("/atom", reponse("<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title><entry>"
                                         "<title>Un</title><content type=\"html\">&lt;p onclick=\"x()\"&gt;"
                                         "ok&lt;script&gt;alert(1)&lt;/script&gt;&lt;/p&gt;</content></entry>"
                                         "<entry><title>Deux</title><content type=\"xhtml\"><div xmlns="
                                         "\"http://www.w3.org/1999/xhtml\"><a href=\"javascript:alert(2)\">"
                                         "lien</a></div></content></entry></feed>"));
        // One item of markup and one of text. The first must lose its onerror attribute; the
        // second must keep its words but appear escaped, so "alert(4)" may remain on the page as
        // harmless-looking text and is left out of the list checked further down.
        const QByteArray jsonFeed = R"({"version": "https://jsonfeed.org/version/1.1", "items": [)"
                                    R"({"title": "J", "content_html": "<img src=x onerror=alert(3)>"},)"
                                    R"({"title": "T", "content_text": "<script>alert(4)</script>"}]})";
        server.setReply("/json", reponse(jsonFeed, "application/json"));
        server.setReply("/tolere", reponse(::contenu(fixture("feeds/lenient-entities.xml"), "<absent>")));
        Dossier d;
        d.ajouter("Atom", server.url("/atom").toString());
        d.ajouter("Json", server.url("/json").toString());
        d.ajouter("Tolere", server.url("/tolere").toString());
        // The category's information messages have to be on before the run, as the message
        // announced next makes the test fail if it does not arrive.
        QLoggingCategory::setFilterRules(QStringLiteral("quillet.sync.info=true"));
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("^Flux « Tolere » lu malgré ses défauts, comme le lisent les "
                                                "lecteurs de flux : Erreur d'analyse à la ligne 3"));
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        // Back to the default rules, so that the second run and the later tests are not affected.
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(d.nonObtenus.isEmpty());

        const QByteArray atom = d.index("Atom");
        // The handler and the script are gone while the paragraph around them survives: the filter
        // removes the active parts and not the whole content.
        QVERIFY2(atom.contains("<hr />Un\"<br /><p>ok</p>") && atom.contains("<hr />Deux\""),
                 atom.constData());
        const QByteArray json = d.index("Json");
        QVERIFY2(json.contains("<hr />J\"") && json.contains("<hr />T\"<br />&lt;script&gt;"),
                 json.constData());
        // "<script" is searched with its raw angle bracket, so the escaped "&lt;script&gt;" of the
        // JSON item does not trip the check.
        for (const char *actif : {"alert(1)", "onclick", "javascript:", "onerror", "<script"})
            QVERIFY2(!atom.contains(actif) && !json.contains(actif), actif);
        QCOMPARE(d.titres("Tolere"), QStringList({"Café\u00A0crème… © &bogus; R&D", "Deux"}));
        // Stored as served: the next run finds every feed unchanged.
        QCOMPARE(d.contenu(server.url("/json").toString()), jsonFeed);
        QCOMPARE(d.contenu(server.url("/tolere").toString()),
                 ::contenu(fixture("feeds/lenient-entities.xml"), "<absent>"));
        // titres() reads the panel, which still holds the first run's lines; emptied, it shows
        // what the second run writes.
        d.host.panels = {};
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        // An unchanged feed writes no item lines. A stored document differing from the served one
        // by a byte would make the feed look new again.
        QVERIFY(d.titres("Atom").isEmpty() && d.titres("Json").isEmpty() && d.titres("Tolere").isEmpty());
    }

    // A broken, a huge or a deeply nested JSON document keeps its feed as it is, with why in the report.
    void unreadableJson_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("raison");

        QTest::newRow("broken") << ::contenu(fixture("feeds/broken.json"), "<absent>")
                                << "document JSON illisible";
        // The brackets are balanced, so the document is proper JSON and its depth alone is what
        // makes it unreadable.
        QTest::newRow("100,000 deep")
            << "{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": " + QByteArray(100000, '[') +
                   QByteArray(100000, ']') + "}"
            << "document JSON illisible";
        QByteArray grand = "{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": [";
        // Spaces between tokens are allowed, so this too is valid JSON with an empty list of
        // items. Its 104,857,600 bytes exceed 64 Mo, 67,108,864 bytes, and the size alone has to
        // be the reason reported.
        grand += QByteArray(100 * 1024 * 1024, ' ') + "]}";
        QTest::newRow("100 MB") << grand << "64 Mo";
    }

    void unreadableJson() {
        QFETCH(QByteArray, document);
        QFETCH(QString, raison);

        TestHttpServer server;
        server.setReply("/json", reponse(document, "application/feed+json"));
        Dossier d;
        d.ajouter("Json", server.url("/json").toString());
        // A feed that cannot be read does not spoil the run: it ends normally, and the trouble
        // shows in the list of failures.
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);
        QCOMPARE(d.nonObtenus.size(), 1);
        QVERIFY2(d.raison("Json").contains(raison), qPrintable(d.raison("Json")));
        // Empty and not "<absent>": the row is still there and the refused document was not stored
        // in it.
        QCOMPARE(d.contenu(server.url("/json").toString()), QByteArray());
    }

    // Every well-formed RSS document gives the site it gave before, byte for byte, in text and HTML modes;
    // every other document of the real corpus that holds entries gives one item line for each.
    void siteAsBefore_data() {
        QTest::addColumn<QString>("corpus");
        QTest::addColumn<QString>("dossier");
        QTest::addColumn<int>("html");
        // Each corpus is run in both modes, 0 for text and 1 for HTML; the same number later picks
        // the digest to compare with.
        for (int html : {0, 1}) {
            const char *mode = html ? "HTML" : "text";
            QTest::addRow("own fixtures, %s", mode) << "site" << fixture("site") << html;
            QTest::addRow("real feeds, %s", mode) << "realfeeds" << kRealFeeds << html;
        }
    }

    void siteAsBefore() {
        QFETCH(QString, corpus);
        QFETCH(QString, dossier);
        QFETCH(int, html);
        // The row is skipped and not failed, as the captured feeds are not present on every
        // machine.
        if (!QFileInfo::exists(dossier))
            QSKIP(kNoRealFeeds);

        // What one file must yield, as digests: the index page in text mode at [0] and in HTML
        // mode at [1], then the stored document, which is the same for both modes.
        struct Attendu {
            QByteArray index[2];
            QByteArray contenu;
        };
        QHash<QString, Attendu> attendus;
        for (const QByteArray &ligne : ::contenu(fixture("site-golden.txt"), "<absent>").split('\n')) {
            // A line reads: corpus, file, text digest, HTML digest, document digest. Lines without
            // exactly five fields, such as the empty one after the last line break, are passed
            // over, so a file name here must not contain a space.
            const QList<QByteArray> champs = ligne.split(' ');
            if (champs.size() == 5 && champs[0] == corpus.toUtf8())
                attendus.insert(QString::fromUtf8(champs[1]), {{champs[2], champs[3]}, champs[4]});
        }
        // Without this, a golden file that is missing or has no line for the corpus would let the
        // test go on comparing nothing.
        QVERIFY(!attendus.isEmpty());

        const QDir dir(dossier);
        TestHttpServer server;
        server.setHandler([&dir](const TestHttpServer::Request &request) {
            // The path without its leading slash is the file's name in the corpus, so each file is
            // read when requested. The folder object is declared before the server and outlives
            // the handler that refers to it.
            return reponse(::contenu(dir.filePath(QString::fromUtf8(request.path.mid(1))), "<absent>"));
        });
        const QStringList fichiers = dir.entryList({"*.xml", "*.rss", "*.atom"}, QDir::Files, QDir::Name);
        Dossier d;
        for (const QString &fichier : fichiers)
            d.ajouter(nomDeFichier(fichier), server.url('/' + fichier).toString(), html);
        // Feeds that fail are expected in a corpus, so only the run's own ending is checked here;
        // each file is judged below.
        QCOMPARE(d.lancer(), Synchroniser::Fin::Normale);

        int memes = 0;
        for (const QString &fichier : fichiers) {
            const QString nom = nomDeFichier(fichier);
            const QByteArray octets = ::contenu(dir.filePath(fichier), "<absent>");
            // Three cases: a file with stored digests must match them; another file with entries
            // must give one line for each; one without entries must be reported with a reason.
            if (const auto attendu = attendus.constFind(fichier); attendu != attendus.cend()) {
                QVERIFY2(sha256(d.index(nom)) == attendu->index[html], qPrintable(fichier));
                QVERIFY2(sha256(d.contenu(server.url('/' + fichier).toString())) == attendu->contenu,
                         qPrintable(fichier));
                ++memes;
            } else if (const int entrees = entreesDans(octets); entrees > 0) {
                // Counting the tags in the raw bytes gives a figure that does not depend on the
                // reader, so an item it loses shows up as a difference.
                const QStringList titres = d.titres(nom);
                QVERIFY2(titres.size() == entrees,
                         qPrintable(QStringLiteral("%1: %2 item lines for %3 entries")
                                        .arg(fichier)
                                        .arg(titres.size())
                                        .arg(entrees)));
                // An entry without a title of its own must still get some text on its line.
                QVERIFY2(!titres.contains(QString()), qPrintable(fichier));
            } else {
                QVERIFY2(!d.raison(nom).isEmpty(), qPrintable(fichier));
            }
        }
        // The loop goes over the files present, so a golden entry whose file has disappeared would
        // go unnoticed without this count.
        QCOMPARE(memes, attendus.size());
    }
};

// Supplies main(). The class is declared with Q_OBJECT in a source file, so its generated moc code
// has to be included after it, under this file's own name.
QTEST_MAIN(TestFeedFormats)
#include "tst_feedformats.moc"
