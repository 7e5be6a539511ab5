/*
 * Checks optimiseDossier, which rewrites the pages of one folder and corrects the running size
 * total it is given. With mode 1 it measures how many lines the two largest pages share at the
 * start and at the end, then cuts those numbers of lines from the numbered pages; with mode 0 it
 * wraps pages in an HTML body and reduces runs of blank lines to one break. Each test fills a new
 * folder, makes the call, and compares the files with what was expected and lSize with the change
 * in the folder's size.
 */
#include "platform/io/Error.h"
#include "platform/io/FileSystem.h"
#include "support/TestFiles.h"
#include "support/TestRunHost.h"
#include "sync/FolderOptimiser.h"
#include "sync/StorageTotal.h"
#include "sync/TextFile.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Both bounds are included, so lignes("tête", 1, 40) gives 40 lines. Their numbers make them all
// different, which shows exactly where a page was cut.
QStringList lignes(const QString &prefixe, int debut, int fin) {
    QStringList result;
    for (int k = debut; k <= fin; ++k)
        result << QStringLiteral("%1 ligne %2").arg(prefixe).arg(k);
    return result;
}

using Fichiers = QMap<QString, QByteArray>;

// Every file of the folder with its bytes, to tell what a call left untouched.
Fichiers instantane(const QString &dossier) {
    Fichiers result;
    for (const fso::FileEntry &file : fso::Files(dossier))
        result.insert(file.Name, contenu(file.Path));
    return result;
}

// Files are added one at a time because each is rounded to whole Ko on its own; rounding the sum
// of the bytes could give another total than the one lSize follows.
qint32 tailleDossier(const QString &dossier) {
    StorageTotal total;
    for (const fso::FileEntry &file : fso::Files(dossier))
        total.ajouterFichier(file.Size);
    return total.valeur();
}

// The names that count as pages. A test need not create them all, and a file of the folder that is
// not listed here, such as an enclosure, must be left alone.
const QSet<QString> kPages{"index.html", "1.html", "2.html", "3.html", "4.html"};
// The last line is empty on purpose: it becomes a break when the index is wrapped as text.
const QStringList kIndex{"<html><body>Le Journal<hr /><a href='../index.html'>Sommaire</a>", "<hr />Titre\"",
                         ""};

} // namespace

class TestOptimiseDossier : public QObject {
    Q_OBJECT
private slots:
    void init();

    void gabaritCommun();
    void gabaritPremiereLigneDifferente();
    void gabaritPagesIdentiques();
    void gabaritTaillesEgales();
    void gabaritSansEffet_data();
    void gabaritSansEffet();
    void gabaritPieceJointe();

    void texte();
    void texteAgrandit();
    void dossierAbsent();

private:
    // Held by pointer so that init can put a new folder in its place; destroying the old one
    // deletes it from the disk.
    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_dossier;
    TestRunHost m_hote;
};

// Qt Test runs this before each test function and each data row. The host is one object for the
// whole class, so its panels and its event count are reset here, or a test would see those of the
// one before.
void TestOptimiseDossier::init() {
    m_temp = std::make_unique<QTemporaryDir>();
    m_dossier = m_temp->path() + "/lejournal";
    QVERIFY(fso::CreateFolder(m_dossier));
    m_hote.panels = {};
    m_hote.evenements = 0;
}

void TestOptimiseDossier::gabaritCommun() {
    const QStringList tete = lignes("tête", 1, 40);
    const QStringList pied = lignes("pied", 1, 15);
    // The two largest pages, 1.html with 85 lines and 2.html with 75, share 40 lines at the start
    // and 15 at the end. The other pages share no text with them and serve to show what happens to
    // a page that is not a reference.
    textfile::reecrire(m_dossier + "/index.html", kIndex);
    textfile::reecrire(m_dossier + "/1.html", tete + lignes("article un", 1, 30) + pied);
    textfile::reecrire(m_dossier + "/2.html", tete + lignes("article deux", 1, 20) + pied);
    textfile::reecrire(m_dossier + "/3.html", lignes("court", 1, 60));
    textfile::reecrire(m_dossier + "/4.html", lignes("minuscule", 1, 50));
    const QByteArray index = contenu(m_dossier + "/index.html");
    const qint32 avant = tailleDossier(m_dossier);

    qint32 lSize = 500;
    optimiseDossier(m_dossier, lSize, 1, kPages, m_hote);

    QCOMPARE(m_hote.panel(1), "Optimisation de " + m_dossier);
    QCOMPARE(m_hote.evenements, 1);
    QCOMPARE(textfile::lireLignes(m_dossier + "/1.html"), lignes("article un", 1, 30));
    QCOMPARE(textfile::lireLignes(m_dossier + "/2.html"), lignes("article deux", 1, 20));
    QCOMPARE(textfile::lireLignes(m_dossier + "/3.html"), lignes("court", 41, 45));
    QCOMPARE(textfile::lireLignes(m_dossier + "/4.html"), QStringList());
    // The literal is split after the byte-order mark because the "a" that follows is a hexadecimal
    // digit and would otherwise be read as part of "\xBF".
    QVERIFY(contenu(m_dossier + "/1.html")
                .startsWith("\xEF\xBB\xBF"
                            "article un ligne 1\r\n"));
    // The index is listed among the pages, yet the cut passes it over: with only three lines it
    // would have come out empty.
    QCOMPARE(contenu(m_dossier + "/index.html"), index);
    const qint32 apres = tailleDossier(m_dossier);
    // Without a real decrease, the next check would also pass for an lSize that was left as it
    // was.
    QVERIFY(apres < avant);
    QCOMPARE(lSize, 500 + apres - avant);
}

// The first lines differ, so nothing is cut from the start even though later lines match at the same
// positions.
void TestOptimiseDossier::gabaritPremiereLigneDifferente() {
    // The pages have 6 and 7 lines, so their endings match only when counted back from the last
    // line. Two lines go from the end of each and none from the start.
    textfile::reecrire(m_dossier + "/1.html",
                       {"début un", "commun", "commun 2", "milieu un", "fin", "fin 2"});
    textfile::reecrire(m_dossier + "/2.html",
                       {"début deux", "commun", "commun 2", "milieu deux", "autre milieu", "fin", "fin 2"});
    qint32 lSize = 0;
    optimiseDossier(m_dossier, lSize, 1, kPages, m_hote);
    QCOMPARE(textfile::lireLignes(m_dossier + "/1.html"),
             QStringList({"début un", "commun", "commun 2", "milieu un"}));
    QCOMPARE(textfile::lireLignes(m_dossier + "/2.html"),
             QStringList({"début deux", "commun", "commun 2", "milieu deux", "autre milieu"}));
}

// Two identical pages of n lines: n lines lead, n - 2 trail (their first two lines never count at the end),
// so every page of at most 2n - 2 lines comes out empty.
void TestOptimiseDossier::gabaritPagesIdentiques() {
    // With n = 5, five lines lead and three trail, eight in all. The 8 lines of 3.html vanish, and
    // of the 9 in 4.html only the sixth is left. The long text makes the two 5-line pages the
    // largest in bytes, which is what chooses the references, although they have fewer lines.
    const QStringList identique = lignes("une ligne assez longue pour peser plus que les autres", 1, 5);
    textfile::reecrire(m_dossier + "/1.html", identique);
    textfile::reecrire(m_dossier + "/2.html", identique);
    textfile::reecrire(m_dossier + "/3.html", lignes("c", 1, 8));
    textfile::reecrire(m_dossier + "/4.html", lignes("d", 1, 9));
    qint32 lSize = 0;
    optimiseDossier(m_dossier, lSize, 1, kPages, m_hote);
    QCOMPARE(textfile::lireLignes(m_dossier + "/1.html"), QStringList());
    QCOMPARE(textfile::lireLignes(m_dossier + "/2.html"), QStringList());
    QCOMPARE(textfile::lireLignes(m_dossier + "/3.html"), QStringList());
    QCOMPARE(textfile::lireLignes(m_dossier + "/4.html"), QStringList({"d ligne 6"}));
}

// Three pages of one size: the first two met are the reference pages, whose shared first line goes from all
// three.
void TestOptimiseDossier::gabaritTaillesEgales() {
    textfile::reecrire(m_dossier + "/1.html", {"tête", "un", "fin 1"});
    textfile::reecrire(m_dossier + "/2.html", {"tête", "de", "fin 2"});
    // "TÊTE" takes as many bytes as "tête" in UTF-8, so the sizes are equal, as checked next. Had
    // this page been a reference, the first lines would have differed and nothing would have been
    // cut; as it is, it loses its own first line with the others.
    textfile::reecrire(m_dossier + "/3.html", {"TÊTE", "tr", "fin 3"});
    QCOMPARE(fso::FileSize(m_dossier + "/3.html"), fso::FileSize(m_dossier + "/1.html"));
    qint32 lSize = 0;
    optimiseDossier(m_dossier, lSize, 1, kPages, m_hote);
    QCOMPARE(textfile::lireLignes(m_dossier + "/1.html"), QStringList({"un", "fin 1"}));
    QCOMPARE(textfile::lireLignes(m_dossier + "/3.html"), QStringList({"tr", "fin 3"}));
}

void TestOptimiseDossier::gabaritSansEffet_data() {
    QTest::addColumn<Fichiers>("fichiers");
    const QByteArray page("\xEF\xBB\xBF"
                          "tête\r\ncorps\r\npied\r\n");
    const QByteArray index("\xEF\xBB\xBF<html><body>\r\n<hr />\"\r\n");

    QTest::newRow("no page") << Fichiers{{"index.html", index}};
    QTest::newRow("one page") << Fichiers{{"index.html", index}, {"1.html", page}};
    QTest::newRow("second page empty") << Fichiers{{"index.html", index}, {"1.html", page}, {"2.html", ""}};
    // The enclosure is larger and begins and ends like the page. If it were accepted as a second
    // reference, the page would be cut.
    QTest::newRow("one page and a larger enclosure") << Fichiers{{"1.html", page}, {"show.mp3", page + page}};
    QTest::newRow("nothing shared at either end")
        << Fichiers{{"1.html", "a\r\nx\r\ny\r\nb\r\n"}, {"2.html", "c\r\nx\r\ny\r\nd\r\n"}};
}

// Without two reference pages, or with nothing that they share, no file changes and neither does lSize.
void TestOptimiseDossier::gabaritSansEffet() {
    // QFETCH is a macro, and the comma in QMap<QString, QByteArray> would split its arguments; the
    // alias Fichiers avoids that.
    QFETCH(Fichiers, fichiers);
    for (auto it = fichiers.cbegin(); it != fichiers.cend(); ++it)
        creerFichier(m_dossier + "/" + it.key(), it.value());
    qint32 lSize = 77;
    optimiseDossier(m_dossier, lSize, 1, kPages, m_hote);
    // The whole folder is compared, so a file left behind or removed fails the test as well as a
    // changed byte.
    QCOMPARE(instantane(m_dossier), fichiers);
    QCOMPARE(lSize, 77);
}

// A downloaded enclosure is the largest file and begins like the pages, yet it is never a reference page and
// comes through byte for byte.
void TestOptimiseDossier::gabaritPieceJointe() {
    const QStringList tete = lignes("tête", 1, 3);
    const QStringList pied = lignes("pied", 1, 2);
    textfile::reecrire(m_dossier + "/1.html", tete + lignes("un", 1, 4) + pied);
    textfile::reecrire(m_dossier + "/2.html", tete + lignes("deux", 1, 3) + pied);
    // Its first three lines are those of the pages, and the bytes that follow run through all 256
    // values, so reading it as text and writing it back would alter it.
    QByteArray enclosure = "tête ligne 1\r\ntête ligne 2\r\ntête ligne 3\r\ntête ligne 4\r\n";
    for (int k = 0; k < 4000; ++k)
        enclosure += char(k % 256);
    creerFichier(m_dossier + "/3.html.mp3", enclosure);
    const qint32 avant = tailleDossier(m_dossier);

    qint32 lSize = 10;
    optimiseDossier(m_dossier, lSize, 1, kPages, m_hote);
    QCOMPARE(contenu(m_dossier + "/3.html.mp3"), enclosure);
    QCOMPARE(textfile::lireLignes(m_dossier + "/1.html"), lignes("un", 1, 4));
    QCOMPARE(textfile::lireLignes(m_dossier + "/2.html"), lignes("deux", 1, 3));
    QCOMPARE(lSize, 10 + tailleDossier(m_dossier) - avant);

    // Wrapping as text leaves it alone too.
    optimiseDossier(m_dossier, lSize, 0, kPages, m_hote);
    QCOMPARE(contenu(m_dossier + "/3.html.mp3"), enclosure);
}

// A line counts as blank when it is empty or made of spaces; one of tabs is kept as it is. The
// markup and the ampersand in the text pass through without escaping.
void TestOptimiseDossier::texte() {
    // Listed in name order: 1.html, 2.html, index.html.
    textfile::reecrire(m_dossier + "/1.html",
                       {"a", "", "  ", "", "b", "\t", "\t\t", "c <b>gras</b> & co", "   "});
    textfile::reecrire(m_dossier + "/2.html", {"", " ", "d", "", "e"});
    textfile::reecrire(m_dossier + "/index.html", kIndex);

    qint32 lSize = 0;
    optimiseDossier(m_dossier, lSize, 0, kPages, m_hote);

    QCOMPARE(m_hote.panel(1), "Optimisation de " + m_dossier);
    QCOMPARE(textfile::lireLignes(m_dossier + "/1.html"),
             QStringList({"<HTML><BODY>", "a", "<br />", "b", "\t", "\t\t", "c <b>gras</b> & co", "<br />",
                          "</BODY></HTML>"}));
    // 1.html ended on a blank line: the blank lines that open 2.html give no further break.
    QCOMPARE(textfile::lireLignes(m_dossier + "/2.html"),
             QStringList({"<HTML><BODY>", "d", "<br />", "e", "</BODY></HTML>"}));
    // 2.html ended on "e", so the blank line that closes the index gives a break again.
    QCOMPARE(textfile::lireLignes(m_dossier + "/index.html"),
             QStringList({"<HTML><BODY>", kIndex[0], kIndex[1], "<br />", "</BODY></HTML>"}));
    QVERIFY(contenu(m_dossier + "/index.html").startsWith("\xEF\xBB\xBF<HTML><BODY>\r\n"));
}

// A page of 500 bytes counts 0 Ko (0.49 rounded to even); wrapped, it passes half a Ko and counts 1.
void TestOptimiseDossier::texteAgrandit() {
    const QByteArray page = "\xEF\xBB\xBF" + QByteArray(495, 'x') + "\r\n";
    QCOMPARE(page.size(), 500);
    creerFichier(m_dossier + "/1.html", page);
    creerFichier(m_dossier + "/show.mp3", QByteArray(2048, 'm'));
    qint32 lSize = 40;
    optimiseDossier(m_dossier, lSize, 0, kPages, m_hote);
    // The wrapping adds 14 bytes for the opening line and 16 for the closing one, line ends
    // included: 500 + 30. The byte-order mark is not written twice.
    QCOMPARE(fso::FileSize(m_dossier + "/1.html"), qint64(530));
    // Only the difference is added, 1 Ko for the page; the 2 Ko of the enclosure are not counted
    // in again.
    QCOMPARE(lSize, 41);
}

// Only the subfolder is missing. The total is passed by reference, so it must still be 5 after the
// exception.
void TestOptimiseDossier::dossierAbsent() {
    qint32 lSize = 5;
    QVERIFY_THROWS_EXCEPTION(Error, optimiseDossier(m_dossier + "/absent", lSize, 0, kPages, m_hote));
    QCOMPARE(lSize, 5);
}

QTEST_GUILESS_MAIN(TestOptimiseDossier)
#include "tst_optimisedossier.moc"
