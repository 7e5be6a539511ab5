/*
 * Checks reading and writing a single key of an INI file through the two profile functions. Each
 * table-driven slot takes its rows from the slot of the same name ending in _data, puts the
 * starting bytes in a temporary param.ini of its own and makes one call. A read is judged by the
 * returned count and the buffer, a write by every byte of the resulting file, so a change to line
 * ends or to untouched lines shows up too.
 */
#include "platform/io/ProfileString.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

class TestProfile : public QObject {
    Q_OBJECT

private slots:
    void read_data() {
        QTest::addColumn<QByteArray>("file"); // "<none>" for no file
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("count");
        QTest::newRow("no file") << QByteArray("<none>") << "10" << 2;
        QTest::newRow("no section") << QByteArray("[AUTRE]\r\nLIMITE=3\r\n") << "10" << 2;
        QTest::newRow("no key") << QByteArray("[PARAM]\r\nSYNCHRO=x\r\n") << "10" << 2;
        QTest::newRow("value") << QByteArray("[PARAM]\r\nLIMITE=25\r\n") << "25" << 2;
        // A key present with nothing after the equals sign counts as found: the buffer is empty
        // and the count 0, and the default "10" is not used.
        QTest::newRow("empty value") << QByteArray("[PARAM]\r\nLIMITE=\r\n") << "" << 0;
        QTest::newRow("names without case") << QByteArray("[param]\r\nlimite = 7 \r\n") << "7" << 1;
        QTest::newRow("LF lines, last without end") << QByteArray("[PARAM]\nLIMITE=8") << "8" << 1;
        QTest::newRow("key of another section not taken")
            << QByteArray("[AUTRE]\r\nLIMITE=3\r\n[PARAM]\r\nX=1\r\n") << "10" << 2;
        // The count is in characters, not bytes: "dix-été" is 7 characters but 9 bytes in UTF-8.
        QTest::newRow("accents") << QByteArray("[PARAM]\r\nLIMITE=dix-été\r\n") << "dix-été" << 7;
        // read() passes a size of 255 and one place of it is not for text, so 300 nines are cut to
        // 254.
        QTest::newRow("254 characters kept of 300")
            << ("[PARAM]\r\nLIMITE=" + QByteArray(300, '9') + "\r\n") << QString(254, u'9') << 254;
    }
    void read() {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QFETCH(int, count);
        QTemporaryDir dir;
        const QString path = dir.filePath("param.ini");
        if (file != "<none>")
            creerFichier(path, file);
        QString buffer;
        QCOMPARE(profile::GetPrivateProfileString("PARAM", "LIMITE", "10", buffer, 255, path), count);
        QCOMPARE(buffer, expected);
    }

    void write_data() {
        QTest::addColumn<QByteArray>("before"); // "<none>" for no file
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("creates the file") << QByteArray("<none>") << QByteArray("[PARAM]\r\nLIMITE=12\r\n");
        // The old last line has no end, so CR LF is added after "A=1" before the new section; the
        // LF lines above stay as they are.
        QTest::newRow("adds the section, keeps the rest")
            << QByteArray("; note\n[AUTRE]\nA=1")
            << QByteArray("; note\n[AUTRE]\nA=1\r\n[PARAM]\r\nLIMITE=12\r\n");
        // The key goes right after SYNCHRO, ahead of the blank line that separates the two
        // sections.
        QTest::newRow("adds the key after the section's last entry")
            << QByteArray("[PARAM]\r\nSYNCHRO=hier\r\n\r\n[AUTRE]\r\nB=2\r\n")
            << QByteArray("[PARAM]\r\nSYNCHRO=hier\r\nLIMITE=12\r\n\r\n[AUTRE]\r\nB=2\r\n");
        // The key takes the caller's spelling while the section keeps its own, and the replaced
        // line keeps its LF end.
        QTest::newRow("replaces the value, other lines byte for byte")
            << QByteArray("x=y\n[Param]\r\nlimite=3\nSYNCHRO=hier\r\n")
            << QByteArray("x=y\n[Param]\r\nLIMITE=12\nSYNCHRO=hier\r\n");
    }
    void write() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("param.ini");
        if (before != "<none>")
            creerFichier(path, before);
        QVERIFY(profile::WritePrivateProfileString("PARAM", "LIMITE", "12", path));
        QCOMPARE(contenu(path), after);
    }

    void writeThenRead() {
        QTemporaryDir dir;
        const QString path = dir.filePath("param.ini");
        QVERIFY(profile::WritePrivateProfileString("PARAM", "SYNCHRO", "15/12/2026 10:00:00", path));
        // The second write must leave SYNCHRO in place, and an empty value must not remove its
        // key: the last read would then return the default, with a count of 2.
        QVERIFY(profile::WritePrivateProfileString("PARAM", "LIMITE", "", path));
        QString buffer;
        QCOMPARE(profile::GetPrivateProfileString("PARAM", "SYNCHRO", "", buffer, 255, path), 19);
        QCOMPARE(buffer, QString("15/12/2026 10:00:00"));
        QCOMPARE(profile::GetPrivateProfileString("PARAM", "LIMITE", "10", buffer, 255, path), 0);
    }

    void unwritableFileReportsFailure() {
        QTemporaryDir dir;
        QVERIFY(
            !profile::WritePrivateProfileString("PARAM", "LIMITE", "1", dir.filePath("absent/param.ini")));
    }
};

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
