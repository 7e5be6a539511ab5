/*
 * Loads pages into a PageBrowser, from a local HTTP server or from bytes in memory, and checks the
 * two views it gives of them: the source text inside the root element and the displayed text of
 * its elements. Network tests register a reply on the shared server, then go through charger,
 * which navigates and waits for the end of the load; text tests call setHtml and read the result
 * at once. The server outlives the individual tests and keeps their replies, so the test functions
 * use different paths.
 */
#include "platform/io/PageBrowser.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The directory is joined to "/pages/" by literal concatenation, so QUILLET_FIXTURES must be
// defined by the build as a quoted string.
QByteArray fixture(const QString &name) {
    return contenuRequis(QStringLiteral(QUILLET_FIXTURES "/pages/") + name);
}

// Navigates and waits for the page to be complete.
bool charger(PageBrowser &browser, const QUrl &url) {
    // The spy is connected before Navigate, so a signal sent early would be counted too.
    QSignalSpy completed(&browser, &PageBrowser::completed);
    browser.Navigate(url.toString());
    if (browser.ReadyState() == 4)
        return false; // the load must not end within Navigate
    // wait gives false after five seconds without a signal. The state must already be 4 when the
    // signal has been handled, and a second signal by then makes the load count as wrong.
    return completed.wait(5000) && completed.size() == 1 && browser.ReadyState() == 4;
}

} // namespace

// The page browser of the item capture against a local server.
class TestPageBrowser : public QObject {
    Q_OBJECT
private slots:
    void innerHtmlIsThePageSourceText();
    void pageWithoutRootTag();
    void charset_data();
    void charset();
    void failedLoadLeavesPageEmpty_data();
    void failedLoadLeavesPageEmpty();
    void redirectFollowed();
    void navigateAbandonsLoadInProgress();
    void displayedText_data();
    void displayedText();
    void allIsEveryElementRootFirst();

private:
    TestHttpServer m_server;
};

void TestPageBrowser::innerHtmlIsThePageSourceText() {
    const QByteArray page = fixture("article.html");
    m_server.setBody("/article", page, "text/html; charset=utf-8");
    PageBrowser browser;
    // The starting state is checked so that the 4 and the text seen later can only come from the
    // load.
    QCOMPARE(browser.ReadyState(), 0);
    QVERIFY(browser.innerHTML().isEmpty());
    QVERIFY(charger(browser, m_server.url("/article")));

    // Everything between the root's start tag (quoted ">" in an attribute included) and "</HTML>", as
    // written.
    const QString text = QString::fromUtf8(page);
    // The searched text is 13 characters long, so start falls just after the root's start tag.
    // Stopping at the first ">" would cut inside the attribute value a>b.
    const qsizetype start = text.indexOf("data-x='a>b'>") + 13;
    // The search is case-sensitive: the fixture has to keep its closing tag in capitals.
    const qsizetype end = text.lastIndexOf("</HTML>");
    QCOMPARE(browser.innerHTML(), text.mid(start, end - start));
    // The two spaces in "Le  titre" stay in the source view, while the displayed text below folds
    // them into one.
    QVERIFY(browser.innerHTML().contains("<div id='article'><h1>Le  titre</h1>"));

    const QStringList all = browser.allInnerText();
    QVERIFY(!all.isEmpty());
    QCOMPARE(all.first(),
             QStringLiteral("Menu\nLe titre\n\nPremier paragraphe, sur deux lignes avec du gras et un "
                            "lien.\n\nSecond\nparagraphe & fin.\n\nPied de page"));
}

void TestPageBrowser::pageWithoutRootTag() {
    m_server.setBody("/fragment", "<p>Un <b>texte</b> &amp; caf\xC3\xA9</p>", "text/html");
    PageBrowser browser;
    QVERIFY(charger(browser, m_server.url("/fragment")));
    // The body element is absent from what the server sent, yet present in the result. "&amp;"
    // stays as written here and is decoded only in the displayed text.
    QCOMPARE(browser.innerHTML(), QStringLiteral("<body><p>Un <b>texte</b> &amp; café</p></body>"));
    QCOMPARE(browser.allInnerText().first(), QStringLiteral("Un texte & café"));
}

void TestPageBrowser::charset_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");
    const QString ete = QStringLiteral("Café à l'été");
    QTest::newRow("ISO-8859-1 from the header")
        << fixture("latin1-header.html") << QByteArray("text/html; charset=ISO-8859-1") << ete;
    QTest::newRow("ISO-8859-1 from meta http-equiv")
        << fixture("latin1-meta.html") << QByteArray("text/html") << ete;
    // The two declarations disagree on purpose. Read as ISO-8859-1, the bytes C3 A9 would give two
    // characters instead of "é", so the row passes only if the header decides.
    QTest::newRow("header wins over meta")
        << QByteArray("<meta charset=\"iso-8859-1\"><p>Caf\xC3\xA9 \xC3\xA0 l'\xC3\xA9t\xC3\xA9</p>")
        << QByteArray("text/html;charset=\"utf-8\"") << ete;
    // Byte 80 tells the two charsets apart: it is the euro sign in windows-1252 and a control
    // character in ISO-8859-1.
    QTest::newRow("meta charset windows-1252") << QByteArray("<meta charset=windows-1252><p>\x80 Caf\xE9</p>")
                                               << QByteArray("text/html") << QStringLiteral("€ Café");
    QTest::newRow("undeclared UTF-8")
        << QByteArray("<p>Caf\xC3\xA9 \xC3\xA0 l'\xC3\xA9t\xC3\xA9</p>") << QByteArray("text/html") << ete;
    // E9 followed by a space is not a valid UTF-8 sequence, which is what sends this row to the
    // fallback.
    QTest::newRow("undeclared, not UTF-8: windows-1252")
        << QByteArray("<p>Caf\xE9 \xE0 l'\xE9t\xE9</p>") << QByteArray("text/html") << ete;
    QTest::newRow("unknown header charset falls back to meta")
        << fixture("latin1-meta.html") << QByteArray("text/html; charset=n-importe-quoi") << ete;
}

void TestPageBrowser::charset() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    m_server.setBody("/charset", body, contentType);
    PageBrowser browser;
    QVERIFY(charger(browser, m_server.url("/charset")));
    // The text is searched for rather than compared whole because the rows wrap it in different
    // markup. On failure the decoded page is printed.
    QVERIFY2(browser.innerHTML().contains(expected), qPrintable(browser.innerHTML()));
    QVERIFY2(browser.allInnerText().first().contains(expected), qPrintable(browser.allInnerText().first()));
}

void TestPageBrowser::failedLoadLeavesPageEmpty_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("404 with an error page") << 404;
    QTest::newRow("500") << 500;
    // Status 0 is no HTTP status: it selects the branch without a server in the test.
    QTest::newRow("connection refused") << 0;
}

void TestPageBrowser::failedLoadLeavesPageEmpty() {
    QFETCH(int, status);
    QUrl url;
    std::unique_ptr<TestHttpServer> closed;
    if (status == 0) {
        // This server starts only to obtain an address with a port. It is destroyed before the
        // request, so the connection finds nobody listening.
        closed = std::make_unique<TestHttpServer>();
        url = closed->url("/page");
        closed.reset();
    } else {
        TestHttpServer::Reply reply;
        reply.status = status;
        reply.body = "<html><body><p>Erreur du serveur</p></body></html>";
        m_server.setReply("/erreur", reply);
        url = m_server.url("/erreur");
    }
    PageBrowser browser;
    // A page is put in first: the emptiness checked below then shows that the failed load removed
    // it.
    browser.setHtml("<html><body>page précédente</body></html>");
    // A failed load still ends like the others, with one completed signal and state 4; only the
    // content differs.
    QVERIFY(charger(browser, url));
    QVERIFY(browser.innerHTML().isEmpty());
    QVERIFY(browser.allInnerText().isEmpty());
}

void TestPageBrowser::redirectFollowed() {
    TestHttpServer::Reply moved;
    moved.status = 302;
    moved.headers.append({"Location", m_server.url("/cible").toEncoded()});
    m_server.setReply("/ancienne", moved);
    m_server.setBody("/cible", "<html><body>arrivé</body></html>", "text/html; charset=utf-8");
    PageBrowser browser;
    QVERIFY(charger(browser, m_server.url("/ancienne")));
    QCOMPARE(browser.innerHTML(), QStringLiteral("<body>arrivé</body>"));
}

void TestPageBrowser::navigateAbandonsLoadInProgress() {
    TestHttpServer::Reply hang;
    hang.hang = true;
    m_server.setReply("/bloquee", hang);
    m_server.setBody("/rapide", "<html>rapide</html>", "text/html");
    PageBrowser browser;
    // This spy covers both navigations, unlike the one inside charger, which is created after the
    // first has begun.
    QSignalSpy completed(&browser, &PageBrowser::completed);
    browser.Navigate(m_server.url("/bloquee").toString());
    // Waiting for the request to reach the server makes sure that the second Navigate interrupts a
    // load really under way.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hits("/bloquee"), 1, 5000);
    QVERIFY(charger(browser, m_server.url("/rapide")));
    // One signal for two navigations: the rapid page sent it and the abandoned load sent none.
    QCOMPARE(completed.size(), 1);
    QCOMPARE(browser.innerHTML(), QStringLiteral("rapide"));
    // The abandoned request's connection is closed, not left open.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.inFlight(), 0, 5000);
}

void TestPageBrowser::displayedText_data() {
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("expected");
    QTest::newRow("runs of blanks folded, none at the ends")
        << QByteArray("<p>  un \n\t deux  </p>") << "un deux";
    // The blanks at the end of b, between the elements and at the start of i count as one run,
    // giving one space. Nothing separates "deux" from "trois", so they touch.
    QTest::newRow("blanks across inline elements")
        << QByteArray("<p><b>un </b> <i> deux</i>trois</p>") << "un deuxtrois";
    QTest::newRow("blocks on their own lines")
        << QByteArray("<div>un</div><div>deux</div>trois") << "un\ndeux\ntrois";
    QTest::newRow("paragraphs separated by a blank line")
        << QByteArray("<p>un</p><p>deux</p>") << "un\n\ndeux";
    // One br ends the line; two in a row leave an empty line between the texts.
    QTest::newRow("br breaks the line") << QByteArray("un<br>deux<br><br>trois") << "un\ndeux\n\ntrois";
    QTest::newRow("script, style, noscript, template not shown")
        << QByteArray("<p>un<script>alert('x')</script><style>p{}</style><noscript>n</noscript>"
                      "<template>t</template>deux</p>")
        << "undeux";
    // Only "</script>" ends the script, so the "</p></html>" in its string must not close the
    // paragraph or the page.
    QTest::newRow("end tags inside a script string")
        << QByteArray("<p>un<script>var s = '</p></html>';</script>deux</p>") << "undeux";
    QTest::newRow("head not shown") << QByteArray(
                                           "<html><head><title>Titre</title></head><body>corps</body></html>")
                                    << "corps";
    QTest::newRow("hidden attribute") << QByteArray("<p>un<span hidden>caché</span>deux</p>") << "undeux";
    QTest::newRow("pre keeps its blanks") << QByteArray("<pre>un  deux\n trois</pre>") << "un  deux\n trois";
    // Cells of a row are separated by a tab and rows by a line break.
    QTest::newRow("table cells and rows")
        << QByteArray("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>") << "a\tb\nc";
    QTest::newRow("entities decoded")
        << QByteArray("<p>R&amp;D &lt;news&gt; &eacute;t&eacute;</p>") << "R&D <news> été";
    // Folding applies to ordinary blanks only: both U+00A0 characters must come through.
    QTest::newRow("no-break spaces kept") << QByteArray("a&nbsp;&nbsp;b") << QStringLiteral("a\u00A0\u00A0b");
    QTest::newRow("comments not shown") << QByteArray("un<!-- note -->deux") << "undeux";
    QTest::newRow("empty page") << QByteArray("") << "";
}

void TestPageBrowser::displayedText() {
    QFETCH(QByteArray, html);
    QFETCH(QString, expected);
    PageBrowser browser;
    browser.setHtml(html);
    // setHtml completes without the event loop, so no signal is awaited.
    QCOMPARE(browser.ReadyState(), 4);
    // value(0) gives an empty string when the list is empty, so the empty page passes with no
    // element at all or with a root that has no text.
    QCOMPARE(browser.allInnerText().value(0), expected);
}

void TestPageBrowser::allIsEveryElementRootFirst() {
    PageBrowser browser;
    browser.setHtml("<html><head><title>T</title></head><body><div>un <b>deux</b></div>"
                    "<script>var x = 'secret';</script><p>trois</p></body></html>");
    // In document order: html, head, title, body, div, b, script, p. Elements that are not
    // displayed keep their place with an empty string, so positions in the list match positions in
    // the page.
    const QStringList expected = {"un deux\n\ntrois", "",     "", "un deux\n\ntrois",
                                  "un deux",          "deux", "", "trois"};
    QCOMPARE(browser.allInnerText(), expected);
}

// Runs with a QCoreApplication, which supplies the event loop that the waits need without
// requiring a display.
QTEST_GUILESS_MAIN(TestPageBrowser)
#include "tst_pagebrowser.moc"
