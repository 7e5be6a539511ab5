/*
 * Tests the saving of a feed's pictures at three levels: functions that rewrite HTML or judge
 * first bytes, whole runs against a test server, and the option as the catalogue keeps it. The
 * string tests give their own lookup from absolute address to local name, where an empty answer
 * means not saved. The run tests fill a server, register a feed, launch a Synchroniser, then
 * compare the files written, the server's hit counts and the total shown in panel 3. Expected file
 * names are computed again from the picture bytes, so a picture's content, not its address,
 * decides what a test looks for.
 */
#include "catalogue/CatalogueStore.h"
#include "program/ProgramFolder.h"
#include "support/TestFiles.h"
#include "support/TestProgramFolder.h"
#include "sync/FeedFolder.h"
#include "sync/PictureRewriting.h"
#include "sync/StorageTotal.h"
#include "sync/Synchroniser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Pictures that differ by their content: the magic number of their type, then filler.
QByteArray png(char remplissage, int taille = 3000) {
    // The signature takes 8 bytes, so the result is 8 bytes longer than the filler: 3008 by
    // default. Different filler letters give different hashes and so different files.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(taille, remplissage);
}
QByteArray webp() {
    // The length is given because the literal holds NUL bytes: read as a plain C string it would
    // stop after five bytes, before WEBP. 4 + 4 + 8 makes the 16.
    return QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + QByteArray(40, 'w');
}
QByteArray jpeg(char remplissage) {
    return QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(100, remplissage);
}

// Rebuilds the name a saved picture should have: the first 16 hex digits of the SHA-256 of its
// bytes, so the first 8 bytes of the hash. The prefix "images/" is 7 characters long, which is
// what the mid(7) calls below cut off to get the bare file name.
QString nomImage(const QByteArray &contenu, const QString &extension) {
    return QStringLiteral("images/") +
           QString::fromLatin1(
               QCryptographicHash::hash(contenu, QCryptographicHash::Sha256).toHex().left(16)) +
           u'.' + extension;
}

QByteArray lire(const QString &path) {
    return contenu(path, "<absent>");
}

} // namespace

// Each run test builds its own Site, with its own folder, catalogue and server, so no test relies
// on files left by another.
class TestPictures : public QObject {
    Q_OBJECT

    // A program folder with its catalogue, and a server holding a feed, its pages and their pictures.
    struct Site : TestProgramFolder {
        Site() : TestProgramFolder(5000) {}
        // Absolute address on the test server, as UTF-8 bytes so that it can be joined into the
        // XML and HTML bodies, which are QByteArray.
        QByteArray adresse(const QString &path) const { return url(path).toUtf8(); }
        // The settings are filled by position: the sixth value is the picture option, read back as
        // RAMENERIMAGES_RSS in the catalogue test, and the fourth stays 0. A change to the order
        // of the fields in FeedSettings must be followed here.
        void ajouter(const QString &nom, const QString &path, int web, int html, bool images) {
            inscrireFlux(nom, url(path), FeedSettings{"", "", web, 0, html, images ? 1 : 0});
        }
        // Builds a new Synchroniser for each call and destroys it before returning. A second call
        // therefore shares just the host, the catalogue and the folder with the first, and the
        // files are read once the run is over.
        Synchroniser::Fin lancer() {
            Synchroniser run(host, catalogue, dossier());
            return run.synchroniser();
        }
        // Bare names of the files in the feed's images folder, sorted by name; empty when the
        // folder does not exist. Hidden files are listed too, so a leftover of that kind would
        // make an exact comparison fail.
        QStringList images(const QString &flux) const {
            return QDir(chemin(QStringLiteral("mesrss/") + flux + QStringLiteral("/images")))
                .entryList(QDir::Files | QDir::Hidden);
        }
    };

    // Two items whose pages and descriptions carry pictures of every kind, and pictures that are refused.
    static void servir(Site &s) {
        const QByteArray hote = s.server.url("/").authority().toUtf8();
        // The base makes "a.png" resolve to /art/a.png, the very address that the second img gives
        // in full: two spellings, one download. Nothing is set on the server for /absente.png, and
        // the last line holds references inside a comment and a script, which are not pictures of
        // the page.
        const QByteArray page1 =
            "<html><head><base href=\"/art/\"><title>Un</title></head><body>\n"
            "<p><img src=\"a.png\" alt=\"relatif à la base\"></p>\n"
            "<img srcset=\"/b.png 1x, /c.jpg 2x\" src=\"http://" +
            hote +
            "/art/a.png\">\n"
            "<picture><source srcset=\"/w.webp\"><img src=\"/c.jpg\"></picture>\n"
            "<video poster=\"//" +
            hote +
            "/p.gif\"></video>\n"
            "<img data-src=\"/l.png\" src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">\n"
            "<img src=\"/s.svg\"><img src=\"/h.png\"><img src=\"/absente.png\"><img src=\"/grande.png\">\n"
            "<!-- <img src=\"/commentaire.png\"> --><script>var i = '<img src=\"/script.png\">';</script>\n"
            "</body></html>";
        // No base here, so the addresses resolve against the page itself. The two pictures have
        // different addresses but the same bytes.
        const QByteArray page2 = "<html><body><img src=\"/art/a.png\"><img src=\"/copie.png\"></body></html>";
        s.server.setBody("/page1.html", page1, "text/html; charset=utf-8");
        s.server.setBody("/page2.html", page2, "text/html; charset=utf-8");
        s.server.setBody("/art/a.png", png('a'), "image/png");
        s.server.setBody("/copie.png", png('a'), "image/png");
        s.server.setBody("/b.png", png('b'), "image/png");
        s.server.setBody("/c.jpg", jpeg('c'), "image/jpeg");
        s.server.setBody("/w.webp", webp(), "image/webp");
        s.server.setBody("/p.gif", "GIF89a" + QByteArray(40, 'p'), "image/gif");
        // The served type says nothing about the kind of picture, so the .png extension must come
        // from the bytes.
        s.server.setBody("/l.png", png('l'), "application/octet-stream");
        s.server.setBody("/d.png", png('d'), "image/png");
        s.server.setBody("/s.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml");
        // The reverse case: the type promises a PNG but the bytes are markup, and the bytes must
        // win.
        s.server.setBody("/h.png", "<html><body>pas une image</body></html>", "image/png");
        // The filler alone reaches kTailleMaxImage, so with the 8 bytes of signature the body is 8
        // bytes too large.
        s.server.setBody("/grande.png", png('g', int(kTailleMaxImage)), "image/png");
        // This picture and the next are valid, so fetching one by mistake would leave an extra
        // file in images/ as well as a hit on the server.
        s.server.setBody("/commentaire.png", png('x'), "image/png");
        s.server.setBody("/script.png", png('y'), "image/png");
        // The markup of a description is escaped once for the XML. Both descriptions name /d.png,
        // so that one download has to serve two items.
        const QByteArray items = "<item><title>Un</title><link>" + s.adresse("/page1.html") +
                                 "</link><description>&lt;img src=\"/d.png\"&gt; et &lt;img "
                                 "src=\"/s.svg\"&gt;</description></item>"
                                 "<item><title>Deux</title><link>" +
                                 s.adresse("/page2.html") +
                                 "</link><description>&lt;img src=\"/d.png\"&gt;</description></item>";
        s.server.setBody("/feed.xml",
                         "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>F</title>" + items +
                             "</channel></rss>");
    }

private slots:
    // Each row gives the HTML and the text expected after rewriting, against the base and the four
    // saved names set in the test below. /autre.png is not among those names, so it stands for a
    // picture that was not saved.
    void referencesRewrittenInPlace_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("src") << "<p>x</p><IMG class=a SRC='http://site.fr/a.png' alt=\"a\">"
                             << "<p>x</p><IMG class=a SRC='images/A.png' alt=\"a\">";
        QTest::newRow("relative, unquoted, entities") << "<img src=../a.png?x=1&amp;y=2 />"
                                                      << "<img src=images/Q.png />";
        QTest::newRow("protocol-relative") << "<img src=\"//site.fr/a.png\">"
                                           << "<img src=\"images/A.png\">";
        // A candidate's address runs up to white space, so the comma inside "/c,d.png" belongs to
        // it, while a comma after a descriptor separates candidates. The spaces, the line break
        // and the "(x)" come out as they were.
        QTest::newRow("srcset, candidates and descriptors")
            << "<img srcset=\" /a.png 1x,\n http://site.fr/b.png  480w , /c,d.png (x) 2x, /autre.png 3x\">"
            << "<img srcset=\" images/A.png 1x,\n images/B.png  480w , images/CD.png (x) 2x, /autre.png "
               "3x\">";
        // With no descriptor, the commas that end an address are separators and not part of it:
        // "/b.png,," is looked up as /b.png and both commas are kept.
        QTest::newRow("srcset, commas ending an address")
            << "<img srcset=\"/a.png, /b.png,, /autre.png, /c,d.png 2x\">"
            << "<img srcset=\"images/A.png, images/B.png,, /autre.png, images/CD.png 2x\">";
        QTest::newRow("picture and source") << "<picture><source srcset=\"/a.png\" type=image/png>"
                                               "<img src=\"/b.png\"></picture>"
                                            << "<picture><source srcset=\"images/A.png\" type=image/png>"
                                               "<img src=\"images/B.png\"></picture>";
        QTest::newRow("video poster") << "<video poster=/a.png src=/film.mp4></video>"
                                      << "<video poster=images/A.png src=/film.mp4></video>";
        // The lazy attribute takes the place of the placeholder: the old src goes and data-src is
        // renamed, so the element does not end up with two src attributes.
        QTest::newRow("data-src becomes src")
            << "<img src=\"data:image/gif;base64,R0\" data-src=\"/a.png\" alt>"
            << "<img src=\"images/A.png\" alt>";
        // One saved candidate is enough for the list to replace srcset; the unsaved /autre.png
        // stays in it under its own address.
        QTest::newRow("data-srcset becomes srcset")
            << "<img data-srcset=\"/a.png 1x, /autre.png 2x\" srcset=\"/petite.png\">"
            << "<img srcset=\"images/A.png 1x, /autre.png 2x\">";
        QTest::newRow("lazy attribute not saved stays")
            << "<img src=\"/a.png\" data-src=\"/autre.png\">"
            << "<img src=\"images/A.png\" data-src=\"/autre.png\">";
        QTest::newRow("not saved, local and data stay")
            << "<img src=\"/autre.png\"><img src=\"file:///a.png\"><img src=\"data:image/png;base64,iV\">"
            << "<img src=\"/autre.png\"><img src=\"file:///a.png\"><img src=\"data:image/png;base64,iV\">";
        QTest::newRow("comments, scripts and other elements stay")
            << "<!-- <img src=/a.png> --><script>x='<img src=/a.png>'</script><a href=/a.png>"
               "<iframe src=/a.png></iframe>"
            << "<!-- <img src=/a.png> --><script>x='<img src=/a.png>'</script><a href=/a.png>"
               "<iframe src=/a.png></iframe>";
        QTest::newRow("a tag inside a processing instruction or a document type is none")
            << "<?x <img src=/autre.png>><!DOCTYPE html <img src=/autre.png>><img src=/a.png>"
            << "<?x <img src=/autre.png>><!DOCTYPE html <img src=/autre.png>><img src=images/A.png>";
        // The 2000 div elements are never closed, so the picture lies 2000 levels deep and must
        // still be found.
        QTest::newRow("past the parser's nesting bound")
            << QString("<div>").repeated(2000) + "<img src=/a.png>"
            << QString("<div>").repeated(2000) + "<img src=images/A.png>";
        // The NUL is added as a QChar because a string literal converted to QString would end at
        // it, leaving the row empty.
        QTest::newRow("after a NUL character")
            << QChar(0) + QString("<img src=/a.png>") << QChar(0) + QString("<img src=images/A.png>");
        // The last character before the ampersand takes two UTF-16 units in a QString, so a
        // position counted in characters would cut the text in the wrong place. The unfinished tag
        // at the end must come out untouched.
        QTest::newRow("text around kept, non-ASCII too")
            << "é\u00A0<b>« <img src=/a.png> »</b>\U0001F600 & <broken"
            << "é\u00A0<b>« <img src=images/A.png> »</b>\U0001F600 & <broken";
    }
    // Makes three checks on each row: the rewriting itself, the agreement between the addresses
    // looked up and those announced by adressesImages, and the return of the input unchanged when
    // nothing is saved.
    void referencesRewrittenInPlace() {
        QFETCH(QString, html);
        QFETCH(QString, attendu);
        // The keys are absolute addresses with their entities decoded, the form in which the
        // lookup receives them. A missing key gives an empty QString, which means not saved.
        const QHash<QString, QString> noms{
            {"http://site.fr/a.png", "images/A.png"},
            {"http://site.fr/b.png", "images/B.png"},
            {"http://site.fr/c,d.png", "images/CD.png"},
            {"http://site.fr/a.png?x=1&y=2", "images/Q.png"},
        };
        const QUrl base(QStringLiteral("http://site.fr/art/page.html"));
        QCOMPARE(imagesLocales(html, base, [&](const QString &a) { return noms.value(a); }), attendu);
        // Every address looked up is one the run is told to fetch.
        QStringList demandees;
        imagesLocales(html, base, [&](const QString &a) {
            demandees.append(a);
            return QString();
        });
        // Duplicates are dropped but the order of first appearance is kept, because adressesImages
        // must give each address once and in that order. A set would lose the order.
        QStringList uniques;
        for (const QString &a : std::as_const(demandees))
            if (!uniques.contains(a))
                uniques.append(a);
        QCOMPARE(adressesImages(html, base), uniques);
        // With no picture saved even a lazy attribute must keep its name, so the whole text has to
        // be identical to the input.
        QCOMPARE(imagesLocales(html, base, [](const QString &) { return QString(); }), html);
    }

    void baseOfAPage() {
        const QUrl page(QStringLiteral("http://site.fr/a/b.html"));
        QCOMPARE(adresseDeBase(QStringLiteral("<img src=x>"), page), page);
        // The first base with an href wins over "/e/", whatever the case of its letters, and its
        // entity is decoded.
        QCOMPARE(
            adresseDeBase(QStringLiteral("<head><BASE HREF=\"/c/&amp;d/\"><base href=/e/></head>"), page),
            QUrl(QStringLiteral("http://site.fr/c/&d/")));
        // A base without href does not count as the first one, so the search goes on. The address
        // found has no scheme and takes the page's http.
        QCOMPARE(adresseDeBase(QStringLiteral("<base target=_blank><base href=//autre.fr/>"), page),
                 QUrl(QStringLiteral("http://autre.fr/")));
        // The word in the text and the element named "bas" only resemble a base, so the page's own
        // address is returned.
        QCOMPARE(adresseDeBase(QStringLiteral("<p>base href=/c/ <b>ase</b></p><bas e href=/d/>"), page),
                 page);
        // The second letter is the Cyrillic U+0430, which looks like a Latin "a": the name of the
        // element must be compared by its code points.
        QCOMPARE(adresseDeBase(QStringLiteral("<b\u0430se href=/c/>"), page), page);
    }

    // A reading kept for the run (fetching ahead's, of a page that arrived) serves only the same text, once,
    // whatever the base it is then read against.
    void readingKeptForTheSameText() {
        const QUrl a(QStringLiteral("http://a.fr/p/page.html"));
        const QUrl b(QStringLiteral("http://b.fr/q/page.html"));
        const QString html = QStringLiteral("<p><img src=x.png><img srcset='y.png 2x'></p>");
        // Differs from the first text by one letter and has the same length, so recognising a kept
        // reading by its length would give x.png instead of z.png.
        const QString autre = QStringLiteral("<p><img src=z.png><img srcset='y.png 2x'></p>");
        QCOMPARE(adressesImages(html, a), (QStringList{"http://a.fr/p/x.png", "http://a.fr/p/y.png"}));
        QCOMPARE(adressesImages(html, b), (QStringList{"http://b.fr/q/x.png", "http://b.fr/q/y.png"}));
        QCOMPARE(adressesImages(autre, a), (QStringList{"http://a.fr/p/z.png", "http://a.fr/p/y.png"}));
        const auto nom = [](const QString &adresse) {
            return adresse == u"http://a.fr/p/x.png" ? QStringLiteral("images/X.png") : QString();
        };
        const QString attendu = QStringLiteral("<p><img src=images/X.png><img srcset='y.png 2x'></p>");
        QCOMPARE(imagesLocales(html, a, nom), attendu);
        // Repeated on purpose: a kept reading serves once, so this call must reach the same result
        // without it.
        QCOMPARE(imagesLocales(html, a, nom), attendu);
        QCOMPARE(imagesLocales(html, b, nom), html);
    }

    // An empty extension means refused. The bytes must show a known raster format and the served
    // type must not contradict it as markup would; an empty type or octet-stream is accepted.
    void rasterPicturesOnly_data() {
        QTest::addColumn<QByteArray>("debut");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("extension");
        QTest::newRow("png") << png('x') << "image/png"
                             << "png";
        QTest::newRow("jpeg, no type") << jpeg('x') << ""
                                       << "jpg";
        QTest::newRow("gif, octet-stream") << QByteArray("GIF87a....") << "application/octet-stream"
                                           << "gif";
        QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << "image/webp"
                              << "webp";
        // The literal is cut after \x1c because the "f" of "ftyp" would otherwise be read as a
        // further hex digit. The main brand is mif1; avif appears in the compatible brands that
        // follow. 4 + 8 + 4 + 12 makes the 28 bytes, the size given by the first four.
        QTest::newRow("avif, compatible brand") << QByteArray("\0\0\0\x1c"
                                                              "ftypmif1\0\0\0\0mif1avifmiaf",
                                                              28)
                                                << "image/avif"
                                                << "avif";
        QTest::newRow("ico") << QByteArray("\0\0\1\0\1\0\x10\x10", 8) << "image/x-icon"
                             << "ico";
        QTest::newRow("bmp") << (QByteArray("BM") + QByteArray(20, '\0')) << "image/bmp"
                             << "bmp";
        QTest::newRow("png served as jpeg: the bytes name it") << png('x') << "image/jpeg"
                                                               << "png";
        QTest::newRow("svg") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>") << "image/svg+xml"
                             << "";
        // The parameter after the semicolon must not hide the refused type.
        QTest::newRow("png served as svg") << png('x') << "image/svg+xml; charset=utf-8"
                                           << "";
        QTest::newRow("html served as png") << QByteArray("<html><body>") << "image/png"
                                            << "";
        QTest::newRow("png served as html") << png('x') << "text/html"
                                            << "";
        // The same kind of ftyp box as AVIF, but neither of its brands, isom and avc1, is avif:
        // the box alone is not enough to accept the bytes.
        QTest::newRow("mp4 is not avif") << QByteArray("\0\0\0\x18"
                                                       "ftypisom\0\0\0\0isomavc1",
                                                       24)
                                         << ""
                                         << "";
        QTest::newRow("empty") << QByteArray() << "image/png"
                               << "";
    }
    void rasterPicturesOnly() {
        QFETCH(QByteArray, debut);
        QFETCH(QString, type);
        QFETCH(QString, extension);
        QString raison;
        QCOMPARE(extensionImage(debut, type, &raison), extension);
        // A reason is given exactly when the picture is refused.
        QCOMPARE(raison.isEmpty(), !extension.isEmpty());
    }

    // The run with the option on, pages fetched ahead or not: pictures saved once each, references rewritten,
    // refused ones kept as they were, the total counting them.
    void runSavesPicturesOfPagesAndDescriptions_data() {
        QTest::addColumn<bool>("enAvance");
        QTest::newRow("fetched ahead") << true;
        QTest::newRow("without fetching ahead") << false;
    }
    void runSavesPicturesOfPagesAndDescriptions() {
        QFETCH(bool, enAvance);
        // The variable belongs to the whole process: it is set before the run and removed after
        // it, or later tests would inherit this row's choice.
        qputenv("QUILLET_FETCH_AHEAD", enAvance ? "1" : "0");
        Site s;
        // Room for the largest picture refused: it is refused for its size alone.
        s.host.limit = QStringLiteral("100");
        servir(s);
        s.ajouter("F", "/feed.xml", 1, 1, true);
        QVERIFY2(s.lancer() == Synchroniser::Fin::Normale, qPrintable(s.host.panel(1)));
        qunsetenv("QUILLET_FETCH_AHEAD");

        const QString a = nomImage(png('a'), "png");
        const QString d = nomImage(png('d'), "png");
        QStringList attendues{a,
                              nomImage(png('b'), "png"),
                              nomImage(jpeg('c'), "jpg"),
                              nomImage(webp(), "webp"),
                              nomImage("GIF89a" + QByteArray(40, 'p'), "gif"),
                              nomImage(png('l'), "png"),
                              d};
        // The folder listing gives bare names in sorted order, whereas the expected names carry
        // "images/" and follow the order of the page, so the prefix is cut and the list sorted
        // before comparing. Both lists are joined into one string, which shows them whole on a
        // mismatch.
        for (QString &nom : attendues)
            nom.remove(QStringLiteral("images/"));
        attendues.sort();
        QCOMPARE(s.images("f").join(u' '), attendues.join(u' '));
        QCOMPARE(lire(s.chemin("mesrss/f/images/") + a.mid(7)), png('a'));

        const QString page1 = QString::fromUtf8(lire(s.chemin("mesrss/f/1.html")));
        // The pieces follow the page: address through the base, srcset beside src, source with its
        // fallback, poster, lazy attribute, then the four refused or absent pictures and the
        // comment, unchanged.
        for (const QString &morceau :
             {"<img src=\"" + a + "\" alt=\"relatif à la base\">",
              "<img srcset=\"" + nomImage(png('b'), "png") + " 1x, " + nomImage(jpeg('c'), "jpg") +
                  " 2x\" src=\"" + a + "\">",
              "<source srcset=\"" + nomImage(webp(), "webp") + "\"><img src=\"" + nomImage(jpeg('c'), "jpg") +
                  "\">",
              "<video poster=\"" + nomImage("GIF89a" + QByteArray(40, 'p'), "gif") + "\"></video>",
              "<img src=\"" + nomImage(png('l'), "png") + "\">",
              QStringLiteral("<img src=\"/s.svg\"><img src=\"/h.png\"><img src=\"/absente.png\">"
                             "<img src=\"/grande.png\">"),
              QStringLiteral("<!-- <img src=\"/commentaire.png\"> -->")})
            QVERIFY2(page1.contains(morceau), qPrintable(morceau + "\n" + page1));
        // The base and the script went with the filter; the pictures in them were not fetched.
        QVERIFY(!page1.contains(QStringLiteral("<base")));
        QCOMPARE(s.server.hits("/commentaire.png") + s.server.hits("/script.png"), 0);

        // The same picture under two addresses, and on two pages, is one file.
        QCOMPARE(lire(s.chemin("mesrss/f/2.html")),
                 QByteArray("\xEF\xBB\xBF<body><img src=\"" + a.toUtf8() + "\"><img src=\"" + a.toUtf8() +
                            "\"></body>\r\n"));
        // The address appears three times over the two pages but is requested once.
        QCOMPARE(s.server.hits("/art/a.png"), 1);
        const QByteArray index = lire(s.chemin("mesrss/f/index.html"));
        // One reference for each of the two items, from the single download checked below.
        QCOMPARE(index.count("<img src=\"" + d.toUtf8() + "\">"), 2);
        QVERIFY(index.contains("<img src=\"/s.svg\">"));
        QCOMPARE(s.server.hits("/d.png"), 1);

        // The storage total counts every file of the folder, pictures included.
        StorageTotal total;
        // Each file is added by its own call, as the step that keeps a file does, and the
        // resulting text must equal the one in panel 3.
        for (const fso::FileEntry &file : FeedFolder(s.chemin("mesrss/f")).fichiersComptes())
            total.ajouterFichier(file.Size);
        QCOMPARE(s.host.panel(3), total.texte());
        // The temporary folder of what was fetched ahead went with the run.
        QCOMPARE(QDir(s.chemin("mesrss")).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"f"});
    }

    // Without the option, the site is the one written before pictures could be saved: every reference as
    // it was (less "http://"), no folder images, no picture asked for.
    void optionOffLeavesTheSiteAsBefore() {
        Site s;
        servir(s);
        s.ajouter("F", "/feed.xml", 1, 1, false);
        QVERIFY2(s.lancer() == Synchroniser::Fin::Normale, qPrintable(s.host.panel(1)));
        QVERIFY(!QFileInfo::exists(s.chemin("mesrss/f/images")));
        // Compared to the last byte, byte order mark and CRLF included, so any change to pages
        // written without the option shows here.
        QCOMPARE(lire(s.chemin("mesrss/f/2.html")),
                 QByteArray("\xEF\xBB\xBF<body><img src=\"/art/a.png\"><img "
                            "src=\"/copie.png\"></body>\r\n"));
        const QString hote = s.server.url("/").authority();
        QVERIFY(QString::fromUtf8(lire(s.chemin("mesrss/f/1.html")))
                    .contains("<img srcset=\"/b.png 1x, /c.jpg 2x\" src=\"" + hote + "/art/a.png\">"));
        for (const char *requete : {"/art/a.png", "/d.png", "/b.png", "/l.png"})
            QCOMPARE(s.server.hits(requete), 0);
    }

    // A picture that would pass the limit is not saved; one under it is.
    void pictureOverTheLimitNotSaved() {
        Site s;
        s.host.limit = QStringLiteral("1");
        // The limit is 1 Mo, that is 1024 Ko, and each picture weighs 700 Ko and 8 bytes: the
        // first fits, both would need about 1400 Ko. Their fillers differ; identical bytes would
        // share one file and the second would add nothing to the total.
        const QByteArray grande = png('g', 700 * 1024);
        s.server.setBody("/g1.png", grande, "image/png");
        s.server.setBody("/g2.png", png('h', 700 * 1024), "image/png");
        s.server.setBody("/feed.xml", "<?xml version=\"1.0\"?><rss><channel><title>F</title><item><title>Un"
                                      "</title><description>&lt;img src=\"" +
                                          s.adresse("/g1.png") + "\"&gt;&lt;img src=\"" +
                                          s.adresse("/g2.png") +
                                          "\"&gt;</description></item></channel></rss>");
        s.ajouter("F", "/feed.xml", 0, 0, true);
        QVERIFY2(s.lancer() == Synchroniser::Fin::Normale, qPrintable(s.host.panel(1)));
        QCOMPARE(s.images("f"), QStringList{nomImage(grande, "png").mid(7)});
        const QByteArray index = lire(s.chemin("mesrss/f/index.html"));
        QVERIFY(index.contains("<img src=\"" + nomImage(grande, "png").toUtf8() + "\"><img src=\"" +
                               s.adresse("/g2.png") + "\">"));
    }

    // An unchanged feed counts its pictures with its other files; the folder's optimisation never reads
    // them and counts them on both sides.
    void unchangedFeedCountsItsPictures() {
        Site s;
        servir(s);
        s.ajouter("F", "/feed.xml", 1, 1, true);
        QVERIFY2(s.lancer() == Synchroniser::Fin::Normale, qPrintable(s.host.panel(1)));
        const QString apres = s.host.panel(3);
        QVERIFY(!s.images("f").isEmpty());
        // Panels are emptied so that the text compared next has to come from the second run and
        // not from the first.
        s.host.panels = {};
        QVERIFY2(s.lancer() == Synchroniser::Fin::Normale, qPrintable(s.host.panel(1)));
        QCOMPARE(s.host.panel(3), apres);
        // Counter-check: this total covers the files directly in the feed's folder, without
        // images/. If it equalled the panel, the pictures would not have been counted.
        StorageTotal sansImages;
        for (const fso::FileEntry &file : fso::Files(s.chemin("mesrss/f")))
            sansImages.ajouterFichier(file.Size);
        QVERIFY(s.host.panel(3) != sansImages.texte());
    }

    void optionKeptByAddressInTheCatalogue() {
        TestProgramFolder d;
        CatalogueStore &catalogue = d.catalogue;
        // value(0) gives a default row when the name is unknown, so a 0 from here does not by
        // itself prove that the feed exists.
        const auto option = [&](const QString &nom) {
            return catalogue.lireFlux(nom).value(0).RAMENERIMAGES_RSS;
        };
        // The rows of IMAGES_RSS, read through a connection of the test's own.
        const auto lignes = [&] {
            QStringList adresses;
            {
                // The inner block ends the life of the query and of the database handle before
                // removeDatabase is called. Qt requires this: a connection removed while still in
                // use leaves its queries invalid. The name "lecture" is free again for the next
                // call.
                QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lecture"));
                db.setDatabaseName(d.dossier().catalogue());
                if (db.open()) {
                    QSqlQuery query(db);
                    query.exec(QStringLiteral("SELECT URL_RSS FROM IMAGES_RSS ORDER BY URL_RSS"));
                    while (query.next())
                        adresses.append(query.value(0).toString());
                }
            }
            QSqlDatabase::removeDatabase(QStringLiteral("lecture"));
            return adresses;
        };
        catalogue.remplacerFlux("A", "http://a/");
        catalogue.remplacerFlux("B", "http://b/");
        QCOMPARE(option("A"), 0);
        catalogue.enregistrerReglages("A", FeedSettings{"", "", 1, 0, 1, 1});
        catalogue.enregistrerReglages("B", FeedSettings{"", "", 1, 0, 1, 1});
        QCOMPARE(option("A"), 1);
        QCOMPARE(catalogue.prendreInstantane()->flux().value(0).RAMENERIMAGES_RSS, 1);
        QCOMPARE(lignes(), QStringList({"http://a/", "http://b/"}));
        // Saved off: the row goes.
        catalogue.enregistrerReglages("B", FeedSettings{"", "", 1, 0, 1, 0});
        QCOMPARE(option("B"), 0);
        QCOMPARE(lignes(), QStringList{"http://a/"});
        // An import keeps an existing feed's settings; adding it again resets them.
        catalogue.enregistrerReglages("B", FeedSettings{"", "", 1, 0, 1, 1});
        // A is already there and keeps its 1; C is new and starts at 0.
        catalogue.ajouterFluxAbsents({{"A", "http://a/"}, {"C", "http://c/"}});
        QCOMPARE(option("A"), 1);
        QCOMPARE(option("C"), 0);
        catalogue.remplacerFlux("A2", "http://a/");
        QCOMPARE(option("A2"), 0);
        QCOMPARE(lignes(), QStringList{"http://b/"});
        // Removing a feed removes its row; a row left by a program that did not know the table does not
        // pass to a feed imported at that address.
        catalogue.retirerFlux("B");
        QCOMPARE(lignes(), QStringList());
        // Written by direct SQL because no feed has this address yet: it plants a row without an
        // owner, which the import of D must not take over.
        d.executerSql(QStringLiteral("INSERT INTO IMAGES_RSS VALUES ('http://d/', 1)"));
        catalogue.ajouterFluxAbsents({{"D", "http://d/"}});
        QCOMPARE(option("D"), 0);
        // The nine columns of RSS stay.
        QCOMPARE(catalogue.lireFlux().size(), 3);
    }
};

// Runs without a graphical interface. The .moc include after it is needed because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPictures)
#include "tst_pictures.moc"
