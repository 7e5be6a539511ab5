/*
 * Runs sansContenuActif over HTML texts and compares the result character for character, so a lost
 * space or a rewritten entity fails as surely as a script that stays. Two tables feed the first
 * tests, one of texts that must come back as they were, one pairing a text with what must be left
 * of it. A generated megabyte and seeded random mutations then cover size and malformed markup.
 * Filtering a second time must change nothing: the table of removals, the large text and the
 * mutations each check this. The tests share no state, so they can run in any order.
 */
#include "sync/ActiveContentFilter.h"

#include <QRandomGenerator>
#include <QtTest>

// Removing active content from the texts written into the site, everything else kept as written.
class TestActiveContent : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data: that one fills the
    // table, then the test runs once per row.
    void unchanged_data();
    void unchanged();
    void removed_data();
    void removed();
    void largeText();
    void randomMutations();
};

void TestActiveContent::unchanged_data() {
    QTest::addColumn<QString>("text");

    QTest::newRow("plain text") << "Le Journal du soir";
    // Neither the bare & nor the unknown tag may be rewritten: parsing the text and writing it out
    // again would give &amp; here.
    QTest::newRow("markup characters in a name") << "R&D <news>";
    QTest::newRow("comparison") << "a < b && c > d";
    QTest::newRow("formatting markup") << "<p>Un <b>gras</b>, <i class=x>italique</i><br/><hr /></p>";
    QTest::newRow("links and images") << "<a href='https://exemple.fr/a?b=1&c=2'>lien</a> "
                                         "<img src=\"img/photo.jpg\" alt=\"Photo\" width=10>";
    // No closing tags are added for what the text leaves open.
    QTest::newRow("unclosed element") << "<div><p>ouvert <b>gras";
    QTest::newRow("accents and other scripts") << "<p>Élève à l'école — 日本語 😀</p>";
    QTest::newRow("odd spacing and case kept") << "<P  CLASS = 'a'  >x</P ><br>";
    QTest::newRow("comment hiding nothing") << "<!-- note --><p>x</p><!--[if IE]>y<![endif]-->";
    QTest::newRow("non-refresh meta") << "<meta name=\"description\" content=\"résumé\"><p>x</p>";
    // A trigger counts only where it would act: title is not an address attribute, and onclick=
    // outside a tag is plain text.
    QTest::newRow("words that look like triggers")
        << "<p title='javascript: un cours'>onclick=rien, data: ok</p>";
    QTest::newRow("style sheet") << "<style>p > b { color: red }</style><p>x</p>";
    // The data: scheme alone is no reason to cut; the text/html address among the removed rows is
    // the counterpart.
    QTest::newRow("image as data address") << "<img src=\"data:image/png;base64,iVBORw0KGgo=\">";
    QTest::newRow("document with head and body")
        << "<html><head><title>T</title></head><body class=b><p>x</p></body></html>";
    QTest::newRow("NUL and control characters") << QString::fromUtf8("<p>a\0b\x01c</p>", 14);
}

void TestActiveContent::unchanged() {
    QFETCH(QString, text);
    const QString filtered = sansContenuActif(text);
    QCOMPARE(filtered, text);
    // Stronger than equality: with nothing to cut, the result must still share the buffer of its
    // input and not be an equal copy. An empty result is let off, as sharing is not asked of it.
    QVERIFY(filtered.isSharedWith(text) || filtered.isEmpty());
}

void TestActiveContent::removed_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("script with its content") << "<p>a</p><script>alert('<b>x</b>')</script><p>b</p>"
                                             << "<p>a</p><p>b</p>";
    QTest::newRow("upper-case script") << "x<SCRIPT type=text/javascript>alert(1)</SCRIPT >y"
                                       << "xy";
    // With no end tag, a browser takes the rest of the text as script, so the paragraph after it
    // goes too. An object left open is treated otherwise, see its row below.
    QTest::newRow("unclosed script: to the end") << "<p>avant</p><script>alert(1); <p>suite"
                                                 << "<p>avant</p>";
    QTest::newRow("iframe") << "<div>a<iframe src='https://pub.example/'>repli</iframe>b</div>"
                            << "<div>ab</div>";
    QTest::newRow("object and embed")
        << "<object data=f.swf><param name=a value=b><embed src=f.swf></object>c"
        << "c";
    QTest::newRow("lone embed") << "a<embed src=f.swf type=application/x-shockwave-flash>b"
                                << "ab";
    QTest::newRow("applet") << "a<applet code=A.class>repli</applet>b"
                            << "ab";
    QTest::newRow("frameset") << "<frameset cols='50%,50%'><frame src=a.html><frame src=b.html></frameset>x"
                              << "x";
    QTest::newRow("meta refresh, other meta kept")
        << "<meta charset=utf-8><META HTTP-EQUIV=\"Refresh\" CONTENT=\"0;url=https://ailleurs/\">x"
        << "<meta charset=utf-8>x";
    QTest::newRow("base") << "<base href='https://ailleurs/'><a href='p.html'>p</a>"
                          << "<a href='p.html'>p</a>";
    // The blank before a removed attribute goes with it, the one after it stays: hence <body>
    // without a space, but <a href=p > with one.
    QTest::newRow("event attributes")
        << "<body onload=\"go()\"><img src=x.png onerror='steal()' alt=\"X\"><a href=p onClick=f() >p</a>"
        << "<body><img src=x.png alt=\"X\"><a href=p >p</a>";
    // The slash separates the name from the attribute as a blank would and is cut with it; the
    // space before src is kept.
    QTest::newRow("attribute after a slash") << "<img/onerror=alert(1) src=x>"
                                             << "<img src=x>";
    QTest::newRow("attribute after a form feed") << "<img src=x\fonerror=alert(1)>"
                                                 << "<img src=x>";
    QTest::newRow("javascript address") << "<a href=\"javascript:alert(1)\" title=t>lien</a>"
                                        << "<a title=t>lien</a>";
    // Browsers skip blanks before the scheme, and tabs and line breaks within it, so the
    // comparison has to ignore them as well as case.
    QTest::newRow("javascript address, blanks and case")
        << "<a href='  JavaScript:x'>a</a><a href=\"java\tscr\nipt:x\">b</a>"
        << "<a>a</a><a>b</a>";
    // Entities are decoded before the scheme is compared: &#x61; is a, &#106; is j and &colon; is
    // the colon.
    QTest::newRow("entity-encoded javascript")
        << "<a href=\"jav&#x61;script:x\">a</a><a href=\"&#106;avascript&colon;x\">b</a>"
        << "<a>a</a><a>b</a>";
    QTest::newRow("vbscript address") << "<a href='vbscript:msgbox(1)'>a</a>"
                                      << "<a>a</a>";
    QTest::newRow("data text/html address") << "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">a</a>"
                                            << "<a>a</a>";
    QTest::newRow("form action and formaction")
        << "<form action=javascript:x><button formaction='javascript:y'>b</button></form>"
        << "<form><button>b</button></form>";
    QTest::newRow("svg xlink:href") << "<svg><a xlink:href=\"javascript:x\"><text>t</text></a></svg>"
                                    << "<svg><a><text>t</text></a></svg>";
    QTest::newRow("script in a description's escaped HTML, once decoded")
        << QStringLiteral("<p>Résumé</p><script>alert(1)</script>") << QStringLiteral("<p>Résumé</p>");
    QTest::newRow("accented text around a cut")
        << QStringLiteral("é<script>x</script>日本😀<b onclick=f>ü</b>") << QStringLiteral("é日本😀<b>ü</b>");
    QTest::newRow("nested active content") << "<iframe><script>a</script><object>b</object></iframe>c"
                                           << "c";
    QTest::newRow("script inside an unclosed element") << "<div><p>a<script>b</script>c"
                                                       << "<div><p>ac";
    // To a browser <!--> is already a complete, empty comment, which makes the img a real element.
    // The cut runs from <!--> through the later -->, leaving only a and b.
    QTest::newRow("comment ended early by a browser") << "a<!--><img src=x onerror=alert(1)>-->b"
                                                      << "ab";
    // Inside SVG a style element's content is parsed as markup, not as raw text, so the img would
    // be live. The whole style goes, whereas the plain style sheet of the unchanged rows stays.
    QTest::newRow("style read as markup inside SVG")
        << "<svg><style><img src=x onerror=alert(1)></style></svg>"
        << "<svg></svg>";
    // The handler stands some 4000 characters after the style tag and far from its own tag's name,
    // so a search limited to a short stretch would miss it.
    QTest::newRow("long style sheet read as markup inside SVG")
        << "<svg><style>" + QString(3000, QLatin1Char('a')) + "<img src=x " + QString(990, QLatin1Char(' ')) +
               "onerror=alert(1)></style></svg>"
        << "<svg></svg>";
    // With scripting on, noscript holds raw text that ends at the first </noscript>, even one
    // inside a quoted value, and the img after it comes alive. Hence the title is dropped although
    // it is harmless as an attribute.
    QTest::newRow("attribute value read as markup by a browser")
        << "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">t</p></noscript>"
        << "<noscript><p>t</p></noscript>";
    // A browser adds the attributes of a second body tag to the first body, so onload would take
    // effect there.
    QTest::newRow("second body carrying onload") << "<body><p>a</p><body onload=alert(1)>b"
                                                 << "<body><p>a</p><body>b";
    // Cutting the inner <script></script> joins "<" and "script>" into a new script tag, which
    // must go in turn with its content, leaving t.
    QTest::newRow("pieces joined by a cut") << "<<script></script>script>alert(1)</script>t"
                                            << "t";
    // A tag name runs on to a blank, a slash or >, so this opens an element named "scr<script",
    // not a script. Cutting the inner pair would itself produce <script>y.
    QTest::newRow("tag name broken by a tag: no script either way") << "<scr<script>x</script>ipt>y"
                                                                    << "<scr<script>x</script>ipt>y";
    // The 2000 open div tags must come through unclosed, and the cuts after them must still be
    // made at that depth.
    QTest::newRow("deep nesting") << QString("<div>").repeated(2000) + "<b onclick=x>a</b><script>x</script>b"
                                  << QString("<div>").repeated(2000) + "<b>a</b>b";
    QTest::newRow("many attributes") << "<a" + QString(" b").repeated(1000) + " onclick=x c>t</a>"
                                     << "<a" + QString(" b").repeated(1000) + " c>t</a>";
    // The cut starts at the broken tag: its open quote would otherwise swallow whatever follows
    // the text in a page, up to the next quote.
    QTest::newRow("start tag broken off at the end") << "titre <img src=x title=\""
                                                     << "titre ";

    // Constructs after which a browser still shows the rest of the text: only their active part goes.
    QTest::newRow("stray frameset with onload in a body") << "<p>a</p><frameset onload=alert(1)><p>suite</p>"
                                                          << "<p>a</p><p>suite</p>";
    // Once a body has content, a browser ignores frameset tags and shows what is between them. So
    // just the two tags go here, while the frameset opening a text, above, goes with its frames.
    QTest::newRow("closed frameset in a body")
        << "<p>a</p><frameset onload=alert(1)><p>b</p></frameset><p>suite</p>"
        << "<p>a</p><p>b</p><p>suite</p>";
    // Removing everything from the open style to the end would lose the visible paragraph. Only
    // the style tag and the handler go; the img stays with its src.
    QTest::newRow("style left open in SVG in a table caption")
        << "<table><caption><svg><style><img src=x onerror=alert(1)><p>suite</p>"
        << "<table><caption><svg><img src=x><p>suite</p>";
    QTest::newRow("style left open in a MathML glyph in a table")
        << "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)><p>suite</p>"
        << "<math><mtext><table><mglyph><img src=x><p>suite</p>";
    // Both style tags go, as does the iframe with its end tag; the svg between them and the
    // paragraph stay.
    QTest::newRow("style left open in a MathML glyph, SVG style inside")
        << "<math><mtext><table><mglyph><style><svg><style><iframe src=x></iframe><p>suite</p>"
        << "<math><mtext><table><mglyph><svg><p>suite</p>";
    // What follows an object left open is its fallback, which a browser may show: the object tag
    // goes alone, and the script inside it is cut separately.
    QTest::newRow("object left open: its fallback content")
        << "<p>a</p><object data=x.swf><script>x</script><p>suite</p>"
        << "<p>a</p><p>suite</p>";
    QTest::newRow("applet left open: its fallback content") << "a<applet code=A.class><b onclick=x>suite</b>"
                                                            << "a<b>suite</b>";
}

void TestActiveContent::removed() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(sansContenuActif(text), expected);
    // The expected text must itself pass untouched, which shows that no cut leaves pieces that
    // form active content anew.
    QCOMPARE(sansContenuActif(expected), expected);
}

// A megabyte of markup with active content spread through it: every piece goes, in one linear pass.
void TestActiveContent::largeText() {
    QString text;
    QString expected;
    // The size of the input ends the loop, not a count of rounds; expected stays shorter, since
    // the removed parts are never added to it.
    for (int i = 0; text.size() < 1024 * 1024; ++i) {
        const QString kept =
            QStringLiteral("<p class='c%1'>Élément %1 &amp; <a href='https://e.fr/%1'>lien</a></p>").arg(i);
        // Rounds 0, 10, 20 and so on add a script, to the input only; the img with its handler
        // comes in each round.
        text += kept + (i % 10 == 0 ? QStringLiteral("<script>alert(%1)</script>").arg(i) : QString());
        text += QStringLiteral("<img src=i%1.png onerror=x()>").arg(i);
        expected += kept + QStringLiteral("<img src=i%1.png>").arg(i);
    }
    QCOMPARE(sansContenuActif(text), expected);
    QCOMPARE(sansContenuActif(expected), expected);
}

// Random mutations of hostile and ordinary snippets: no crash, and filtering again changes nothing.
void TestActiveContent::randomMutations() {
    const QStringList seeds = {
        "<p onclick=x>a<script>b</script><a href='javascript:c'>d</a></p>",
        "<!--><img src=x onerror=y>--><svg><style><img src=x onerror=y></style></svg>",
        "<iframe><object><embed src=x></object></iframe><meta http-equiv=refresh content=0>",
        "R&D <news> a < b && c <b>gras</b> <img/onerror=x src=y> <base href=z>",
        "<noscript><p title=\"</noscript><img src=x onerror=y>\"></p></noscript><body onload=x>",
    };
    // The \0 written at the end counts in the literal's size, so NUL is among the characters
    // drawn.
    const QString alphabet = QStringLiteral("<>/=\"' \t\f&#;:-!?abcdefghijklmnopqrstuvwxyzSCRIPTé\0");
    // A fixed seed makes a failing text come back on the next run.
    QRandomGenerator random(20240607);
    for (int round = 0; round < 3000; ++round) {
        QString text = seeds[random.bounded(seeds.size())];
        const int mutations = 1 + random.bounded(8);
        for (int m = 0; m < mutations; ++m) {
            // Positions go from 0 to the size included, so insertion at the very end happens; the
            // + 1 also keeps the bound above zero once removals have emptied the text.
            const int at = random.bounded(text.size() + 1);
            switch (random.bounded(3)) {
            case 0:
                text.insert(at, alphabet[random.bounded(alphabet.size())]);
                break;
            case 1:
                // Takes out 1 to 3 characters; fewer are removed near the end, and none at the end
                // itself.
                text.remove(at, 1 + random.bounded(3));
                break;
            default:
                // Splices in up to 29 characters of a seed, starting at offset 0 to 19, so a piece
                // often begins or breaks off inside a tag.
                text.insert(at,
                            seeds[random.bounded(seeds.size())].mid(random.bounded(20), random.bounded(30)));
            }
        }
        const QString once = sansContenuActif(text);
        const QString twice = sansContenuActif(once);
        // No expected result is known for a random text, so stability under a second pass is what
        // is checked. QFAIL leaves the test at the first text that breaks it.
        if (twice != once)
            QFAIL(qPrintable(
                QStringLiteral("not idempotent on: %1\nonce: %2\ntwice: %3").arg(text, once, twice)));
    }
}

// Only strings are handled, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestActiveContent)
#include "tst_activecontent.moc"
