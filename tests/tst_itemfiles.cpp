#include "platform/io/Error.h"
#include "support/TestFiles.h"
#include "support/TestRunHost.h"
#include "sync/FeedFolder.h"
#include "sync/FileDownloader.h"
#include "sync/ItemFiles.h"
#include "sync/StorageTotal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes the bytes it is given as the file served, with their Content-Type; or, past the bound it is given,
// fails as too large; or refuses the write as a full disk does.
class BytesDownloader : public FileDownloader {
public:
    bool DownloadFile(const QString &, const QString &sLocalFile, qint64 maxBytes,
                      QString *typeServi) override {
        ++appels;
        borne = maxBytes;
        if (disquePlein)
            throw DiskFullError(sLocalFile, octets.size());
        if (pendant)
            pendant();
        m_tropGrand = maxBytes >= 0 && octets.size() > maxBytes;
        if (m_tropGrand)
            return false;
        QFile file(sLocalFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(octets) != octets.size())
            return false;
        if (typeServi)
            *typeServi = type;
        return true;
    }
    bool tropGrand() const override { return m_tropGrand; }

    QByteArray octets;
    QString type;
    bool disquePlein = false;
    std::function<void()> pendant; // while the bytes arrive
    int appels = 0;
    qint64 borne = -2;

private:
    bool m_tropGrand = false;
};

QString hachage(const QByteArray &octets) {
    return QString::fromLatin1(QCryptographicHash::hash(octets, QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

class TestItemFiles : public QObject {
    Q_OBJECT

    // A feed's folder, the step over a total and a limit in Mo; `rendables` stands for the archived items,
    // which making room turns into free bytes.
    struct Etape {
        QTemporaryDir dir;
        FeedFolder dossier{dir.path()};
        TestRunHost host;
        StorageTotal total;
        BytesDownloader downloader;
        qint64 rendables = 0;
        int placesFaites = 0;
        ItemFiles fichiers{host, total,
                           ItemFiles::Limite{[this] { return *lireLimite(host.limit); },
                                             [this] { return rendables; },
                                             [this](const std::function<bool()> &depasse) {
                                                 ++placesFaites;
                                                 if (depasse() && rendables > 0) {
                                                     total.ajouterFichier(-rendables);
                                                     rendables = 0;
                                                 }
                                             }}};

        // Nothing is left under a provisional name, in the folder or in images/.
        bool sansProvisoire() const {
            return !QFile::exists(dossier.provisoire()) && !QFile::exists(dossier.provisoireImage());
        }
    };

private slots:
    // The name a file takes is judged on its first bytes and the type it was served with: an enclosure keeps
    // its own name unless a browser would open it as a document, a picture is named after its bytes and the
    // kind they show, and one that is no raster picture is not kept.
    void nameFromFirstBytesAndServedType_data() {
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("adresse");
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("nom"); // "#" stands for the hash of the bytes; empty: not kept

        const QByteArray mp3("ID3\x04\0\0\0\0\0\0audio", 15);
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'p');
        const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(100, 'j');
        const QByteArray gif = QByteArray("GIF89a") + QByteArray(50, 'g');
        QTest::newRow("enclosure served as what it is") << false << "http://h/a.mp3" << mp3 << "audio/mpeg"
                                                        << "a.mp3";
        QTest::newRow("enclosure served as HTML") << false << "http://h/a.mp3" << mp3 << "text/html"
                                                  << "a.mp3.txt";
        QTest::newRow("enclosure served as XHTML with parameters")
            << false << "http://h/a.mp3" << mp3 << "application/xhtml+xml; charset=utf-8"
            << "a.mp3.txt";
        QTest::newRow("enclosure named as a page") << false << "http://h/1.html" << mp3 << "audio/mpeg"
                                                   << "1.html.txt";
        QTest::newRow("markup under a name without type")
            << false << "http://h/notes" << QByteArray("\xEF\xBB\xBF  <html>") << ""
            << "notes.txt";
        QTest::newRow("text under a name without type")
            << false << "http://h/notes" << QByteArray("plain text") << ""
            << "notes";
        QTest::newRow("PNG served as a PNG") << true << "http://h/p" << png << "image/png"
                                             << "images/#.png";
        QTest::newRow("PNG read in many pieces")
            << true << "http://h/p" << png + QByteArray(600 * 1024, 'q') << "image/png"
            << "images/#.png";
        QTest::newRow("JPEG served as bytes")
            << true << "http://h/p.png" << jpeg << "application/octet-stream"
            << "images/#.jpg";
        QTest::newRow("GIF served without type") << true << "http://h/p" << gif << ""
                                                 << "images/#.gif";
        QTest::newRow("PNG served as HTML") << true << "http://h/p.png" << png << "text/html"
                                            << "";
        QTest::newRow("SVG") << true << "http://h/p.svg" << QByteArray("<svg onload=x>") << "image/svg+xml"
                             << "";
        QTest::newRow("HTML served as a picture")
            << true << "http://h/p.png" << QByteArray("<html>") << "image/png"
            << "";
    }

    void nameFromFirstBytesAndServedType() {
        QFETCH(bool, image);
        QFETCH(QString, adresse);
        QFETCH(QByteArray, octets);
        QFETCH(QString, type);
        QFETCH(QString, nom);
        nom.replace(u'#', hachage(octets));
        Etape e;
        e.downloader.octets = octets;
        e.downloader.type = type;
        const ItemFiles::Ramene ramene = image
                                             ? e.fichiers.ramenerImage(e.downloader, adresse, e.dossier)
                                             : e.fichiers.ramenerEnclosure(e.downloader, adresse, e.dossier);
        QCOMPARE(ramene.nom, nom);
        QCOMPARE(ramene.garde, !nom.isEmpty());
        QVERIFY(ramene.echec.isEmpty());
        QVERIFY(e.sansProvisoire());
        if (nom.isEmpty()) {
            QCOMPARE(e.total.valeur(), 0);
            QCOMPARE(QDir(e.dossier.images()).entryList(QDir::Files | QDir::Hidden), QStringList());
            return;
        }
        QCOMPARE(contenu(e.dossier.fichier(nom)), octets);
        StorageTotal attendu;
        attendu.ajouterFichier(octets.size());
        QCOMPARE(e.total.valeur(), attendu.valeur());
    }

    // The transfer is bound by what the limit still allows (the archived items' bytes included; a picture
    // also by its own largest size); a file that the limit would not hold once counted is removed after room
    // was made, and after an enclosure over the limit no later one of the run is asked for.
    void limitRefusesTheFile() {
        Etape e;
        e.host.limit = QStringLiteral("1");
        e.total.setValeur(990);
        e.rendables = 3 * 1024;
        // The limit is typed lower while the bytes arrive: counted, they would pass it even with room made.
        e.downloader.pendant = [&e] { e.host.limit = QStringLiteral("0"); };
        e.downloader.octets = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(8 * 1024, 'p');
        const ItemFiles::Ramene image = e.fichiers.ramenerImage(e.downloader, "http://h/p", e.dossier);
        QCOMPARE(e.downloader.borne, qint64(13 * 1024));
        QCOMPARE(image.nom, QString());
        QVERIFY(!image.garde);
        QCOMPARE(e.placesFaites, 1);
        QCOMPARE(e.total.valeur(), 990 - 3);
        QCOMPARE(QDir(e.dossier.images()).entryList(QDir::Files | QDir::Hidden), QStringList());

        e.host.limit = QStringLiteral("1");
        e.downloader.octets = QByteArray(8 * 1024, 'm');
        const ItemFiles::Ramene joint =
            e.fichiers.ramenerEnclosure(e.downloader, "http://h/a.mp3", e.dossier);
        QCOMPARE(e.downloader.borne, qint64(13 * 1024));
        QCOMPARE(joint.nom, QStringLiteral("a.mp3"));
        QVERIFY(!joint.garde);
        QVERIFY(!QFile::exists(e.dossier.fichier("a.mp3")));
        QVERIFY(e.sansProvisoire());
        QCOMPARE(e.total.valeur(), 990 - 3);

        e.host.limit = QStringLiteral("1");
        const int appels = e.downloader.appels;
        QCOMPARE(e.fichiers.ramenerEnclosure(e.downloader, "http://h/b.html", e.dossier).nom,
                 QStringLiteral("b.html.txt"));
        QCOMPARE(e.downloader.appels, appels);

        // A new run asks again; a transfer that passes its bound stops the later ones too.
        e.fichiers.debutRun();
        e.downloader.pendant = nullptr;
        e.downloader.octets = QByteArray(20 * 1024, 'm');
        QCOMPARE(e.fichiers.ramenerEnclosure(e.downloader, "http://h/c.mp3", e.dossier).nom,
                 QStringLiteral("c.mp3"));
        QCOMPARE(e.downloader.appels, appels + 1);
        e.fichiers.ramenerEnclosure(e.downloader, "http://h/d.mp3", e.dossier);
        QCOMPARE(e.downloader.appels, appels + 1);
        QVERIFY(e.sansProvisoire());
        QCOMPARE(QDir(e.dossier.chemin()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Making room may be enough: the file is then kept and counted.
    void roomMadeKeepsTheFile() {
        Etape e;
        e.host.limit = QStringLiteral("1");
        e.total.setValeur(995);
        e.rendables = 20 * 1024;
        e.downloader.octets = QByteArray(10 * 1024, 'm');
        const ItemFiles::Ramene joint =
            e.fichiers.ramenerEnclosure(e.downloader, "http://h/a.mp3", e.dossier);
        QVERIFY(joint.garde);
        QCOMPARE(e.total.valeur(), 995 - 20 + 10);
        QCOMPARE(contenu(e.dossier.fichier("a.mp3")), e.downloader.octets);
    }

    // A disk that refuses the bytes for lack of room ends the step on DiskFullError, for the run to report;
    // nothing is counted.
    void fullDiskIsReported_data() {
        QTest::addColumn<bool>("image");
        QTest::newRow("enclosure") << false;
        QTest::newRow("picture") << true;
    }
    void fullDiskIsReported() {
        QFETCH(bool, image);
        Etape e;
        e.downloader.octets = QByteArray(300 * 1024, 'm');
        e.downloader.disquePlein = true;
        try {
            if (image)
                e.fichiers.ramenerImage(e.downloader, "http://h/p.png", e.dossier);
            else
                e.fichiers.ramenerEnclosure(e.downloader, "http://h/a.mp3", e.dossier);
            QFAIL("no DiskFullError");
        } catch (const DiskFullError &error) {
            QCOMPARE(error.bytesNeeded, qint64(300 * 1024));
            QVERIFY(error.path == e.dossier.provisoire() || error.path == e.dossier.provisoireImage());
        }
        QCOMPARE(e.total.valeur(), 0);
    }

    // The same picture under another address is kept, and counted, once.
    void samePictureKeptOnce() {
        Etape e;
        e.downloader.octets = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(2048, 'p');
        const ItemFiles::Ramene premiere = e.fichiers.ramenerImage(e.downloader, "http://h/a", e.dossier);
        const qint32 total = e.total.valeur();
        const ItemFiles::Ramene seconde = e.fichiers.ramenerImage(e.downloader, "http://autre/b", e.dossier);
        QCOMPARE(seconde.nom, premiere.nom);
        QVERIFY(premiere.garde && !seconde.garde);
        QCOMPARE(e.total.valeur(), total);
        QVERIFY(e.sansProvisoire());
    }
};

QTEST_GUILESS_MAIN(TestItemFiles)
#include "tst_itemfiles.moc"
