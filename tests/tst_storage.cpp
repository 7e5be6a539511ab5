/*
 * Checks the arithmetic of the storage total and its limit, then the folder and text file helpers.
 * The total is kept in whole Ko of 1024 bytes, while a limit is given in Mo of 1000 Ko, so the two
 * scales meet in the limit tests. The file tests mostly work in a temporary folder of their own,
 * removed at the end of the slot. Failures come in three forms that callers must tell apart: false
 * from the folder functions, a thrown Error from the file functions and fso::Files, and an empty
 * optional from lireLimite().
 */
#include "platform/io/Error.h"
#include "platform/io/FileSystem.h"
#include "support/TestFiles.h"
#include "sync/StorageTotal.h"
#include "sync/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

class TestStorage : public QObject {
    Q_OBJECT
private slots:
    // Qt Test does not run a slot ending in _data as a test: it calls it to fill the table, then
    // runs the slot of the same name once for each row.
    void ajouterFichier_data();
    void ajouterFichier();
    void ajouterFichierDepassement();
    void texte();
    void lireLimite_data();
    void lireLimite();
    void limites();
    void octetsPermis_data();
    void octetsPermis();

    void dossiers();
    void listeDesFichiers();
    void fichiers();

    void ecritureLigneParLigne();
    void lireLignes_data();
    void lireLignes();
    void reecrire();
    void ecritureImpossible_data();
    void ecritureImpossible();
    void disquePlein();
};

// The rows fix the order of rounding: the size in Ko is rounded to two decimals, added to the
// total, and the sum is rounded to a whole number, halves going to the even one.
void TestStorage::ajouterFichier_data() {
    QTest::addColumn<int>("avant");
    QTest::addColumn<qint64>("octets");
    QTest::addColumn<int>("apres");

    QTest::newRow("1 Ko") << 0 << qint64(1024) << 1;
    QTest::newRow("empty file") << 7 << qint64(0) << 7;
    QTest::newRow("0.5 goes to even 0") << 0 << qint64(512) << 0;
    // It is the sum that is rounded: 1 + 0.5 = 1.5 goes to 2, whereas rounding the 0.5 first would
    // give 0 and leave the total at 1.
    QTest::newRow("1 + 0.5 goes to even 2") << 1 << qint64(512) << 2;
    QTest::newRow("2 + 0.5 goes to even 2") << 2 << qint64(512) << 2;
    QTest::newRow("1.5 Ko goes to 2") << 0 << qint64(1536) << 2;
    QTest::newRow("2.5 Ko goes to 2") << 0 << qint64(2560) << 2;
    QTest::newRow("just over a half") << 0 << qint64(520) << 1;
    // 511 bytes are 0.499 Ko, 0.50 once rounded to two decimals: a half, which then goes to the even number.
    QTest::newRow("two decimals first") << 1 << qint64(511) << 2;
    QTest::newRow("two decimals first, even") << 0 << qint64(511) << 0;
    QTest::newRow("10 000 Ko") << 0 << qint64(10240000) << 10000;
    QTest::newRow("negative change") << 5 << qint64(-1024) << 4;
    // A removal follows the same rule on the sum: 5 - 1.5 = 3.5 goes to 4, and in the next row 5 -
    // 2.5 = 2.5 goes to 2.
    QTest::newRow("negative change to a half, odd") << 5 << qint64(-1536) << 4;
    QTest::newRow("negative change to a half, even") << 5 << qint64(-2560) << 2;
    // The total is not held at zero; removing more than was counted leaves it negative.
    QTest::newRow("below zero") << 0 << qint64(-3072) << -3;
    QTest::newRow("minus a half to zero") << 0 << qint64(-512) << 0;
}

void TestStorage::ajouterFichier() {
    QFETCH(int, avant);
    QFETCH(qint64, octets);
    QFETCH(int, apres);
    StorageTotal total;
    total.setValeur(avant);
    total.ajouterFichier(octets);
    QCOMPARE(total.valeur(), apres);
}

void TestStorage::ajouterFichierDepassement() {
    StorageTotal total;
    // One more Ko no longer fits in 32 bits. The call must throw before it stores anything, so the
    // total still reads as the maximum afterwards.
    total.setValeur(std::numeric_limits<qint32>::max());
    QVERIFY_THROWS_EXCEPTION(Error, total.ajouterFichier(1024));
    QCOMPARE(total.valeur(), std::numeric_limits<qint32>::max());
}

void TestStorage::texte() {
    const QLocale francais(QLocale::French, QLocale::France);
    // The separator is asked of the locale because French groups digits with a special space that
    // differs between versions of the locale data; isSpace() below makes sure it is a space at
    // all.
    const QChar groupe = francais.groupSeparator().at(0);
    QVERIFY(groupe.isSpace());

    StorageTotal total;
    total.setValeur(1234);
    QCOMPARE(total.texte(francais), QStringLiteral("1") + groupe + QStringLiteral("234,00 Ko"));
    total.setValeur(0);
    QCOMPARE(total.texte(francais), QStringLiteral("0,00 Ko"));
    total.setValeur(1234567);
    QCOMPARE(total.texte(QLocale(QLocale::English, QLocale::UnitedStates)),
             QStringLiteral("1,234,567.00 Ko"));
    // The C locale leaves out grouping by default; the panel groups digits whatever the settings.
    QCOMPARE(total.texte(QLocale::c()), QStringLiteral("1,234,567.00 Ko"));
}

// Blanks around the number are dropped, then the whole remaining text must be an integer that fits
// in 16 signed bits, -32768 to 32767. In the unreadable rows the 0 only fills the column and is
// not compared.
void TestStorage::lireLimite_data() {
    QTest::addColumn<QString>("texte");
    QTest::addColumn<bool>("lisible");
    QTest::addColumn<int>("valeur");

    QTest::newRow("shipped value") << "10" << true << 10;
    QTest::newRow("leading blank") << " 10" << true << 10;
    QTest::newRow("blanks around") << "\t25  " << true << 25;
    QTest::newRow("negative") << "-5" << true << -5;
    QTest::newRow("plus sign") << "+7" << true << 7;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("greatest") << "32767" << true << 32767;
    QTest::newRow("least") << "-32768" << true << -32768;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("too large") << "40000" << false << 0;
    QTest::newRow("one past greatest") << "32768" << false << 0;
    QTest::newRow("one past least") << "-32769" << false << 0;
    QTest::newRow("decimal") << "1,5" << false << 0;
    QTest::newRow("digits then letters") << "10Mo" << false << 0;
    QTest::newRow("blank inside") << "1 0" << false << 0;
    QTest::newRow("huge") << "99999999999999999999" << false << 0;
}

void TestStorage::lireLimite() {
    QFETCH(QString, texte);
    QFETCH(bool, lisible);
    QFETCH(int, valeur);
    // The leading :: is required: inside this slot the plain name would find the slot itself,
    // which hides the free function.
    const std::optional<qint16> limite = ::lireLimite(texte);
    QCOMPARE(limite.has_value(), lisible);
    // Reading an empty optional is undefined, so the value is looked at only in rows that expect
    // one.
    if (lisible)
        QCOMPARE(int(*limite), valeur);
}

void TestStorage::limites() {
    // A limit of 10 Mo is 10 × 1000 = 10000 Ko, and it is reached as soon as the total equals it:
    // 9999 is still below. A limit of zero or less is reached by an empty total.
    QVERIFY(!limiteAtteinte(9999, 10));
    QVERIFY(limiteAtteinte(10000, 10));
    QVERIFY(limiteAtteinte(0, 0));
    QVERIFY(limiteAtteinte(0, -1));

    // Exceeding is strict, unlike reaching: 10000 Ko against 10 Mo passes, and adding as little as
    // ko(1) does not. With a limit of 0, a total of 0 is therefore reached but not exceeded.
    QVERIFY(!limiteDepassee(10000.0, 10));
    QVERIFY(limiteDepassee(10000.0 + ko(1), 10));
    QVERIFY(limiteDepassee(0.0, -1));
    QVERIFY(!limiteDepassee(0.0, 0));
}

void TestStorage::octetsPermis_data() {
    QTest::addColumn<int>("totalKo");
    QTest::addColumn<int>("limiteMo");
    QTest::addColumn<qint64>("rendables");
    QTest::addColumn<qint64>("permis");

    // 1 Mo is 1000 Ko, so a total of 990 leaves 10 Ko, or 10 × 1024 = 10240 bytes.
    QTest::newRow("room left") << 990 << 1 << qint64(0) << qint64(10 * 1024);
    QTest::newRow("and what archives give back") << 990 << 1 << qint64(3000) << qint64(10 * 1024 + 3000);
    QTest::newRow("limit reached") << 1000 << 1 << qint64(0) << qint64(0);
    // The room left, -500 Ko here, is brought up to zero before the bytes to be given back are
    // added; otherwise those 7 bytes would be swallowed by the overrun.
    QTest::newRow("past the limit: archives only") << 1500 << 1 << qint64(7) << qint64(7);
    QTest::newRow("negative limit") << 0 << -1 << qint64(0) << qint64(0);
    // The result, 33 553 408 000 bytes, is beyond 32 bits, so the product has to be made in 64
    // bits from its first factor on.
    QTest::newRow("largest limit") << 0 << 32767 << qint64(0) << qint64(32767) * 1000 * 1024;
}

void TestStorage::octetsPermis() {
    QFETCH(int, totalKo);
    QFETCH(int, limiteMo);
    QFETCH(qint64, rendables);
    QFETCH(qint64, permis);
    StorageTotal total;
    total.setValeur(totalKo);
    QCOMPARE(total.octetsPermis(qint16(limiteMo), rendables), permis);
}

void TestStorage::dossiers() {
    QTemporaryDir temp;
    const QString dossier = temp.path() + "/flux";

    QVERIFY(!fso::FolderExists(dossier));
    QVERIFY(!fso::DeleteFolder(dossier));
    // CreateFolder makes one level only. With "flux" missing it fails and leaves nothing behind,
    // or the creation on the next line would fail in its turn.
    QVERIFY(!fso::CreateFolder(dossier + "/sous/dossier"));
    QVERIFY(fso::CreateFolder(dossier));
    // A folder that already exists gives false too, so a false result does not by itself mean that
    // the folder is absent.
    QVERIFY(!fso::CreateFolder(dossier));
    QVERIFY(fso::FolderExists(dossier));

    // A subfolder with a file in it shows that DeleteFolder removes a whole tree, not just an
    // empty folder.
    QVERIFY(QDir(dossier).mkdir("sous"));
    creerFichier(dossier + "/sous/1.html", "x");
    creerFichier(dossier + "/index.html", "x");
    QVERIFY(!fso::FolderExists(dossier + "/index.html"));
    QVERIFY(fso::DeleteFolder(dossier));
    QVERIFY(!fso::FolderExists(dossier));
    QVERIFY(fso::FolderExists(temp.path()));
}

void TestStorage::listeDesFichiers() {
    QTemporaryDir temp;
    const QString dossier = temp.path();
    // The five files all have different sizes, so a size attached to the wrong name would be
    // noticed.
    creerFichier(dossier + "/index.html", "12345");
    creerFichier(dossier + "/2.html", "12");
    creerFichier(dossier + "/10.html", "");
    creerFichier(dossier + "/émission.mp3", "123");
    creerFichier(dossier + "/.cache", "1");
    QVERIFY(QDir(dossier).mkdir("sous"));

    const QList<fso::FileEntry> files = fso::Files(dossier);
    QStringList noms;
    for (const fso::FileEntry &file : files) {
        noms << file.Name;
        QCOMPARE(file.Path, dossier + "/" + file.Name);
        QCOMPARE(file.Size, QFileInfo(file.Path).size());
    }
    // Names come in the order of their character codes, not by number or by language: "10.html" is
    // before "2.html", and "émission.mp3" after all the plain letters. The dot file is listed, the
    // subfolder is not.
    QCOMPARE(noms, QStringList({".cache", "10.html", "2.html", "index.html", "émission.mp3"}));

    // A missing folder, or a file given as a folder, throws; an empty list would look the same as
    // an empty folder.
    QVERIFY_THROWS_EXCEPTION(Error, fso::Files(dossier + "/absent"));
    QVERIFY_THROWS_EXCEPTION(Error, fso::Files(dossier + "/index.html"));
}

void TestStorage::fichiers() {
    QTemporaryDir temp;
    const QString chemin = temp.path() + "/show.mp3";
    QVERIFY(!fso::FileExists(chemin));
    QVERIFY_THROWS_EXCEPTION(Error, fso::FileSize(chemin));
    // Deleting a missing file throws, whereas DeleteFolder answers false for a missing folder.
    QVERIFY_THROWS_EXCEPTION(Error, fso::DeleteFile(chemin));

    creerFichier(chemin, QByteArray(3000, 'a'));
    QVERIFY(fso::FileExists(chemin));
    QVERIFY(!fso::FileExists(temp.path()));
    QCOMPARE(fso::FileSize(chemin), qint64(3000));
    fso::DeleteFile(chemin);
    QVERIFY(!fso::FileExists(chemin));
}

void TestStorage::ecritureLigneParLigne() {
    QTemporaryDir temp;
    const QString page = temp.path() + "/index.html";
    // ecrireLigne() starts the file afresh with the UTF-8 mark and ajouterLigne() continues it, so
    // a page is built by one call of the first and then calls of the second. Both end their line
    // with CR LF.
    textfile::ecrireLigne(page, "<html><body>Été");
    textfile::ajouterLigne(page, "<hr />\"");
    QCOMPARE(contenu(page), QByteArray("\xEF\xBB\xBF<html><body>\xC3\x89t\xC3\xA9\r\n<hr />\"\r\n"));
    QCOMPARE(textfile::lireLignes(page), QStringList({"<html><body>Été", "<hr />\""}));

    // Written from empty again: the old text is gone, the mark comes back once.
    textfile::ecrireLigne(page, "x");
    QCOMPARE(contenu(page), QByteArray("\xEF\xBB\xBFx\r\n"));

    const QString nouvelle = temp.path() + "/nouvelle.html";
    // Appending to a file that does not exist creates it, and the mark must then come first, as
    // with ecrireLigne().
    textfile::ajouterLigne(nouvelle, "a");
    // The literal is cut in two because "a" is a hexadecimal digit and would be read as part of
    // the \xBF escape.
    QCOMPARE(contenu(nouvelle), QByteArray("\xEF\xBB\xBF"
                                           "a\r\n"));
}

void TestStorage::lireLignes_data() {
    QTest::addColumn<QByteArray>("octets");
    QTest::addColumn<QStringList>("lignes");

    QTest::newRow("mark and CR LF") << QByteArray("\xEF\xBB\xBF"
                                                  "a\r\nb\r\n")
                                    << QStringList({"a", "b"});
    QTest::newRow("no mark") << QByteArray("a\r\nb\r\n") << QStringList({"a", "b"});
    QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList({"a", "b"});
    QTest::newRow("CR") << QByteArray("a\rb\r") << QStringList({"a", "b"});
    QTest::newRow("mixed ends") << QByteArray("a\r\nb\nc\rd") << QStringList({"a", "b", "c", "d"});
    QTest::newRow("no last end") << QByteArray("a\r\nb") << QStringList({"a", "b"});
    // Each line end closes one line and opens none after the last: three ends give three lines,
    // blanks included.
    QTest::newRow("blank lines kept") << QByteArray("\r\n  \r\n\r\n") << QStringList({"", "  ", ""});
    // Only CR followed by LF makes a single end. In the reverse order each counts alone, which
    // leaves an empty line between "a" and "b".
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QStringList({"a", "", "b"});
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("mark only") << QByteArray("\xEF\xBB\xBF") << QStringList();
}

void TestStorage::lireLignes() {
    QFETCH(QByteArray, octets);
    QFETCH(QStringList, lignes);
    QTemporaryDir temp;
    creerFichier(temp.path() + "/1.html", octets);
    QCOMPARE(textfile::lireLignes(temp.path() + "/1.html"), lignes);
}

void TestStorage::reecrire() {
    QTemporaryDir temp;
    const QString page = temp.path() + "/1.html";
    // The old text is longer than the new one, so any tail left by writing over it without cutting
    // the file would show.
    creerFichier(page, "ancien texte plus long\r\n");
    textfile::reecrire(page, {"é", "", "b"});
    QCOMPARE(contenu(page), QByteArray("\xEF\xBB\xBF\xC3\xA9\r\n\r\nb\r\n"));
    textfile::reecrire(page, {});
    // An empty list still leaves a file holding the mark alone, which lireLignes() reads as no
    // lines.
    QCOMPARE(contenu(page), QByteArray("\xEF\xBB\xBF"));
    // Hidden files are listed as well, so that a working file left behind by the rewriting would
    // be seen.
    QCOMPARE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"1.html"}));

    QVERIFY_THROWS_EXCEPTION(Error, textfile::lireLignes(temp.path() + "/absent.html"));
}

void TestStorage::ecritureImpossible_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("from empty") << 0;
    QTest::newRow("append") << 1;
    QTest::newRow("rewrite") << 2;
}

void TestStorage::ecritureImpossible() {
    QFETCH(int, mode);
    QTemporaryDir temp;
    // The parent folder is missing, so all three ways of writing fail on the same path and must
    // give the same message.
    const QString page = temp.path() + "/absent/index.html";
    try {
        if (mode == 0)
            textfile::ecrireLigne(page, "a");
        else if (mode == 1)
            textfile::ajouterLigne(page, "a");
        else
            textfile::reecrire(page, {"a"});
        // QFAIL leaves the slot, so the check after the catch is reached only when an Error was
        // caught.
        QFAIL("no error for a file in a missing folder");
    } catch (const Error &erreur) {
        // The text of the error is compared, path included, which is why a try block is used:
        // QVERIFY_THROWS_EXCEPTION checks only the type.
        QCOMPARE(erreur.description, QStringLiteral("Impossible d'écrire le fichier « %1 ».").arg(page));
    }
    // A failed write must not create the missing folder on its way.
    QVERIFY(!fso::FolderExists(temp.path() + "/absent"));
}

// /dev/full refuses every write with "no space left on device", as a full disk does.
void TestStorage::disquePlein() {
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("no /dev/full on this system");
    QVERIFY_THROWS_EXCEPTION(Error, textfile::ecrireLigne("/dev/full", "a"));
    // A text this long outgrows a usual write buffer, so the device can refuse it in the middle of
    // writing, while the single character above may fail only when it is flushed.
    QVERIFY_THROWS_EXCEPTION(Error, textfile::ajouterLigne("/dev/full", QString(100000, u'a')));
}

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
