/*
 * Checks how XmlDocument turns a path, an address or raw bytes into a text and a tree of nodes.
 * Local addresses and those refused outright end inside load(), while web addresses end later
 * through the completed signal, so the web tests run against a TestHttpServer in the same process
 * and wait on a QSignalSpy. Results are mostly compared with a second parse of the same bytes
 * rather than with a stored text. Other tests bound time and size, compare parsing on the thread
 * pool with parsing on the document's thread, and check that a replaced or destroyed load gives
 * nothing more. Tests on the corpus of real feeds skip where it is absent.
 */
#include "platform/io/TextDigest.h"
#include "platform/io/XmlDocument.h"

#include "support/TestFiles.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

// QTest carries column values in a QVariant, so the type must be known to the meta-type system
// before loadOverHttp_data adds a column of it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {

// An empty name gives the folder itself, with its final slash; the "folder" row relies on this.
QString fixture(const QString &name) {
    return QStringLiteral(QUILLET_FIXTURES "/xml/") + name;
}

// The corpus of feeds captured from real sites, beside the clone where CI has it; a test that reads it skips
// where it is absent.
const QString kRealFeeds = QStringLiteral(QUILLET_REALFEEDS);
// A char array and not a QString, because QSKIP takes a plain C string; the macro's literal is
// joined to its neighbours at compile time.
constexpr char kNoRealFeeds[] = "no real-feed corpus at " QUILLET_REALFEEDS " (CI has it beside the clone)";

// Gives the names in list order, as in "title,item,item". An empty list gives an empty string,
// which is how the rows that expect no match are written.
QString names(const QList<XmlNode> &nodes) {
    QStringList list;
    for (const XmlNode &node : nodes)
        list.append(node.nodeName());
    return list.join(u',');
}

// Compares the name as written, prefix included, and takes the first match in the order
// selectNodes gives. With no match it returns a default-built node instead of failing, so a wrong
// name shows only in the caller's next comparison.
XmlNode firstNamed(const XmlDocument &doc, const QString &name) {
    for (const XmlNode &node : doc.selectNodes(QStringLiteral("//*")))
        if (node.nodeName() == name)
            return node;
    return XmlNode();
}

// The text a document gives when its bytes are parsed directly, to compare with what a load gives.
QString parsedXml(const QByteArray &bytes) {
    XmlDocument doc;
    doc.loadXml(bytes);
    return doc.xml();
}

// The Content-Type is added after the caller's headers, so redirects and empty bodies carry it
// too. A caller that passed its own Content-Type would send two.
TestHttpServer::Reply reply(int status, const QByteArray &body,
                            const QList<QPair<QByteArray, QByteArray>> &headers = {}) {
    TestHttpServer::Reply answer;
    answer.status = status;
    answer.body = body;
    answer.headers = headers;
    answer.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/rss+xml")));
    return answer;
}

// Waits for completed (queued or not) and checks that it came once, with readyState 4.
void waitCompletedOnce(XmlDocument &doc, QSignalSpy &spy) {
    // The count is looked at first because wait() only sees signals that arrive after it is
    // called. A failed check here returns from this helper alone, which is why callers test
    // currentTestFailed() before going on.
    QVERIFY(spy.count() == 1 || spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(doc.readyState(), 4);
}

} // namespace

// QTest pairs a slot with its rows by name: x_data fills the table, then x runs once for each row.
// Renaming one of the two without the other leaves QFETCH with no data.
class TestXmlDocument : public QObject {
    Q_OBJECT
private slots:
    void loadEndsAtOnce_data();
    void loadEndsAtOnce();
    void loadOverHttp_data();
    void loadOverHttp();
    void networkErrorLeavesXmlEmpty();
    void declaredEncodingIsDecoded();
    void xmlIsDeterministic_data();
    void xmlIsDeterministic();
    void largeTreeFreedAsideKeepsTheText();
    void escapedNamespaceParsesAgain();
    void selectNodes_data();
    void selectNodes();
    void text_data();
    void text();
    void childNodesAndAttributes();
    void externalResourcesAreNeverRead_data();
    void externalResourcesAreNeverRead();
    void hostileDocumentsEndQuickly_data();
    void hostileDocumentsEndQuickly();
    void documentOver64MegabytesCannotBeHad();
    void bodyAnnouncedPastTheBoundIsRefusedBeforeItIsRead();
    void parseOnTheThreadPoolGivesTheSameDocument_data();
    void parseOnTheThreadPoolGivesTheSameDocument();
    void reloadingOrDestroyingDuringTheParseDropsIt();
    void destroyingOrReloadingAbortsTheRequest();
    void realFeeds();
};

// The reason is matched on a fragment of its French text, enough to tell one cause from another.
// Rows that succeed leave it empty, since the test then compares the text instead.
void TestXmlDocument::loadEndsAtOnce_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("reasonPart");

    QTest::newRow("local path") << fixture("feed.xml") << false << QString();
    QTest::newRow("file address") << QUrl::fromLocalFile(fixture("feed.xml")).toString() << false
                                  << QString();
    QTest::newRow("missing file") << fixture("absent.xml") << true << "introuvable";
    QTest::newRow("missing file address")
        << QUrl::fromLocalFile(fixture("absent.xml")).toString() << true << "introuvable";
    // The folder exists, so the expected fragment differs from that of a missing file: it is found
    // but cannot be read as a document.
    QTest::newRow("folder") << fixture(QString()) << true << "lu";
    QTest::newRow("not XML") << fixture("notxml.txt") << true << "ligne 1";
    QTest::newRow("empty address") << QString() << true << "vide";
    QTest::newRow("unknown scheme") << "ftp://exemple.fr/flux.xml" << true << "ftp";
    // The scheme is accepted but there is no host to ask, so the load must end at once with an
    // error, without going through a request as other http addresses do.
    QTest::newRow("web address without host") << "http://" << true << "valide";
}

void TestXmlDocument::loadEndsAtOnce() {
    QFETCH(QString, address);
    QFETCH(bool, fails);
    QFETCH(QString, reasonPart);

    XmlDocument doc;
    QCOMPARE(doc.readyState(), 0);
    QSignalSpy spy(&doc, &XmlDocument::completed);
    doc.load(address);
    // The state is already final when load() returns, with no turn of the event loop. The signal
    // may still be queued at this point, hence the wait at the end.
    QCOMPARE(doc.readyState(), 4);
    QCOMPARE(doc.parseError().errorCode != 0, fails);
    QCOMPARE(doc.xml().isEmpty(), fails);
    // Both rows that succeed name feed.xml, one as a path and one as a file address, so a single
    // expected text serves for them.
    if (fails)
        QVERIFY2(doc.parseError().reason.contains(reasonPart), qPrintable(doc.parseError().reason));
    else
        QCOMPARE(doc.xml(), parsedXml(contenuRequis(fixture("feed.xml"))));
    waitCompletedOnce(doc, spy);
    if (QTest::currentTestFailed())
        return;
}

// The column parsed tells whether the reply ends as a document. Rows that say false expect an
// empty text, not an error code.
void TestXmlDocument::loadOverHttp_data() {
    QTest::addColumn<TestHttpServer::Reply>("answer");
    QTest::addColumn<bool>("parsed");

    const QByteArray feed = contenuRequis(fixture("feed.xml"));
    QTest::newRow("200") << reply(200, feed) << true;
    // The status decides, not the body: the same bytes that parse under 200 must be dropped under
    // 404 and 500.
    QTest::newRow("404 with an XML body") << reply(404, feed) << false;
    QTest::newRow("500 with an XML body") << reply(500, feed) << false;
    QTest::newRow("not XML") << reply(200, contenuRequis(fixture("notxml.txt"))) << false;
    QTest::newRow("empty body") << reply(200, QByteArray()) << false;
    // The result is compared with the plain feed.xml, so the body must have been decompressed
    // before it reached the parser.
    QTest::newRow("gzip") << reply(200, contenuRequis(fixture("feed.xml.gz")), {{"Content-Encoding", "gzip"}})
                          << true;
    // The Location is relative and must be resolved against the address asked for; the test serves
    // the feed at /feed.xml for this row.
    QTest::newRow("redirect") << reply(302, QByteArray(), {{"Location", "/feed.xml"}}) << true;
    // This file loads well when it is asked for directly, so an empty result here shows that a web
    // reply cannot lead the document to the local disk.
    QTest::newRow("redirect to a local file")
        << reply(302, QByteArray(), {{"Location", QUrl::fromLocalFile(fixture("feed.xml")).toEncoded()}})
        << false;
}

void TestXmlDocument::loadOverHttp() {
    QFETCH(TestHttpServer::Reply, answer);
    QFETCH(bool, parsed);

    TestHttpServer server;
    const QByteArray feed = contenuRequis(fixture("feed.xml"));
    server.setBody("/feed.xml", feed);
    server.setReply("/asked", answer);

    XmlDocument doc;
    QSignalSpy spy(&doc, &XmlDocument::completed);
    doc.load(server.url("/asked").toString());
    // The reply cannot have been handled yet, as the event loop has not run since load(): the
    // request is under way and no error is set.
    QCOMPARE(doc.readyState(), 1);
    QCOMPARE(doc.parseError().errorCode, 0);
    waitCompletedOnce(doc, spy);
    if (QTest::currentTestFailed())
        return;
    // Over HTTP the code stays 0 even for a body that is not XML, whereas the same file loaded by
    // path sets one. After a web load the empty text is what tells a failure.
    QCOMPARE(doc.parseError().errorCode, 0);
    QCOMPARE(doc.xml(), parsed ? parsedXml(feed) : QString());
}

void TestXmlDocument::networkErrorLeavesXmlEmpty() {
    QUrl address;
    {
        // The server lives only within this block. Its address is kept after it is gone, so the
        // load meets a port where it no longer listens.
        TestHttpServer closed;
        address = closed.url("/feed.xml");
    }
    XmlDocument doc;
    QSignalSpy spy(&doc, &XmlDocument::completed);
    doc.load(address.toString());
    waitCompletedOnce(doc, spy);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(doc.parseError().errorCode, 0);
    QVERIFY(doc.xml().isEmpty());
}

void TestXmlDocument::declaredEncodingIsDecoded() {
    XmlDocument doc;
    doc.load(fixture("latin1.xml"));
    QCOMPARE(doc.parseError().errorCode, 0);
    // value(0) gives a default node when nothing matches, so a failed parse shows as a failed
    // comparison and not as an access out of range.
    QCOMPARE(doc.selectNodes("//channel/*").value(0).text(), QStringLiteral("Été à la forêt"));
    QVERIFY(doc.xml().contains(QStringLiteral("<title>Caïlle rôtie, crème brûlée</title>")));
    // The text is given decoded, so its declaration must say UTF-8. Keeping the source's encoding
    // name would make the text's UTF-8 bytes decode wrongly when parsed again.
    QVERIFY(doc.xml().startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
}

void TestXmlDocument::xmlIsDeterministic_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("feed.xml") << fixture("feed.xml");
    QTest::newRow("latin1.xml") << fixture("latin1.xml");
    QTest::newRow("real feed in ISO-8859-1") << kRealFeeds + "/rss-parser__encoding.rss";
}

void TestXmlDocument::xmlIsDeterministic() {
    QFETCH(QString, path);
    // Only the row that reads the corpus is skipped; the fixtures run everywhere.
    if (path.startsWith(kRealFeeds) && !QFileInfo::exists(kRealFeeds))
        QSKIP(kNoRealFeeds);
    XmlDocument first;
    XmlDocument second;
    first.load(path);
    second.load(path);
    QVERIFY(!first.xml().isEmpty());
    QCOMPARE(second.xml(), first.xml());
    // The second document already holds a load, so this checks at once that bytes give the same
    // text as a path and that loadXml replaces what was there.
    second.loadXml(contenuRequis(path));
    QCOMPARE(second.xml(), first.xml());
    QCOMPARE(first.xmlUtf8(), first.xml().toUtf8());
    // Freeing the nodes keeps the text.
    first.freeNodes();
    QVERIFY(first.selectNodes("//*").isEmpty());
    QCOMPARE(first.xml(), second.xml());
}

// The tree of a large document is freed on the thread pool: the text stays, and the end of the freeing is
// told by an event the caller can wait for.
void TestXmlDocument::largeTreeFreedAsideKeepsTheText() {
    // Each item takes 86 bytes, as É and é count for two each in UTF-8, so passing 2 MiB takes
    // some 24,000 items and gives a tree that is long to free.
    QByteArray source = "<rss><channel>";
    while (source.size() < 2 * 1024 * 1024)
        source += "<item><title>Été</title><description>Lorem ipsum dolor sit amet</description></item>";
    source += "</channel></rss>";
    XmlDocument document;
    QVERIFY(document.loadXml(source));
    const QByteArray texte = document.xmlUtf8();
    document.freeNodes();
    // The nodes are out of reach as soon as freeNodes() returns, even if the freeing itself is
    // still going on; only its end has to be waited for.
    QVERIFY(document.selectNodes("//*").isEmpty());
    QTRY_VERIFY(!document.freeingNodes());
    QCOMPARE(document.xmlUtf8(), texte);
}

// The text parses again, even with escaped characters in a namespace address.
void TestXmlDocument::escapedNamespaceParsesAgain() {
    XmlDocument odd;
    // The namespace address reads urn:x</q>&y once decoded. Were xml() to write it back without
    // escaping, the bare < inside the attribute would make the second parse fail.
    QVERIFY(odd.loadXml("<rdf xmlns:a=\"urn:x&lt;/q&gt;&amp;y\"><channel><title>t</title></channel></rdf>"));
    XmlDocument again;
    QVERIFY2(again.loadXml(odd.xml().toUtf8()), qPrintable(odd.xml()));
    QCOMPARE(again.xml(), odd.xml());
}

void TestXmlDocument::selectNodes_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    const QByteArray rss =
        "<rss><channel><title>t</title>\n<!-- c --><item/><item><title/></item></channel></rss>";
    QTest::newRow("channel children") << rss << "//channel/*"
                                      << "title,item,item";
    QTest::newRow("every element") << rss << "//*"
                                   << "rss,channel,title,item,item,title";
    const QByteArray rdf = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
                           "xmlns='http://purl.org/rss/1.0/'><channel><title>t</title><items/></channel>"
                           "<item><title>i</title></item></rdf:RDF>";
    QTest::newRow("RDF: items beside channel") << rdf << "//channel/*"
                                               << "title,items";
    QTest::newRow("RDF: every element") << rdf << "//*"
                                        << "rdf:RDF,channel,title,items,item,title";
    QTest::newRow("prefixed and capitalised children")
        << QByteArray(
               "<rss xmlns:dc='urn:dc'><channel><dc:title>a</dc:title><Title>b</Title></channel></rss>")
        << "//channel/*"
        << "dc:title,Title";
    // Undeclared prefixes break the rules of XML namespaces, yet the test requires loadXml to
    // succeed here and the name to keep its prefix.
    QTest::newRow("undeclared prefix kept as written")
        << QByteArray("<rss><channel><dc:title>a</dc:title></channel></rss>") << "//channel/*"
        << "dc:title";
    // Matching goes by the exact written name: rss:channel carries a prefix and Channel a capital,
    // so neither counts as channel.
    QTest::newRow("prefixed channel is not channel")
        << QByteArray("<r xmlns:rss='urn:rss'><rss:channel><title/></rss:channel><Channel><a/></Channel></r>")
        << "//channel/*"
        << "";
    QTest::newRow("two channels")
        << QByteArray("<r><channel><title>a</title></channel><channel><title>b</title><x/></channel></r>")
        << "//channel/*"
        << "title,title,x";
    // The outer channel holds a and c, the inner one b. The expected a,b,c follows their place in
    // the document; taking one channel after the other would give a,c,b.
    QTest::newRow("nested channels in document order")
        << QByteArray("<channel><a><channel><b/></channel></a><c/></channel>") << "//channel/*"
        << "a,b,c";
    // The document has two items that an XPath engine would return. An empty list is expected, as
    // this path is not one that selectNodes answers.
    QTest::newRow("other path") << rss << "//item"
                                << "";
}

void TestXmlDocument::selectNodes() {
    QFETCH(QByteArray, document);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    XmlDocument doc;
    QVERIFY(doc.loadXml(document));
    const QList<XmlNode> nodes = doc.selectNodes(path);
    QCOMPARE(names(nodes), expected);
    for (const XmlNode &node : nodes)
        QVERIFY(node.isElement() && node.tagName() == node.nodeName());
}

void TestXmlDocument::text_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("expected");

    // Blanks are cut at both ends of the whole text, even those written inside the CDATA section,
    // while the markup in it stays as plain characters.
    QTest::newRow("CDATA with blanks around")
        << QByteArray("<t>\n  <![CDATA[  Bonjour <b>monde</b>\t ]]>\r\n </t>") << "Bonjour <b>monde</b>";
    QTest::newRow("text and CDATA") << QByteArray("<t>a <![CDATA[b]]> c</t>") << "a b c";
    QTest::newRow("references decoded")
        << QByteArray("<t>R&amp;D &lt;news&gt; &#233;t&#xE9;</t>") << "R&D <news> été";
    // The blank between the two elements is kept, giving "un", " " and "deux"; the comment and the
    // processing instruction add nothing.
    QTest::newRow("descendants, no comment")
        << QByteArray("<t><a>un</a> <b>deux</b><!-- non --><?pi non?></t>") << "un deux";
    // Only XML's own blanks may be cut. QString::trimmed() would also remove U+00A0, so it cannot
    // be used for this text.
    QTest::newRow("no-break spaces are content")
        << QByteArray("<t>&#160;x&#160;</t>") << QStringLiteral("\u00a0x\u00a0");
    // An entity declared inside the document is expanded, in contrast with the external ones
    // tested further down.
    QTest::newRow("internal entity") << QByteArray("<!DOCTYPE t [<!ENTITY e \"&#233;t&#233;\">]><t>&e;</t>")
                                     << "été";
    QTest::newRow("empty") << QByteArray("<t/>") << "";
}

void TestXmlDocument::text() {
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);

    XmlDocument doc;
    QVERIFY(doc.loadXml(document));
    QCOMPARE(firstNamed(doc, "t").text(), expected);
}

void TestXmlDocument::childNodesAndAttributes() {
    XmlDocument doc;
    doc.load(fixture("feed.xml"));
    const QList<XmlNode> channel = doc.selectNodes("//channel/*");
    QCOMPARE(names(channel), QStringLiteral("title,link,item,item"));
    QCOMPARE(channel.at(0).text(), QStringLiteral("Les nouvelles du Quillet"));

    const QList<XmlNode> children = channel.at(2).childNodes();
    QStringList tags;
    for (const XmlNode &child : children) {
        // An empty tagName marks a node that is not an element; code that walks childNodes() can
        // rely on either test.
        QCOMPARE(child.isElement(), !child.tagName().isEmpty());
        if (child.isElement())
            tags.append(child.tagName());
        else
            QCOMPARE(child.nodeName(), QStringLiteral("#text"));
    }
    QCOMPARE(tags.join(u','), QStringLiteral("title,link,dc:creator,enclosure"));
    // Blank text between elements is kept as nodes: four elements and the five texts around them
    // make nine. The elements therefore sit at the odd places, title at 1 and enclosure at 7.
    QCOMPARE(children.size(), 9);
    QCOMPARE(children.at(1).text(), QStringLiteral("Première nouvelle"));
    QCOMPARE(children.at(1).childNodes().value(0).nodeName(), QStringLiteral("#cdata-section"));

    const QList<XmlAttribute> enclosure = children.at(7).attributes();
    QCOMPARE(enclosure.size(), 3);
    QCOMPARE(enclosure.at(0).nodeName(), QStringLiteral("url"));
    // The percent escape stays as written, being part of the address, while the ampersand comes
    // bare as the parser gives it.
    QCOMPARE(enclosure.at(0).nodeTypedValue(), QStringLiteral("http://exemple.fr/episode%201.mp3?a=1&b=2"));
    QCOMPARE(enclosure.at(2).nodeName(), QStringLiteral("type"));
    QCOMPARE(enclosure.at(2).nodeTypedValue(), QStringLiteral("audio/mpeg"));

    QStringList rss;
    for (const XmlAttribute &attribute : firstNamed(doc, "rss").attributes())
        rss.append(attribute.nodeName() + u'=' + attribute.nodeTypedValue());
    // Namespace declarations are listed among the attributes, under their full written name.
    QCOMPARE(rss.join(u' '), QStringLiteral("xmlns:dc=http://purl.org/dc/elements/1.1/ version=2.0"));
    // The first child is a text node, and asking it for attributes gives an empty list.
    QVERIFY(children.at(0).attributes().isEmpty());
}

void TestXmlDocument::externalResourcesAreNeverRead_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<bool>("overHttp");

    // The entity is used once alone and once amid other text. The %1 is replaced by the resource's
    // address when the test runs.
    const QByteArray general = "<!DOCTYPE rss [<!ENTITY x SYSTEM \"%1\">]><rss><channel><title>&x;</title>"
                               "<description>a &x; b</description></channel></rss>";
    // Were %p; followed, it would bring in the DTD that declares secret, and &secret; would then
    // expand into the text that the test looks for.
    const QByteArray parameter = "<!DOCTYPE rss [<!ENTITY % p SYSTEM \"%1\"> %p;]>"
                                 "<rss><channel><title>&secret;</title></channel></rss>";
    const QByteArray dtd =
        "<!DOCTYPE rss SYSTEM \"%1\"><rss><channel><title>&secret;</title></channel></rss>";
    for (bool overHttp : {false, true}) {
        const char *where = overHttp ? ", http" : ", file";
        QTest::addRow("external entity%s", where) << general << "secret.txt" << overHttp;
        QTest::addRow("external parameter entity%s", where) << parameter << "secret.dtd" << overHttp;
        QTest::addRow("external DTD%s", where) << dtd << "secret.dtd" << overHttp;
        // The same documents made not well-formed, so that they are read again leniently.
        QTest::addRow("external entity%s, read leniently", where) << general + "<après/>"
                                                                  << "secret.txt" << overHttp;
        QTest::addRow("external DTD%s, read leniently", where) << dtd + "&nbsp;\x01"
                                                               << "secret.dtd" << overHttp;
    }
}

void TestXmlDocument::externalResourcesAreNeverRead() {
    QFETCH(QByteArray, document);
    QFETCH(QString, resource);
    QFETCH(bool, overHttp);

    // A text that an entity would bring in, and a DTD that would declare the entity `secret`.
    const QMap<QString, QByteArray> contents{{"secret.txt", "SECRET-QUILLET"},
                                             {"secret.dtd", "<!ENTITY secret \"SECRET-QUILLET\">"}};
    QTemporaryDir dir;
    TestHttpServer server;
    // Each resource is put both on disk and on the server, so that a read would succeed and show.
    // With a missing resource the test would pass without proving anything. Each file is flushed
    // and closed as it leaves scope, before the document is parsed.
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        QFile file(dir.filePath(it.key()));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(it.value()) == it.value().size());
        server.setBody('/' + it.key().toUtf8(), it.value(), "text/plain");
    }
    const QUrl address = overHttp ? server.url('/' + resource) : QUrl::fromLocalFile(dir.filePath(resource));
    // Only %1 is replaced, so the "% p" and "%p;" of the parameter entity stay intact.
    document.replace("%1", address.toEncoded());

    XmlDocument doc;
    doc.loadXml(document); // parsing or not, as long as nothing is read
    QTest::qWait(0);       // lets a request, were one started, reach the server
    // This count can only catch the http rows. A file read leaves no request, so for those rows
    // the search for the text below is what counts.
    QCOMPARE(server.requests().size(), 0);
    QVERIFY(!doc.xml().contains("SECRET-QUILLET"));
    for (const XmlNode &node : doc.selectNodes("//*"))
        QVERIFY(!node.text().contains("SECRET-QUILLET"));
}

void TestXmlDocument::hostileDocumentsEndQuickly_data() {
    QTest::addColumn<QByteArray>("document");

    QByteArray laughs = "<!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
    // Each level refers ten times to the one below, so lol9 would expand to 10^9 times "lol",
    // about 3 GB of text, from a document of a few hundred characters.
    for (int level = 1; level <= 9; ++level) {
        laughs += "<!ENTITY lol" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&lol" + QByteArray::number(level - 1) + ';';
        laughs += "\">";
    }
    laughs += "]><rss><channel><title>&lol9;</title></channel></rss>";
    QTest::newRow("billion laughs") << laughs;
    // With 200,000 levels, code that calls itself once per level, in parsing, walking or freeing,
    // could run out of stack.
    QTest::newRow("deep nesting") << QByteArray("<a>").repeated(200000) + QByteArray("</a>").repeated(200000);
    QTest::newRow("self-referencing entity") << QByteArray("<!DOCTYPE r [<!ENTITY a \"&a;\">]><r>&a;</r>");
    // The lenient reading keeps the same bounds.
    QTest::newRow("billion laughs, read leniently") << laughs + "<après/>";
    QTest::newRow("deep nesting cut short, read leniently") << QByteArray("<a>").repeated(200000) + "&nbsp;";
    QTest::newRow("self-referencing entity, read leniently")
        << QByteArray("<!DOCTYPE r [<!ENTITY a \"&a;\">]><r>&a;&nbsp;</r>");
}

void TestXmlDocument::hostileDocumentsEndQuickly() {
    QFETCH(QByteArray, document);

    QElapsedTimer clock;
    clock.start();
    XmlDocument doc;
    const bool parsed = doc.loadXml(document);
    // An element's text includes that of its descendants, so text in the title is counted again
    // for channel and for rss. The bound applies to this sum.
    qsizetype textSize = 0;
    for (const XmlNode &node : doc.selectNodes("//*"))
        textSize += node.text().size();
    QVERIFY2(clock.elapsed() < 5000, "took too long");
    QVERIFY(textSize < 1024 * 1024);
    QCOMPARE(doc.readyState(), 4);
    // A row may parse or be refused; neither is required. What must hold is that the return value,
    // the text and the error code agree.
    QCOMPARE(doc.xml().isEmpty(), !parsed);
    QCOMPARE(doc.parseError().errorCode != 0, !parsed);
}

void TestXmlDocument::documentOver64MegabytesCannotBeHad() {
    // The tags add 7 bytes to a content that already has the maximum size, so the document is just
    // over the bound.
    const QByteArray big = "<r>" + QByteArray(XmlDocument::MaxDocumentSize, 'a') + "</r>";
    XmlDocument doc;
    QVERIFY(!doc.loadXml(big));
    QCOMPARE(doc.parseError().errorCode, int(XmlDocument::DocumentTooLarge));
    QVERIFY(doc.xml().isEmpty());

    TestHttpServer server;
    server.setBody("/big.xml", big);
    QSignalSpy spy(&doc, &XmlDocument::completed);
    // This load replaces the loadXml above, so the first signal the spy sees is its own. It also
    // clears the DocumentTooLarge code, and the refusal over HTTP is not told by parseError.
    doc.load(server.url("/big.xml").toString());
    QVERIFY(spy.wait(20000));
    QCOMPARE(doc.readyState(), 4);
    QCOMPARE(doc.parseError().errorCode, 0);
    QVERIFY(doc.xml().isEmpty());
}

// A server that announces 100 MB and then sends nothing more: the load ends on the announced length instead
// of waiting for the bytes.
void TestXmlDocument::bodyAnnouncedPastTheBoundIsRefusedBeforeItIsRead() {
    // A bare socket server is used so that the announced length and the bytes sent can disagree.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> sockets;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        sockets.append(socket);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // The length is 100 × 1024 × 1024, but only five bytes of body follow and the
            // connection stays open. A load that waited for the rest would exceed the five seconds
            // of waitCompletedOnce.
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 104857600\r\n\r\n<rss>");
        });
    });
    XmlDocument doc;
    QSignalSpy spy(&doc, &XmlDocument::completed);
    doc.load(QStringLiteral("http://127.0.0.1:%1/gros.xml").arg(server.serverPort()));
    waitCompletedOnce(doc, spy);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(doc.xml().isEmpty());
    QCOMPARE(doc.loadFailure(), QStringLiteral("le document dépasse la taille maximale de 64 Mo"));
}

void TestXmlDocument::parseOnTheThreadPoolGivesTheSameDocument_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("feed") << contenuRequis(fixture("feed.xml"));
    QTest::newRow("ISO-8859-1") << contenuRequis(fixture("latin1.xml"));
    // The undeclared entity and the cut in the middle of the last title make this ill-formed, so
    // both settings must go through the lenient reading and mark the same nodes as incomplete.
    QTest::newRow("read leniently") << QByteArray("<rss><channel><title>caf&eacute;</title><item><title>a"
                                                  "</title></item><item><title>coup");
    QTest::newRow("JSON") << QByteArray("{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": []}");
    QTest::newRow("not XML") << contenuRequis(fixture("notxml.txt"));
    QTest::newRow("blank") << QByteArray(" \n");
}

// A body parsed on the thread pool gives what the same body parsed on the document's thread gives, down to
// the validators, the failure and the text's digest.
void TestXmlDocument::parseOnTheThreadPoolGivesTheSameDocument() {
    QFETCH(QByteArray, body);
    TestHttpServer server;
    // The ETag gives the document a validator to bring back, so that its passage from the pool can
    // be compared too.
    server.setReply("/d", reply(200, body, {{"ETag", "\"e1\""}}));
    QStringList lus;
    for (const bool background : {false, true}) {
        XmlDocument::setParseInBackground(background);
        XmlDocument doc;
        QSignalSpy spy(&doc, &XmlDocument::completed);
        doc.load(server.url("/d").toString());
        waitCompletedOnce(doc, spy);
        // The setting is shared by all documents, so it is put back before any early return;
        // otherwise a failure here would change how later tests parse.
        XmlDocument::setParseInBackground(true);
        if (QTest::currentTestFailed())
            return;
        // The digest covers the text when there is one, else the bytes as served, and is empty
        // when both are.
        const QByteArray &texte = doc.xmlUtf8().isEmpty() ? doc.servedBytes() : doc.xmlUtf8();
        QCOMPARE(doc.textDigest(), texte.isEmpty() ? QByteArray() : TextDigest::hex(texte));
        QStringList elements;
        for (const XmlNode &node : doc.selectNodes("//*"))
            elements.append(node.nodeName() + (node.isComplete() ? "" : "…") + u'=' + node.text());
        // Joining everything into one string lets a single comparison cover all fields. Incomplete
        // elements are marked with "…" so that a difference in that state shows as well.
        lus.append(QStringList{doc.xml(), QString::fromUtf8(doc.servedBytes()), doc.leniencyReason(),
                               doc.loadFailure(), QString::fromUtf8(doc.etag()),
                               QString::fromUtf8(doc.textDigest()), elements.join(u'|')}
                       .join(u'\n'));
    }
    QCOMPARE(lus[1], lus[0]);
}

// Whatever stage a load has reached when the document is loaded again or destroyed (reading, parsing on
// the thread pool, or parsed and not yet taken back), what it gives is dropped.
void TestXmlDocument::reloadingOrDestroyingDuringTheParseDropsIt() {
    QByteArray items;
    // Each item is about 170 bytes, which makes a body of some 3.4 MB, long enough to parse for
    // the deletion or the reload to fall during it.
    for (int i = 0; i < 20000; ++i)
        items += "<item><title>Élément " + QByteArray::number(i) + "</title><description>" +
                 QByteArray(100, 'x') + "</description></item>";
    TestHttpServer server;
    server.setBody("/gros.xml", "<rss><channel>" + items + "</channel></rss>");
    // The server counts hits over all the tries, and each try makes two requests, so the expected
    // totals are 2, 4 and 6.
    for (int essai = 0; essai < 3; ++essai) {
        auto *detruit = new XmlDocument;
        XmlDocument recharge;
        QSignalSpy spy(&recharge, &XmlDocument::completed);
        detruit->load(server.url("/gros.xml").toString());
        recharge.load(server.url("/gros.xml").toString());
        // At different moments: the last try once the bodies are read and nothing is parsing any more.
        QTRY_VERIFY_WITH_TIMEOUT(server.hits("/gros.xml") == 2 * (essai + 1) && server.inFlight() == 0,
                                 10000);
        if (essai == 2)
            QTRY_VERIFY_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount() == 0, 10000);
        delete detruit;
        // Under load the parse may already have ended and said so; a parse under way must say nothing more.
        const int avant = int(spy.count());
        // The reload must add exactly one signal, its own; a further one would come from the parse
        // it replaced.
        recharge.loadXml("<r/>");
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), avant + 1, 5000);
        // The pool must be idle first and the events handled next. Only then could a late result
        // have been delivered, which makes the count below final.
        QTRY_VERIFY_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount() == 0, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), avant + 1);
        QCOMPARE(recharge.xml(), parsedXml("<r/>"));
        QCOMPARE(recharge.selectNodes("//*").size(), 1);
    }
}

void TestXmlDocument::destroyingOrReloadingAbortsTheRequest() {
    TestHttpServer server;
    TestHttpServer::Reply hang;
    // A reply that hangs keeps its request in flight until the client drops it, so a count back at
    // 0 can only come from an abort.
    hang.hang = true;
    server.setReply("/hang", hang);
    server.setBody("/feed.xml", contenuRequis(fixture("feed.xml")));

    // A manager owned by the document would end its requests when destroyed with it. With a shared
    // one, the document itself has to abort.
    QNetworkAccessManager shared; // outlives the document, as a run's manager would
    auto *doc = new XmlDocument(&shared);
    doc->load(server.url("/hang").toString());
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 1, 5000);
    delete doc;
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 0, 5000);

    XmlDocument reloaded;
    QSignalSpy spy(&reloaded, &XmlDocument::completed);
    reloaded.load(server.url("/hang").toString());
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 1, 5000);
    // This abandons the hanging request, and the load after it replaces this document before the
    // event loop runs, so its signal must never be sent.
    reloaded.loadXml("<r/>");
    reloaded.load(server.url("/feed.xml").toString());
    QTRY_COMPARE_WITH_TIMEOUT(reloaded.readyState(), 4, 5000);
    QVERIFY(!reloaded.xml().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 0, 5000);
    QCOMPARE(spy.count(), 1); // neither the abandoned request nor the replaced loadXml signals
}

void TestXmlDocument::realFeeds() {
    if (!QFileInfo::exists(kRealFeeds))
        QSKIP(kNoRealFeeds);
    const QDir dir(kRealFeeds);
    const QStringList files = dir.entryList({"*.xml", "*.rss", "*.atom"}, QDir::Files, QDir::Name);
    // A floor on the number of files, so that an empty or partial copy of the corpus does not pass
    // unnoticed.
    QVERIFY(files.size() >= 38);
    TestHttpServer server;
    // The handler keeps a reference to dir, which is declared before the server and so outlives
    // it. mid(1) drops the leading slash, leaving the file's name.
    server.setHandler([&dir](const TestHttpServer::Request &request) {
        TestHttpServer::Reply answer;
        answer.body = contenuRequis(dir.filePath(QString::fromUtf8(request.path.mid(1))));
        return answer;
    });

    int parsed = 0;
    for (const QString &name : files) {
        XmlDocument local;
        local.load(dir.filePath(name));
        QCOMPARE(local.readyState(), 4);
        QCOMPARE(local.parseError().errorCode, 0);
        QVERIFY2(!local.xml().isEmpty(), qPrintable(name));
        // A capture that is not well-formed is read leniently and kept as served.
        if (local.readLeniently())
            QVERIFY2(local.xmlUtf8() == contenuRequis(dir.filePath(name)), qPrintable(name));
        else
            ++parsed;
        // The value is dropped on purpose: the call only checks that the text of every node in a
        // real feed can be read.
        for (const XmlNode &node : local.selectNodes("//*"))
            node.text();

        // The same bytes come again through the asynchronous path and must give the same text, for
        // the captures read leniently too.
        XmlDocument remote;
        remote.load(server.url('/' + name).toString());
        QTRY_COMPARE_WITH_TIMEOUT(remote.readyState(), 4, 5000);
        QCOMPARE(remote.parseError().errorCode, 0);
        QVERIFY2(remote.xml() == local.xml(), qPrintable(name));
    }
    // With 38 files, 27 must parse strictly. Adding a malformed capture to the corpus means
    // raising the 11; adding a well-formed one changes nothing here.
    QCOMPARE(parsed, files.size() - 11); // all but the eleven malformed captures, read leniently

    XmlDocument latin1;
    latin1.load(dir.filePath("picoFeed__univers_freebox.xml"));
    QCOMPARE(
        latin1.selectNodes("//channel/*").value(2).text(),
        QStringLiteral("Univers Freebox - Toute l'actualité de Free et sa Freebox et bien plus encore..."));
    XmlDocument cyrillic;
    cyrillic.load(dir.filePath("picoFeed__ibash.ru.xml"));
    QCOMPARE(cyrillic.selectNodes("//channel/*").value(2).text(), QStringLiteral("Новый цитатник Рунета"));
}

// The application object this creates is needed by the network requests and the queued signals,
// which depend on an event loop.
QTEST_MAIN(TestXmlDocument)
#include "tst_xmldocument.moc"
