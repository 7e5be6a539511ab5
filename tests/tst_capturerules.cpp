/*
 * Checks text functions for page capture and enclosure naming by comparing their results with
 * written-out expectations. Qt Test calls a slot ending in _data first, to fill a table, then runs
 * the slot of the same name once per row; texteSeulement alone does without a table. The class has
 * no fields, so no row or slot passes state to another and their order is free. The slots carry
 * the names of the global functions they test, which is why the calls start with ::, without which
 * a slot would find itself.
 */
#include "sync/FileNaming.h"
#include "sync/PagePreparation.h"

#include <QtTest>

// The text rules of the item page capture and of enclosure naming.
class TestCaptureRules : public QObject {
    Q_OBJECT
private slots:
    void preparerTexte_data();
    void preparerTexte();
    void texteSeulement();
    void creerRep_EtGetFileName_data();
    void creerRep_EtGetFileName();
    void RechercheSrc_data();
    void RechercheSrc();
    void rechercheServeur_data();
    void rechercheServeur();
    void nomLocalValide_data();
    void nomLocalValide();
    void raisonDocumentActif_data();
    void raisonDocumentActif();
};

void TestCaptureRules::preparerTexte_data() {
    // Column names and types have to match the QFETCH lines of the slot below, because they are
    // looked up by name at run time and a mismatch fails the test rather than the build.
    QTest::addColumn<QString>("captured");
    QTest::addColumn<QString>("debut");
    QTest::addColumn<QString>("fin");
    QTest::addColumn<QString>("expected");

    const QString page = "<p>avant</p><div id='article'>Le texte.</div><div id='footer'>pied</div>";
    QTest::newRow("no markers: whole text, last character included") << page << ""
                                                                     << "" << page;
    // The cut runs from the first character of the start marker up to, but not including, the
    // first character of the end marker.
    QTest::newRow("both markers: start kept, end dropped") << page << "<div id='article'>"
                                                           << "<div id='footer'>"
                                                           << "<div id='article'>Le texte.</div>";
    QTest::newRow("start only: to the end") << page << "<div id='article'>"
                                            << ""
                                            << "<div id='article'>Le texte.</div><div id='footer'>pied</div>";
    QTest::newRow("end only: before the first occurrence") << page << ""
                                                           << "<div id='footer'>"
                                                           << "<p>avant</p><div id='article'>Le texte.</div>";
    // The end marker is present here, yet nothing is cut: one missing marker is enough to give the
    // whole page back, so a site that changes its layout yields too much text rather than none.
    QTest::newRow("absent start leaves it uncut") << page << "<div id='absent'>"
                                                  << "<div id='footer'>" << page;
    QTest::newRow("absent end leaves it uncut") << page << "<div id='article'>"
                                                << "<div id='absent'>" << page;
    QTest::newRow("markers are case-sensitive") << page << "<DIV id='article'>"
                                                << "" << page;
    // The end marker "<p>" is at position 0 and the start marker near the end of the page. A
    // negative length must not reach the cut, so the page comes back whole.
    QTest::newRow("end before start leaves it uncut") << page << "<div id='footer'>"
                                                      << "<p>" << page;
    // "FIN" is first found at 0 and "debut" at 4, so the end precedes the start and the text stays
    // whole. A search for the end beginning at the start marker would find the second "FIN" and
    // give "debut texte " instead.
    QTest::newRow("end searched from the first character, not from the start") << "FIN debut texte FIN"
                                                                               << "debut"
                                                                               << "FIN"
                                                                               << "FIN debut texte FIN";
    // "[" is first at 1 and "]" first at 3, so two characters are kept from position 1. Using the
    // last "]" would keep nearly the whole string.
    QTest::newRow("first occurrences are used") << "a[x]b[x]c]"
                                                << "["
                                                << "]"
                                                << "[x";
    // Both markers are found at 2, which gives a length of zero. Equal positions count as a valid
    // cut with an empty result, unlike an end that lies before the start.
    QTest::newRow("markers that cut to nothing") << "abcdef"
                                                 << "cd"
                                                 << "cd"
                                                 << "";
    // The start is at 2 and the end at 5, so the three characters of the start marker are what
    // remains.
    QTest::newRow("end marker right after the start marker") << "ab<x><y>"
                                                             << "<x>"
                                                             << "<y>"
                                                             << "<x>";
    QTest::newRow("empty text") << ""
                                << ""
                                << ""
                                << "";
    QTest::newRow("empty text with markers") << ""
                                             << "a"
                                             << "b"
                                             << "";

    QTest::newRow("http:// removed, server and path kept") << "voir http://exemple.fr/a/b.html ici"
                                                           << ""
                                                           << ""
                                                           << "voir exemple.fr/a/b.html ici";
    QTest::newRow("every occurrence removed") << "<a href=\"http://a/\">http://b</a>"
                                              << ""
                                              << ""
                                              << "<a href=\"a/\">b</a>";
    QTest::newRow("https:// and capitals stay") << "https://a HTTP://b Http://c"
                                                << ""
                                                << ""
                                                << "https://a HTTP://b Http://c";
    QTest::newRow("one pass: a removal does not form a new match") << "hthttp://tp://x"
                                                                   << ""
                                                                   << ""
                                                                   << "http://x";
    QTest::newRow("removal after the cut, markers matched before it") << "x<a href='http://s/'>y</a>z"
                                                                      << "<a href='http://s/'>"
                                                                      << "</a>"
                                                                      << "<a href='s/'>y";
}

void TestCaptureRules::preparerTexte() {
    QFETCH(QString, captured);
    QFETCH(QString, debut);
    QFETCH(QString, fin);
    QFETCH(QString, expected);
    QCOMPARE(::preparerTexte(captured, debut, fin), expected);
}

// The expected values follow from one rule: a text is appended when it is longer than what has
// been gathered so far. The comparison is by length, not by content.
void TestCaptureRules::texteSeulement() {
    // The root's text comes first and holds everything; shorter texts after it add nothing, a longer one
    // does.
    QCOMPARE(::texteSeulement({"Titre\nUn paragraphe.", "Titre", "Un paragraphe.", ""}),
             "Titre\nUn paragraphe.");
    // "ab" is taken, "c" is shorter than the two characters gathered, and "abc" is longer, so it
    // is appended whole although it repeats "ab".
    QCOMPARE(::texteSeulement({"ab", "c", "abc"}), "ababc");
    // The length compared is that of the gathered text, not of the last one taken: after "a" and
    // "bb" it is 3, so "ccc" is left out. The second "a" is left out because equal length is not
    // enough.
    QCOMPARE(::texteSeulement({"", "a", "a", "bb", "ccc"}), "abb");
    QCOMPARE(::texteSeulement({}), QString());
}

// The name is what follows the last slash of the whole address. The address is not parsed, so
// query, fragment and percent escapes pass through unchanged and the result may be unfit as a
// local file name.
void TestCaptureRules::creerRep_EtGetFileName_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folders and a file name") << "http://exemple.fr/podcasts/2024/episode1.mp3"
                                             << "episode1.mp3";
    QTest::newRow("ends with a slash") << "http://exemple.fr/podcasts/"
                                       << "";
    QTest::newRow("no slash: whole") << "episode.mp3"
                                     << "episode.mp3";
    QTest::newRow("query kept") << "http://e.fr/get.php?id=3&f=a.mp3"
                                << "get.php?id=3&f=a.mp3";
    QTest::newRow("fragment and escapes kept") << "http://e.fr/a%20b.mp3#t=10"
                                               << "a%20b.mp3#t=10";
    // The last slash is the one inside the query, so "get?f=dir" is lost along with the server.
    // The row pins this down as the expected outcome.
    QTest::newRow("slash in the query cuts there") << "http://e.fr/get?f=dir/a.mp3"
                                                   << "a.mp3";
    // In memory the name is a\..\b.mp3, since the doubled backslashes are escapes of the literal.
    // It comes back as it is: refusing backslashes is the job of nomLocalValide, tested further
    // down.
    QTest::newRow("backslash stays in the name") << "http://e.fr/a\\..\\b.mp3"
                                                 << "a\\..\\b.mp3";
    QTest::newRow("empty") << ""
                           << "";
    // The slash is at index 40000, which a signed 16-bit position could not hold.
    QTest::newRow("slash beyond 32767 characters") << QString(40000, 'a') + "/fin.mp3"
                                                   << "fin.mp3";
}

void TestCaptureRules::creerRep_EtGetFileName() {
    QFETCH(QString, url);
    QFETCH(QString, expected);
    // QCOMPARE on the result alone would miss a change made to the argument, so a copy is kept for
    // the second comparison.
    const QString before = url;
    QCOMPARE(::creerRep_EtGetFileName(url), expected);
    QCOMPARE(url, before);
}

// The search goes in three steps: the first "src=" in that exact case, the next double quote after
// it, then the closing quote. If one of them is missing the result is empty, with no second try
// further on.
void TestCaptureRules::RechercheSrc_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first src value") << "<img src=\"a.png\"><img src=\"b.png\">"
                                     << "a.png";
    QTest::newRow("no src=") << "<img href=\"a.png\">"
                             << "";
    QTest::newRow("no quote after src=") << "<img src=a.png>"
                                         << "";
    // The quotes around "t" lie before "src=", so they do not count, and none follows it.
    QTest::newRow("quote before src= not used") << "<a title=\"t\" src=x>"
                                                << "";
    // The closing quote is looked for from the second character after the opening one, so the
    // quote that ends the empty value is skipped and becomes part of the result. The text runs up
    // to the quote before x.
    QTest::newRow("empty value runs to the next quote") << "<img src=\"\" alt=\"x\">"
                                                        << "\" alt=";
    QTest::newRow("no closing quote") << "<img src=\"a.png>"
                                      << "";
    // The shortest value that is read properly: its closing quote is two characters after the
    // opening one, just where the search for it begins.
    QTest::newRow("one character value") << "src=\"a\""
                                         << "a";
    // Nothing follows the opening quote, so the search for the closing one starts past the end of
    // the text and must simply find nothing.
    QTest::newRow("opening quote last") << "src=\""
                                        << "";
    QTest::newRow("case-sensitive") << "<img SRC=\"a.png\" src=\"b.png\">"
                                    << "b.png";
}

void TestCaptureRules::RechercheSrc() {
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(::RechercheSrc(html), expected);
}

// The counterpart of creerRep_EtGetFileName: the part up to and including the last slash, ready to
// have a relative address appended. The slash is again searched in the whole string, query
// included.
void TestCaptureRules::rechercheServeur_data() {
    QTest::addColumn<QString>("adresse");
    QTest::addColumn<QString>("expected");
    QTest::newRow("up to the last slash") << "http://exemple.fr/dossier/page.html"
                                          << "http://exemple.fr/dossier/";
    QTest::newRow("ends with a slash") << "http://exemple.fr/"
                                       << "http://exemple.fr/";
    // Without a slash the result is the first character rather than an empty string or the whole
    // address. Callers cannot use emptiness to detect this case; an empty result comes from an
    // empty address.
    QTest::newRow("no slash: first character") << "exemple"
                                               << "e";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("query kept up to its slash") << "http://e.fr/a?x=b/c"
                                                << "http://e.fr/a?x=b/";
    QTest::newRow("slash beyond 32767 characters") << QString(40000, 'a') + "/b" << QString(40000, 'a') + "/";
}

void TestCaptureRules::rechercheServeur() {
    QFETCH(QString, adresse);
    QFETCH(QString, expected);
    QCOMPARE(::rechercheServeur(adresse), expected);
}

// A name passes when it can stand for one file inside a folder. Path separators of either kind,
// the colon, NUL, the empty name and the two special folder names are refused.
void TestCaptureRules::nomLocalValide_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("file name") << "episode1.mp3" << true;
    QTest::newRow("query in the name") << "get.php?id=3" << true;
    // Two dots are refused as a complete name but not inside a longer one, so a plain search for
    // ".." would be too strict.
    QTest::newRow("dots inside") << "a..b.mp3" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("backslash") << "..\\..\\x.mp3" << false;
    QTest::newRow("colon") << "c:x.mp3" << false;
    QTest::newRow("slash") << "a/b" << false;
    // Joined from parts because a string built from the literal "a\0b" would end at the NUL, and
    // the row would then test the valid name "a".
    QTest::newRow("NUL") << QString("a") + QChar(u'\0') + "b" << false;
}

void TestCaptureRules::nomLocalValide() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(::nomLocalValide(name), valid);
}

// The function answers with a reason, empty when the file is no active document. The table keeps
// just yes or no, so the wording of a reason can change without touching the rows.
void TestCaptureRules::raisonDocumentActif_data() {
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("type"); // as served
    QTest::addColumn<QByteArray>("debut");
    QTest::addColumn<bool>("document");

    // The length is given because the bytes contain NULs, at the first of which the array would
    // otherwise end.
    const QByteArray id3("ID3\x04\x00\x00\x00\x00\x00\x00", 10);
    const QByteArray page = "<!DOCTYPE html><html><script>alert(1)</script></html>";
    // Ordinary podcast files stay as they are, whatever their bytes.
    QTest::newRow("audio") << "show.mp3"
                           << "audio/mpeg" << id3 << false;
    QTest::newRow("audio, no type served") << "show.mp3"
                                           << "" << id3 << false;
    QTest::newRow("video") << "episode.MP4"
                           << "video/mp4"
                           << QByteArray("\0\0\0\x18"
                                         "ftypmp42")
                           << false;
    QTest::newRow("raster image") << "photo.JPG"
                                  << "image/jpeg" << QByteArray("\xFF\xD8\xFF\xE0") << false;
    QTest::newRow("PDF") << "guide.pdf"
                         << "application/pdf" << QByteArray("%PDF-1.7") << false;
    QTest::newRow("archive") << "sources.zip"
                             << "application/zip" << QByteArray("PK\x03\x04") << false;
    // The page's markup is ignored here: a known extension with a harmless type settles the matter
    // before the bytes are considered.
    QTest::newRow("transcript as text, markup inside") << "notes.txt"
                                                       << "text/plain" << page << false;
    QTest::newRow("subtitles") << "sous-titres.vtt"
                               << "text/vtt" << QByteArray("WEBVTT\n\n<v Anne>x") << false;
    QTest::newRow("no extension, audio bytes") << "episode"
                                               << "audio/mpeg" << id3 << false;
    QTest::newRow("query in the name, audio bytes") << "get.php?id=3"
                                                    << "application/octet-stream" << id3 << false;
    QTest::newRow("no extension, empty file") << "vide"
                                              << "" << QByteArray() << false;
    // The page starts at byte 5000 and is still not reported, so the look past leading blanks is
    // bounded. Compare the row with four blanks near the end of the table, which is reported.
    QTest::newRow("no extension, only blanks") << "blancs"
                                               << "" << QByteArray(5000, ' ') + page << false;

    // Documents, by the name's extension in any case: the site's own page names among them.
    QTest::newRow("HTML") << "lecture.html"
                          << "text/html" << page << true;
    QTest::newRow("HTML, any case, no type served") << "Lecture.HtM"
                                                    << "" << QByteArray() << true;
    // The extension is enough on its own: neither an audio type nor audio bytes outweigh it.
    QTest::newRow("index page name") << "index.html"
                                     << "audio/mpeg" << id3 << true;
    QTest::newRow("item page name") << "12.html"
                                    << "" << QByteArray() << true;
    QTest::newRow("server-side HTML") << "page.shtml"
                                      << "" << QByteArray() << true;
    QTest::newRow("XHTML") << "page.xhtml"
                           << "" << QByteArray() << true;
    QTest::newRow("SVG") << "pochette.svg"
                         << "image/svg+xml" << QByteArray("<svg onload=x>") << true;
    QTest::newRow("compressed SVG") << "pochette.SVGZ"
                                    << "" << QByteArray("\x1F\x8B") << true;
    QTest::newRow("XML") << "flux.xml"
                         << "application/octet-stream" << QByteArray() << true;
    QTest::newRow("XML type known to the system") << "flux.rss"
                                                  << "" << QByteArray() << true;
    QTest::newRow("style sheet of XML") << "style.xsl"
                                        << "" << QByteArray() << true;
    QTest::newRow("web archive") << "page.mhtml"
                                 << "" << QByteArray() << true;
    QTest::newRow("HTML application") << "outil.hta"
                                      << "" << QByteArray() << true;

    // Documents by the type they were served with, whatever the name.
    QTest::newRow("served as HTML with a charset") << "lecture.php"
                                                   << "text/html; charset=utf-8" << page << true;
    // Name and served type are separate grounds, and one suffices. The innocent extension and the
    // audio bytes do not cancel the HTML type.
    QTest::newRow("served as HTML under an audio name") << "show.mp3"
                                                        << "text/html" << id3 << true;
    QTest::newRow("served as XHTML") << "lecture"
                                     << "application/xhtml+xml" << page << true;
    QTest::newRow("served as SVG, upper case") << "pochette"
                                               << "IMAGE/SVG+XML" << QByteArray() << true;
    QTest::newRow("served as text/xml") << "donnees"
                                        << "text/xml" << QByteArray() << true;
    // The type is made up, so it can be recognised by its +xml ending alone.
    QTest::newRow("served as any XML type") << "donnees.bin"
                                            << "application/vnd.exemple+xml" << QByteArray() << true;
    QTest::newRow("served as an XML type the system knows") << "flux"
                                                            << "application/atom+xml" << QByteArray() << true;

    // A name whose extension gives no type: a browser guesses from the bytes.
    QTest::newRow("no extension, markup after blanks") << "lecture"
                                                       << "application/octet-stream"
                                                       << " \r\n\t" + page << true;
    QTest::newRow("query in the name, markup after a byte-order mark") << "watch?v=1"
                                                                       << ""
                                                                       << "\xEF\xBB\xBF" + page << true;
    // The length counts two bytes of byte-order mark and six characters of two bytes, 14 in all;
    // the NULs inside would cut the array short without it. A search for plain ASCII "<html" would
    // miss this text.
    QTest::newRow("unknown extension, UTF-16 markup")
        << "lecture.page"
        << "" << QByteArray("\xFF\xFE<\0h\0t\0m\0l\0>\0", 14) << true;
}

// Two checks per row. The second appends kExtensionInerte to the name and passes no served type,
// so that even for the markup rows the new extension alone has to outweigh both the old one and
// the bytes.
void TestCaptureRules::raisonDocumentActif() {
    QFETCH(QString, nom);
    QFETCH(QString, type);
    QFETCH(QByteArray, debut);
    QFETCH(bool, document);
    QCOMPARE(!::raisonDocumentActif(nom, type, debut).isEmpty(), document);
    // The name given to such a file is plain text to a browser, whatever its bytes.
    QVERIFY(::raisonDocumentActif(nom + kExtensionInerte, QString(), debut).isEmpty());
}

// Supplies a main function without a GUI application. The .moc file is included after it because
// the Q_OBJECT class is declared in a source file, and its generated code needs that declaration
// in sight.
QTEST_GUILESS_MAIN(TestCaptureRules)
#include "tst_capturerules.moc"
