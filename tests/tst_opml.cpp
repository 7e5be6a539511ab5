/*
 * Checks how feed lists are read from OPML, merged into a catalogue and written back, first by
 * calling the functions and then by running the quillet executable. In the direct tests, lireOpml
 * turns bytes or a file into a reading, importerOpml merges that reading into a catalogue with a
 * callback that supplies missing titles, and ecrireOpml goes the other way. Outlines and catalogue
 * entries are both reduced to the same "name|address" text, so a list from a file compares
 * directly with one from a catalogue. Where quillet imports into a catalogue that the test has
 * opened, the test closes it first and then looks at the result on disk.
 */
#include "catalogue/AddFeed.h"
#include "catalogue/CatalogueStore.h"
#include "catalogue/ImportOpml.h"
#include "catalogue/Opml.h"
#include "console/ChannelTitles.h"
#include "platform/io/XmlDocument.h"
#include "program/ProgramFolder.h"
#include "support/QuilletProgram.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestProgramFolder.h"
#include "support/TestRunHost.h"
#include "sync/ahead/FetchAhead.h"

#include <QBuffer>
#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// QUILLET_FIXTURES has to be defined as a string literal, since it is joined to "/opml/" by the
// compiler. The path is only built, not checked, which lets a test name a file that does not
// exist.
QString fixture(const QString &name) {
    return QStringLiteral(QUILLET_FIXTURES "/opml/") + name;
}

// "name|address" for each feed, in order: what a list of feeds is compared by.
QStringList paires(const QList<OpmlOutline> &outlines) {
    QStringList liste;
    for (const OpmlOutline &outline : outlines)
        liste << outline.nom + u'|' + outline.adresse;
    return liste;
}

// Gives catalogue entries the same form as the outlines above, so that the two kinds of list can
// be compared with each other, as the export into a file does.
QStringList paires(const QList<FeedEntry> &flux) {
    QStringList liste;
    for (const FeedEntry &entree : flux)
        liste << entree.nom + u'|' + entree.adresse;
    return liste;
}

// The bytes are taken by value because QBuffer needs an array it may modify. The second argument
// of lireOpml is the name under which reports and errors mention the list: the tests below expect
// "Import de liste.opml" and "rien n'a été importé de liste.opml".
OpmlReading lireOctets(QByteArray octets) {
    QBuffer tampon(&octets);
    tampon.open(QIODevice::ReadOnly);
    return lireOpml(tampon, QStringLiteral("liste.opml"));
}

// Writes with a fixed UTC instant, so that the date in the head can be compared as text. A failed
// write gives an empty array, which the check on the XML declaration would then catch.
QByteArray exporter(const QList<FeedEntry> &flux) {
    QByteArray octets;
    QBuffer tampon(&octets);
    tampon.open(QIODevice::WriteOnly);
    if (!ecrireOpml(tampon, flux, QDateTime(QDate(2024, 2, 3), QTime(10, 0), QTimeZone::utc())))
        return QByteArray();
    return octets;
}

// The title goes in as it is, without escaping, so it must already be valid inside an XML element.
// The item has a title of its own, "Un", which must not be taken for the name of the feed.
QByteArray rss(const QByteArray &titre) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + titre +
           "</title><item><title>Un</title></item></channel></rss>";
}

// A program folder of its own, its catalogue open.
using Dossier = TestProgramFolder;

// newsboat run on a home of its own, never the user's configuration.
QProcessEnvironment environnementNewsboat(const QString &maison) {
    // The rest of the environment is inherited, so PATH still works. The XDG variables are
    // replaced along with HOME because a value inherited from the user would take precedence over
    // the directories under HOME.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", maison);
    env.insert("XDG_CONFIG_HOME", maison + "/.config");
    env.insert("XDG_DATA_HOME", maison + "/.local/share");
    env.insert("XDG_CACHE_HOME", maison + "/.cache");
    return env;
}

} // namespace

// OPML in and out: the files of other readers, the import that keeps what the catalogue holds, the names read
// from the feeds, the export and its round trip, and both commands of the built executable.
class TestOpml : public QObject {
    Q_OBJECT

    static QString newsboat() { return QStandardPaths::findExecutable(QStringLiteral("newsboat")); }

private slots:
    // Files as other readers write them: folders at any depth flattened, the title else the text, extra
    // attributes and other types ignored, OPML 1.0, a byte-order mark, an ISO-8859-1 declaration.
    void readsTheFilesOfOtherReaders_data() {
        // The second column holds the expected outlines in document order, in the form that paires
        // gives.
        QTest::addColumn<QString>("fichier");
        QTest::addColumn<QStringList>("attendu");
        // The last expected entry has an empty address: the reader keeps an outline that has a
        // name but no xmlUrl, and it is the import that refuses it later with a reason.
        QTest::newRow("nested folders, htmlUrl, atom, extra attributes")
            << "nested.opml"
            << QStringList{"Le Monde en bref|http://exemple.fr/une.xml",
                           "Texte seul|https://sciences.exemple.org/rss?f=1&g=2",
                           "Atome|https://atome.exemple.net/feed.atom",
                           "Sans dossier|http://exemple.fr/seul.xml", "Dossier vide|"};
        QTest::newRow("OPML 1.0") << "opml1.opml"
                                  << QStringList{"Radio d'ici|http://radio.exemple.fr/podcast.xml",
                                                 "Blog|http://blog.exemple.fr/?feed=rss2"};
        // The address is expected with its percent signs as they are in the file: reading does not
        // decode them.
        QTest::newRow("byte-order mark")
            << "bom.opml" << QStringList{"Été — 📻|http://exemple.fr/%C3%A9t%C3%A9.xml"};
        // The é of the address stays a plain letter and is not percent-encoded. Its empty title
        // makes the reader fall back on the text attribute.
        QTest::newRow("ISO-8859-1, empty title")
            << "latin1.opml" << QStringList{"Café crème|http://exemple.fr/café.xml"};
    }
    void readsTheFilesOfOtherReaders() {
        QFETCH(QString, fichier);
        QFETCH(QStringList, attendu);
        // This form of lireOpml opens a path itself; the second argument is again only the name to
        // show.
        const OpmlReading lecture = lireOpml(fixture(fichier), fichier);
        QVERIFY2(lecture.erreur.isEmpty(), qPrintable(lecture.erreur));
        QCOMPARE(paires(lecture.outlines), attendu);
    }

    // A feed already in the catalogue keeps its row whole; the same address twice gives one row; addresses
    // are compared as written; outlines without a usable address are refused, each saying why. Only the new
    // feeds without a name have their title asked for, and a feed whose title cannot be had is named by its
    // address.
    void importKeepsWhatTheCatalogueHolds() {
        // The existing row differs from the defaults of a new feed in each field checked below,
        // for instance 7 items instead of null and RAMENERMP3_RSS at 1 instead of 0. An import
        // that replaced the row, or rewrote part of it, would therefore show.
        Dossier d;
        FeedRecord ligne = ligneRss("Mon nom", "http://a.fr/f", QString("<rss>gardé</rss>"));
        ligne.DEBUT_RSS = QString("début");
        ligne.FIN_RSS = QString("fin");
        ligne.RAMENERMP3_RSS = 1;
        ligne.RAMENERHTML_RSS = 1;
        ligne.NBITEM_RSS = 7;
        d.ecrireLigne(ligne);
        const OpmlReading lecture =
            lireOctets("<opml version='2.0'><body>"
                       "<outline text='Autre nom' xmlUrl='http://a.fr/f'/>"
                       "<outline text='Casse' xmlUrl='http://A.fr/f'/>"
                       "<outline title='  ' text='Nouveau' xmlUrl='https://b.fr/rss'/>"
                       "<outline text='Encore' xmlUrl='https://b.fr/rss'/>"
                       "<outline xmlUrl='http://c.fr/sans-nom'/>"
                       "<outline xmlUrl='http://d.fr/sans-titre'/>"
                       "<outline text='Fichier local' xmlUrl='file:///srv/flux.xml'/>"
                       "<outline text='Lien seul' htmlUrl='http://e.fr/'/>"
                       "<outline text='FTP' xmlUrl='ftp://f.fr/rss'/>"
                       "<outline text='Chemin' xmlUrl='/srv/flux.xml'/>"
                       "<outline text='Vide' xmlUrl='http://'/>"
                       "</body></opml>");
        QVERIFY(lecture.erreur.isEmpty());

        QStringList demandes;
        // The callback stands in for the network. It records what it is asked for and answers for
        // c.fr only; leaving d.fr out of the hash is how a title that could not be had is
        // reported.
        const OpmlImport import = importerOpml(d.catalogue, lecture, [&](const QStringList &adresses) {
            demandes = adresses;
            return QHash<QString, FeedTitle>{{"http://c.fr/sans-nom", {"Titre du flux", {}}}};
        });
        QVERIFY(import.ecrit);
        // Two addresses, in file order. Those already held, repeated or refused are not asked for,
        // and neither are those that the file names.
        QCOMPARE(demandes, QStringList({"http://c.fr/sans-nom", "http://d.fr/sans-titre"}));
        // One line per outline, in file order. The line for the feed already held shows the name
        // from the file, "Autre nom", although the catalogue goes on calling it "Mon nom".
        QCOMPARE(import.lignes,
                 QStringList({"Déjà dans le catalogue, gardé tel quel : Autre nom (http://a.fr/f)",
                              "Ajouté : Casse (http://A.fr/f)", "Ajouté : Nouveau (https://b.fr/rss)",
                              "En double dans le fichier, ajouté une seule fois : Encore (https://b.fr/rss)",
                              "Ajouté : Titre du flux (http://c.fr/sans-nom), nom lu dans le flux",
                              "Ajouté sous son adresse, sans nom dans le fichier ni dans le flux : "
                              "http://d.fr/sans-titre",
                              "Ajouté : Fichier local (file:///srv/flux.xml)",
                              "Refusé, sans adresse (xmlUrl) : Lien seul",
                              "Refusé, adresse ni http, ni https, ni file : FTP (ftp://f.fr/rss)",
                              "Refusé, adresse ni http, ni https, ni file : Chemin (/srv/flux.xml)",
                              "Refusé, adresse non valide : Vide (http://)"}));
        // The four counts add up to the eleven outlines: 5 + 1 + 1 + 4.
        QCOMPARE(import.resume,
                 QStringLiteral("Import de liste.opml : 5 flux ajoutés, 1 déjà dans le catalogue, "
                                "1 en double, 4 refusés."));

        const QList<FeedRecord> rows = d.catalogue.lireFlux();
        // The row that was there plus the five added.
        QCOMPARE(rows.size(), 6);
        // The rows are told apart by address, so the order in which the catalogue returns them
        // does not matter here.
        for (const FeedRecord &row : rows) {
            if (row.URL_RSS == u"http://a.fr/f") {
                QCOMPARE(row.NOM_RSS, QStringLiteral("Mon nom"));
                QCOMPARE(row.CONTENU_RSS.toString(), QStringLiteral("<rss>gardé</rss>"));
                QCOMPARE(row.DEBUT_RSS.toString(), QStringLiteral("début"));
                QCOMPARE(row.FIN_RSS.toString(), QStringLiteral("fin"));
                QCOMPARE(row.RAMENERWEB_RSS, 0);
                QCOMPARE(row.RAMENERMP3_RSS, 1);
                QCOMPARE(row.RAMENERHTML_RSS, 1);
                QCOMPARE(row.NBITEM_RSS.toInt(), 7);
                continue;
            }
            // The defaults of "&Ajouter un RSS".
            QCOMPARE(row.CONTENU_RSS, QVariant(QString()));
            // Both markers are stored as empty strings, whereas the item count further down stays
            // null.
            QCOMPARE(row.DEBUT_RSS, QVariant(QString()));
            QCOMPARE(row.FIN_RSS, QVariant(QString()));
            QCOMPARE(row.RAMENERWEB_RSS, 1);
            QCOMPARE(row.RAMENERMP3_RSS, 0);
            QCOMPARE(row.RAMENERHTML_RSS, 0);
            QVERIFY(row.NBITEM_RSS.isNull());
        }

        // Imported again: everything is there already, nothing changes.
        const OpmlImport encore = importerOpml(
            d.catalogue, lecture, [](const QStringList &) { return QHash<QString, FeedTitle>(); });
        // Seven outlines have a usable address but only six addresses are distinct. The second
        // b.fr is still counted as a repeat within the file and not as already present, hence 6
        // and not 7 below.
        QCOMPARE(encore.ajoutes, 0);
        QCOMPARE(encore.dejaLa, 6);
        QCOMPARE(d.catalogue.lireFlux().size(), 6);
    }

    // All rows of one import in one transaction: a row the catalogue refuses leaves none of the others.
    void anImportTheCatalogueRefusesWritesNothing() {
        // The refused row stands between two good ones. RAISE(ABORT) undoes only the statement
        // that failed and leaves its transaction open, so a row inserted before it disappears only
        // if the import rolls the whole transaction back.
        Dossier d;
        inscrireFlux(d.catalogue, "Là", "http://la.fr/");
        d.executerSql("CREATE TRIGGER refus BEFORE INSERT ON RSS WHEN NEW.URL_RSS = "
                      "'http://refus.fr/' BEGIN SELECT RAISE(ABORT, 'refusé'); END");
        const OpmlReading lecture = lireOctets(
            "<opml><body><outline text='Un' xmlUrl='http://un.fr/'/>"
            "<outline text='Refus' xmlUrl='http://refus.fr/'/><outline text='Deux' xmlUrl='http://deux.fr/'/>"
            "</body></opml>");
        // Each outline has a text, so there is no title to ask for and the callback can be left
        // empty.
        const OpmlImport import = importerOpml(d.catalogue, lecture, {});
        QVERIFY(!import.ecrit);
        QVERIFY2(import.erreur.contains("rien n'a été importé de liste.opml"), qPrintable(import.erreur));
        // No line may announce "Ajouté" for a row that was rolled back, so the report is empty
        // when nothing was written.
        QVERIFY(import.lignes.isEmpty());
        QCOMPARE(paires(d.catalogue.adressesFlux()), QStringList{"Là|http://la.fr/"});
    }

    // The names read from the feeds as the add command reads them, all requested at once within the run's
    // bounds per host, waited for within one Timer1 interval: a feed that cannot be had, that has no channel
    // title or that does not answer in time is left out.
    void namesAreReadFromTheFeeds() {
        // The slow feeds have a server to themselves, so that its count of simultaneous requests
        // covers those feeds alone. The other server gives the varied answers: RSS, Atom, a 404
        // and a request left hanging.
        TestHttpServer server;
        TestHttpServer lent;
        server.setBody("/titre", rss("L'actualité"));
        server.setBody("/atom", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atome</title></feed>");
        TestHttpServer::Reply absent;
        absent.status = 404;
        server.setReply("/absent", absent);
        TestHttpServer::Reply jamais;
        jamais.hang = true;
        server.setReply("/jamais", jamais);
        // Many feeds of one host, each a little slow, so that they overlap.
        QStringList adresses{
            server.url("/titre").toString(), server.url("/atom").toString(), server.url("/absent").toString(),
            server.url("/jamais").toString(),
            QUrl::fromLocalFile(QStringLiteral(QUILLET_FIXTURES "/xml/feed.xml")).toString()};
        // The 404 and the hanging address have no entry here, because a feed without a title is
        // expected to be missing from the result and not present with an empty name. The fixture's
        // name is added further down.
        QHash<QString, QString> attendu{{adresses[0], "L'actualité"}, {adresses[1], "Atome"}};
        // Appending leaves the first five indexes as they are, so adresses[4] is still the local
        // file after the loop. The delay of 50 ms keeps several requests open together, without
        // which the count of requests in flight would prove nothing.
        for (int i = 0; i < 20; ++i) {
            TestHttpServer::Reply reponse;
            reponse.body = rss("Flux " + QByteArray::number(i));
            reponse.delayMs = 50;
            const QByteArray chemin = "/lent/" + QByteArray::number(i);
            lent.setReply(chemin, reponse);
            adresses << lent.url(QString::fromLatin1(chemin)).toString();
            attendu.insert(adresses.last(), QStringLiteral("Flux %1").arg(i));
        }
        // The expected name is read from the fixture with nomDuFlux instead of being written here,
        // so the fixture can change without this test. The check that it is not empty keeps a
        // fixture without a title from going unnoticed.
        XmlDocument local;
        local.load(adresses[4]);
        attendu.insert(adresses[4], nomDuFlux(local));
        QVERIFY(!attendu[adresses[4]].isEmpty());

        TestRunHost host(3000);
        QHash<QString, QString> titres;
        const QHash<QString, FeedTitle> lus = lireTitresDesFlux(host, adresses);
        for (auto it = lus.cbegin(); it != lus.cend(); ++it) {
            const FeedTitle &lu = it.value();
            const QString &adresse = it.key();
            // For an address that serves a feed itself, adresseFlux comes back empty.
            QVERIFY(lu.adresseFlux.isEmpty());
            titres.insert(adresse, lu.titre);
        }
        // The comparison works in both directions: an entry for the 404 or the hanging feed fails
        // the test just as a missing title would.
        QCOMPARE(titres, attendu);
        // The wait was bounded by Timer1, and the timer must not be left running once the titles
        // are returned, even though one request was never answered.
        QVERIFY(!host.timer1Actif());
        // More than one request at a time shows that the feeds are not read one after the other;
        // the upper limit shows that the bound per host still holds.
        QVERIFY2(lent.maxInFlight() > 1 && lent.maxInFlight() <= FetchAhead::kParHote,
                 qPrintable(QString::number(lent.maxInFlight())));
    }

    // Every attribute escaped, characters XML cannot carry left out, the head dated in RFC 822; exported then
    // imported into an empty catalogue, the same names and addresses in the same order.
    void exportEscapesAndRoundTrips() {
        // Each entry has its own difficulty: markup characters and both kinds of quote, a tab and
        // a line break, control characters that XML 1.0 forbids, and a file address. In "\x01 ici"
        // the space ends the hexadecimal escape, so it belongs to the name and remains once the
        // control character is dropped.
        Dossier source;
        const QList<FeedEntry> flux{{"A & B <c> \"d\" 'e'", "http://a.fr/?x=1&y=\"2\"&z=<3>"},
                                    {"Été\tsur\ndeux lignes 📻", "https://b.fr/été"},
                                    {"Contrôle\x01 ici", "http://c.fr/\x02"},
                                    {"Zèbre", "file:///srv/z.xml"}};
        for (const FeedEntry &entree : flux)
            source.catalogue.remplacerFlux(entree.nom, entree.adresse);
        // The catalogue returns its feeds by name and not in the order they were added: "Contrôle"
        // comes second here although it was added third, and "Été" sorts before "Zèbre" despite
        // its accent. This is the order the export has to follow.
        const QList<FeedEntry> catalogue = source.catalogue.adressesFlux();
        const QByteArray opml = exporter(catalogue);
        QVERIFY(opml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

        // The export is parsed with QXmlStreamReader directly, so that a mistake shared by
        // ecrireOpml and lireOpml cannot hide itself.
        QXmlStreamReader lecteur(opml);
        QStringList outlines;
        QString version;
        QString titre;
        QString date;
        // A parse error also makes atEnd() true, so the loop ends quietly on a malformed document.
        // That is why hasError() has to be checked after it.
        while (!lecteur.atEnd()) {
            if (lecteur.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (lecteur.name() == u"opml")
                version = lecteur.attributes().value("version").toString();
            else if (lecteur.name() == u"title")
                titre = lecteur.readElementText();
            else if (lecteur.name() == u"dateCreated")
                date = lecteur.readElementText();
            else if (lecteur.name() == u"outline") {
                // The name is written twice, as text and as title, because readers differ in which
                // of the two they use.
                const QXmlStreamAttributes a = lecteur.attributes();
                QCOMPARE(a.value("type"), u"rss");
                QCOMPARE(a.value("text"), a.value("title"));
                outlines << a.value("title").toString() + u'|' + a.value("xmlUrl").toString();
            }
        }
        QVERIFY2(!lecteur.hasError(), qPrintable(lecteur.errorString()));
        QCOMPARE(version, QStringLiteral("2.0"));
        QCOMPARE(titre, QStringLiteral("Flux de Quillet"));
        QCOMPARE(date, QStringLiteral("Sat, 03 Feb 2024 10:00:00 GMT"));
        // The tab and the line break must come back unchanged. An XML parser turns them into
        // spaces when they stand literally in an attribute, so this holds only if they were
        // written as character references.
        QCOMPARE(
            outlines,
            QStringList({"A & B <c> \"d\" 'e'|http://a.fr/?x=1&y=\"2\"&z=<3>", "Contrôle ici|http://c.fr/",
                         "Été\tsur\ndeux lignes 📻|https://b.fr/été", "Zèbre|file:///srv/z.xml"}));

        // The second half goes through the program's own reader and into an empty catalogue.
        Dossier cible;
        const OpmlReading lecture = lireOctets(opml);
        QVERIFY(lecture.erreur.isEmpty());
        QVERIFY(importerOpml(cible.catalogue, lecture, {}).ecrit);
        QStringList attendu = paires(catalogue);
        // Only this row may differ from the source: its control characters were lost in the
        // export. Its index is 1 because "Contrôle" sorts second.
        attendu[1] = "Contrôle ici|http://c.fr/";
        QCOMPARE(paires(cible.catalogue.adressesFlux()), attendu);
    }

    // The days a feed keeps its past items travel in an attribute of the program's own namespace, declared
    // only when a feed needs it; whatever prefix binds it is read, and a value out of range is ignored.
    void pastItemsTravelInOurNamespace() {
        // Two feeds, so that one can be given a number of days while the other keeps none.
        Dossier source;
        source.catalogue.remplacerFlux("F", "http://f/");
        source.catalogue.remplacerFlux("G", "http://g/");
        QVERIFY(!exporter(source.catalogue.adressesFlux()).contains("urn:x-quillet"));
        // The last value, 45, is the number of days; it is read back below as JOURS_RSS.
        source.catalogue.enregistrerReglages("F", FeedSettings{QString(), QString(), 1, 0, 0, 0, 45});
        const QByteArray opml = exporter(source.catalogue.adressesFlux());
        QVERIFY2(opml.contains("xmlns:quillet=\"urn:x-quillet:opml:1\""), opml.constData());
        // A count of one shows that G, whose value is 0, is written without the attribute.
        QCOMPARE(opml.count("quillet:joursPasses=\"45\""), 1);

        Dossier cible;
        QVERIFY(importerOpml(cible.catalogue, lireOctets(opml), {}).ecrit);
        // value(0) gives a default record when the feed is not found, so a failed import shows as
        // a wrong number here and not as an access outside the list.
        QCOMPARE(cible.catalogue.lireFlux("F").value(0).JOURS_RSS, 45);
        QCOMPARE(cible.catalogue.lireFlux("G").value(0).JOURS_RSS, 0);

        // The attribute is recognised by its namespace and not by its prefix. " 7 " is read as 7
        // once the spaces are dropped; 0, 3651 and "dix" give 0; on e, neither another namespace
        // nor no namespace counts. The last prefix is declared on the enclosing folder and still
        // applies to the outline inside it, whose 3650 is the highest value accepted.
        const OpmlReading lecture = lireOctets(
            "<opml version=\"2.0\" xmlns:q=\"urn:x-quillet:opml:1\" xmlns:x=\"urn:autre\"><body>"
            "<outline xmlUrl=\"http://a/\" q:joursPasses=\" 7 \"/>"
            "<outline xmlUrl=\"http://b/\" q:joursPasses=\"0\"/>"
            "<outline xmlUrl=\"http://c/\" q:joursPasses=\"3651\"/>"
            "<outline xmlUrl=\"http://d/\" q:joursPasses=\"dix\"/>"
            "<outline xmlUrl=\"http://e/\" x:joursPasses=\"9\" joursPasses=\"9\"/>"
            "<outline text=\"dossier\" xmlns:r=\"urn:x-quillet:opml:1\"><outline xmlUrl=\"http://f/\" "
            "r:joursPasses=\"3650\"/></outline></body></opml>");
        QVERIFY(lecture.erreur.isEmpty());
        QList<int> jours;
        for (const OpmlOutline &outline : lecture.outlines)
            jours.append(outline.jours);
        // Six numbers for the six addresses: the folder around the last outline adds no entry of
        // its own.
        QCOMPARE(jours, QList<int>({7, 0, 0, 0, 0, 3650}));
    }

    // quillet --export-opml - | quillet --import-opml /dev/stdin --folder NEW reproduces the list; each
    // command says what it did.
    void thePipeReproducesTheList() {
        // The three entries include an ampersand in a name and in an address, and a file address,
        // so that escaping is also tried across the pipe.
        Dossier source;
        source.catalogue.remplacerFlux("Un", "http://un.fr/");
        source.catalogue.remplacerFlux("Deux & co", "https://deux.fr/?a=1&b=2");
        source.catalogue.remplacerFlux("Trois", "file:///srv/trois.xml");
        source.catalogue.fermer();
        Dossier cible;
        cible.catalogue.fermer();

        QProcess exporte;
        QProcess importe;
        // The link between the two processes must be set before either of them starts. The
        // importer then waits on its standard input until the exporter closes it.
        exporte.setStandardOutputProcess(&importe);
        importe.start(QStringLiteral(QUILLET_BIN "/quillet"),
                      {"--import-opml", "/dev/stdin", "--folder", cible.dir.path()});
        exporte.start(QStringLiteral(QUILLET_BIN "/quillet"),
                      {"--export-opml", "-", "--folder", source.dir.path()});
        // qWaitFor keeps the event loop turning while it waits, so both processes advance and
        // their state is updated; they share one limit of 60 seconds.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return exporte.state() == QProcess::NotRunning && importe.state() == QProcess::NotRunning;
            },
            60000));
        QCOMPARE(exporte.exitCode(), 0);
        // With "-" the standard output carries the OPML itself, so the message goes to standard
        // error. When the export goes to a file, further down, the same kind of message is on
        // standard output.
        QCOMPARE(exporte.readAllStandardError(), QByteArray("3 flux exportés vers la sortie standard.\n"));
        QCOMPARE(importe.exitCode(), 0);
        // Only the end of the output is compared, because the lines for the individual feeds come
        // before the summary. Counts of zero are left out of it: nothing is said of duplicates or
        // refusals.
        QVERIFY(importe.readAllStandardOutput().endsWith("Import de /dev/stdin : 3 flux ajoutés.\n"));

        // A new store is opened on the target folder, so the comparison is with what the other
        // process left on disk.
        CatalogueStore lu;
        lu.ouvrir(cible.dossier());
        source.catalogue.ouvrir(source.dossier());
        QCOMPARE(paires(lu.adressesFlux()), paires(source.catalogue.adressesFlux()));

        // Into a file, written whole.
        const QString fichier = cible.chemin("liste.opml");
        const Sortie sortie = quillet({"--export-opml", fichier, "--folder", source.dir.path()});
        QCOMPARE(sortie.code, 0);
        QCOMPARE(sortie.out, ("3 flux exportés vers " + fichier + ".\n").toUtf8());
        // The file is read back and must give the same list as the pipe did.
        QCOMPARE(paires(lireOpml(fichier, fichier).outlines), paires(source.catalogue.adressesFlux()));
    }

    // A hostile or broken file gives a clear error that names it (and the line, for XML), exit status 2, and
    // leaves the catalogue as it was.
    void hostileAndBrokenFilesLeaveTheCatalogueAsItWas_data() {
        // Each message is a fragment looked for anywhere in the error, so a row states only what
        // distinguishes its case.
        QTest::addColumn<QString>("fichier");
        QTest::addColumn<QString>("message");
        QTest::newRow("internal entity") << "doctype-entity.opml"
                                         << "est refusé : il contient une déclaration de type de document "
                                            "(<!DOCTYPE opml>)";
        QTest::newRow("external entity") << "external-entity.opml"
                                         << "(<!DOCTYPE opml>)";
        // Here the parse itself stops with an error, so the message gives a line number and not
        // the refusal of the document type that the two rows above expect.
        QTest::newRow("entity expansion") << "entity-expansion.opml"
                                          << "n'est pas un fichier OPML. Erreur d'analyse à la ligne 14";
        QTest::newRow("undeclared entity")
            << "undeclared-entity.opml"
            << "Erreur d'analyse à la ligne 4, colonne 22 : entité non déclarée.";
        QTest::newRow("unclosed element") << "broken.opml"
                                          << "Erreur d'analyse à la ligne 8, colonne 1 : document incomplet.";
        QTest::newRow("not XML") << "not-xml.opml"
                                 << "Erreur d'analyse à la ligne 1, colonne 1 : le document ne commence pas";
        QTest::newRow("a feed, not a list") << "not-opml.opml"
                                            << "son élément racine est <rss> et non <opml>.";
        QTest::newRow("no body") << "no-body.opml"
                                 << "il n'a pas d'élément <body>.";
        // No such fixture is meant to exist: this row is about a path that leads nowhere.
        QTest::newRow("missing") << "absent.opml"
                                 << "est introuvable.";
    }
    void hostileAndBrokenFilesLeaveTheCatalogueAsItWas() {
        QFETCH(QString, fichier);
        QFETCH(QString, message);
        // The catalogue is closed before its bytes are read, so that the copy is of a file this
        // test no longer has open. Comparing bytes is stricter than comparing rows: a rewrite with
        // the same content could show too.
        Dossier d;
        d.catalogue.remplacerFlux("Gardé", "http://garde.fr/");
        d.catalogue.fermer();
        const QByteArray avant = contenu(d.chemin("rss.mdb"));
        const Sortie sortie = quillet({"--import-opml", fixture(fichier), "--folder", d.dir.path()});
        QCOMPARE(sortie.code, 2);
        // The error begins with the full path as it was given on the command line, whatever the
        // cause.
        QVERIFY2(sortie.err.startsWith(("ERREUR : Le fichier " + fixture(fichier)).toUtf8()),
                 sortie.err.constData());
        QVERIFY2(sortie.err.contains(message.toUtf8()), sortie.err.constData());
        QVERIFY(sortie.out.isEmpty());
        QCOMPARE(contenu(d.chemin("rss.mdb")), avant);

        // A folder without a catalogue is not given one.
        QTemporaryDir vide;
        // The same failure must come with the same status, and the empty folder must not gain an
        // rss.mdb along the way.
        QCOMPARE(quillet({"--import-opml", fixture(fichier), "--folder", vide.path()}).code, 2);
        QVERIFY(QDir(vide.path()).isEmpty());
    }

    // Only the export line offers "-"; to import from a pipe, /dev/stdin is given as the file, as
    // in the pipe test above.
    void usageNamesBothCommands() {
        const Sortie sortie = quillet({"--help"});
        QCOMPARE(sortie.code, 0);
        QVERIFY(sortie.out.contains("        quillet --import-opml FICHIER [--folder DOSSIER]\n"));
        QVERIFY(sortie.out.contains("        quillet --export-opml FICHIER|- [--folder DOSSIER]\n"));
    }

    // Status 2 stands for a command line that cannot be understood, status 1 for a command that
    // was understood but could not be carried out.
    void commandLineErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // The test adds --folder after these arguments, so this row also shows that an option is
        // not taken for the missing file name.
        QTest::newRow("import without a file")
            << QStringList{"--import-opml"} << 2 << "Argument inconnu ou incomplet";
        QTest::newRow("two commands") << QStringList{"--sync", "--export-opml", "-"} << 2
                                      << "Une seule commande à la fois : --export-opml";
        QTest::newRow("export into a missing folder")
            << QStringList{"--export-opml", "/nulle/part/liste.opml"} << 1
            << "Le fichier /nulle/part/liste.opml n'a pas pu être écrit ; rien n'a été exporté.";
        // DOSSIER is a placeholder, because the temporary folder does not exist yet when the rows
        // are built; the test puts its path in.
        QTest::newRow("export onto a folder")
            << QStringList{"--export-opml", "DOSSIER"} << 1 << "n'a pas pu être écrit";
        // The OPML file is a good one, so the failure can only come from the catalogue.
        QTest::newRow("import into a file that is not a catalogue")
            << QStringList{"--import-opml", fixture("opml1.opml")} << 1 << "n'est pas un catalogue de flux";
        QTest::newRow("export of a file that is not a catalogue")
            << QStringList{"--export-opml", "-"} << 1 << "n'est pas un catalogue de flux";
    }
    void commandLineErrors() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The expected message also decides the setup: the rows that speak of a feed catalogue get
        // an rss.mdb made of plain text, the others an empty folder.
        if (message.contains("catalogue de flux"))
            creerFichier(QDir(dir.path()).filePath("rss.mdb"), "pas une base");
        args.replaceInStrings(QStringLiteral("DOSSIER"), dir.path());
        const Sortie sortie = quillet(args + QStringList{"--folder", dir.path()});
        QCOMPARE(sortie.code, code);
        QVERIFY2(sortie.err.contains(message.toUtf8()), sortie.err.constData());
        // An export that fails must not have begun to write its document on standard output.
        QVERIFY(!sortie.out.contains("<opml"));
    }

    // While another Quillet holds the folder, both commands are refused as --sync is.
    void aHeldFolderIsRefused() {
        // The catalogue is closed and the lock is taken by hand, so the lock file alone is what
        // stands for the other Quillet. It is released when verrou goes out of scope, after both
        // commands have run.
        Dossier d;
        d.catalogue.fermer();
        QLockFile verrou(d.dossier().verrou());
        QVERIFY(verrou.tryLock(0));
        const QByteArray avant = contenu(d.chemin("rss.mdb"));
        for (const QStringList &args : {QStringList{"--import-opml", fixture("opml1.opml")},
                                        QStringList{"--export-opml", d.chemin("liste.opml")}}) {
            const Sortie sortie = quillet(args + QStringList{"--folder", d.dir.path()});
            // Status 3 is distinct from the 1 and 2 of the other errors. The checks after the loop
            // show that the refusal comes before either command has written anything.
            QCOMPARE(sortie.code, 3);
            QVERIFY2(sortie.err.contains("Quillet travaille déjà sur le dossier"), sortie.err.constData());
        }
        QCOMPARE(contenu(d.chemin("rss.mdb")), avant);
        QVERIFY(!QFile::exists(d.chemin("liste.opml")));
    }

    // A widely used reader takes our export: newsboat -i gives its list the same addresses in the same order.
    void newsboatReadsOurExport() {
        if (newsboat().isEmpty())
            QSKIP("newsboat n'est pas installé (apt-get install newsboat) : l'export n'est pas relu par un "
                  "autre "
                  "lecteur.");
        Dossier d;
        d.catalogue.remplacerFlux("A & B <c>", "http://a.fr/?x=1&y=2");
        d.catalogue.remplacerFlux("Été", "https://b.fr/rss");
        // The order expected from newsboat is that of the catalogue, taken here before the export.
        const QList<FeedEntry> flux = d.catalogue.adressesFlux();
        creerFichier(d.chemin("liste.opml"), exporter(flux));

        QTemporaryDir maison;
        QProcess process;
        process.setProcessEnvironment(environnementNewsboat(maison.path()));
        process.start(newsboat(), {"-i", d.chemin("liste.opml")});
        // Closing its input lets newsboat see the end of it instead of waiting for something to be
        // typed.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        // Each line of the urls file is an address, possibly followed by tags after a space; only
        // the part before the first space is kept.
        QStringList urls;
        for (const QString &ligne :
             QString::fromUtf8(contenu(maison.path() + "/.newsboat/urls")).split(u'\n'))
            if (!ligne.isEmpty())
                urls << ligne.section(u' ', 0, 0);
        QCOMPARE(urls, QStringList({flux[0].adresse, flux[1].adresse}));
    }

    // And the other way: newsboat -e writes its list, which imports; its outlines have an empty title, so the
    // names come from the feeds themselves, except where a name was given.
    void newsboatExportImports() {
        if (newsboat().isEmpty())
            QSKIP("newsboat n'est pas installé (apt-get install newsboat) : son export n'est pas importé.");
        // Both feeds have a title on the server. "Second flux" must not appear in the result,
        // since the second feed is named by hand.
        TestHttpServer server;
        server.setBody("/un", rss("Premier flux"));
        server.setBody("/deux", rss("Second flux"));
        QTemporaryDir maison;
        // The directory has to exist before the urls file can be created in it.
        QVERIFY(QDir(maison.path()).mkpath(".newsboat"));
        const QString un = server.url("/un").toString();
        // The query gives the address an ampersand, which has to survive newsboat's escaping and
        // the import.
        const QString deux = server.url("/deux").toString() + "?a=1&b=2";
        // In a urls file, a tag that starts with "~" gives the feed its title. The first line has
        // no name at all, and the third is the address that the catalogue already holds, with an
        // ordinary tag.
        creerFichier(
            maison.path() + "/.newsboat/urls",
            (un + "\n" + deux + " \"~Nommé à la main\"\n" + "http://ailleurs.fr/f.xml actu\n").toUtf8());
        QProcess process;
        process.setProcessEnvironment(environnementNewsboat(maison.path()));
        process.start(newsboat(), {"-e"});
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        Dossier d;
        creerFichier(d.chemin("newsboat.opml"), process.readAllStandardOutput());
        // This feed has RAMENERMP3_RSS at 1, where an imported feed gets 0, so the last check of
        // the test can tell whether its row was kept.
        inscrireFlux(d.catalogue, "Déjà là", "http://ailleurs.fr/f.xml", FeedSettings{"", "", 1, 1, 0});
        d.catalogue.fermer();

        const Sortie sortie = quillet({"--import-opml", d.chemin("newsboat.opml"), "--folder", d.dir.path()});
        QCOMPARE(sortie.code, 0);
        QVERIFY2(sortie.out.contains("Import de " + d.chemin("newsboat.opml").toUtf8() +
                                     " : 2 flux ajoutés, 1 déjà dans le catalogue."),
                 sortie.out.constData());
        d.catalogue.ouvrir(d.dossier());
        // The list comes back sorted by name, not in the order of the urls file. "Premier flux"
        // can only have been read from the server.
        QCOMPARE(paires(d.catalogue.adressesFlux()),
                 QStringList(
                     {"Déjà là|http://ailleurs.fr/f.xml", "Nommé à la main|" + deux, "Premier flux|" + un}));
        QCOMPARE(d.catalogue.lireFlux("Déjà là").value(0).RAMENERMP3_RSS, 1);
    }
};

// The guiless form creates a QCoreApplication, so the tests run without a display. The .moc file
// is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestOpml)
#include "tst_opml.moc"
