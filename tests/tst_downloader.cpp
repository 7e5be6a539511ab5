/*
 * Checks HTTP transfers to local files against servers on the loopback interface, both through the
 * blocking URLDownloadToFile and through Downloader objects followed by their signals. Tests that
 * need an ordinary answer register it on one TestHttpServer shared by the whole class; malformed
 * answers or ones without a length come from a RawHttpServer made for the row. The client runs on
 * the test's own event loop, which also drives RawHttpServer, so a download has to keep that loop
 * turning to be answered. Bodies are made by a deterministic generator, so the file on disk can be
 * compared byte for byte. Most checks then look at the folder itself, where a failed transfer must
 * leave nothing new.
 */
#include "platform/io/Downloader.h"
#include "platform/io/FileWriter.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <utility>

namespace {

// Answers every request with the given bytes as they are, then closes: for answers TestHttpServer does not
// give (a body shorter than announced, a body without a length).
class RawHttpServer : public QObject {
public:
    // The answer is captured by value in both lambdas, since the reference given to the
    // constructor may be gone by the time a client connects.
    explicit RawHttpServer(const QByteArray &answer) {
        // Port 0 lets the system pick a free port, which url() reads back; tests run side by side
        // do not collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this, answer] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            // The request is read and dropped without being parsed, so the path and headers asked
            // for do not matter. disconnectFromHost() closes only after the queued bytes are
            // written, and that close is what ends a body sent without a length.
            connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                socket->readAll();
                socket->write(answer);
                socket->disconnectFromHost();
            });
            // deleteLater() rather than delete, because the socket is still emitting its own
            // signal at this point.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/fichier.mp3").arg(m_server.serverPort());
    }

private:
    QTcpServer m_server;
};

// Byte i is i * 7 + i / 251, modulo 256. The first term alone repeats every 256 bytes; the second
// shifts it, so byte 0 is 0, byte 256 is 1 and byte 65536 is 5. Blocks lost, repeated or swapped
// at power-of-two offsets therefore show up in a comparison. The same size gives the same bytes,
// which lets a test call it again for the expected content. The product is computed as an int, so
// sizes must stay below about 306 million.
QByteArray octets(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

} // namespace

// The download of enclosures into files.
class TestDownloader : public QObject {
    Q_OBJECT
private slots:
    void outcome_data();
    void outcome();
    void servedTypeIsReported_data();
    void servedTypeIsReported();
    void failureKeepsTheOlderFileSuccessReplacesIt();
    void eventLoopRunsDuringTransfer();
    void noDataForTooLongFails();
    void abortStopsTheTransfer();
    void abortAtTheEndKeepsTheOlderFile();
    void fullDiskFails_data();
    void fullDiskFails();
    void unwritableLocalPathFails();
    void notDurableLeavesOnlyTheWholeFile_data();
    void notDurableLeavesOnlyTheWholeFile();

private:
    // Shared by all the tests: an answer set for a path stays until it is replaced. Tests that
    // leave a request hanging wait for inFlight() to return to 0, so that none is carried over
    // into the next test.
    TestHttpServer m_server;
};

void TestDownloader::outcome_data() {
    QTest::addColumn<int>("status");
    // Served by TestHttpServer when raw is empty, and in both cases the content expected in the
    // file when ok is true.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("raw"); // when set, the answer as sent on the wire
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("ok");

    // 3145745 bytes: the extra 17 keep the end off any power-of-two boundary, so the last piece is
    // a partial one.
    const QByteArray big = octets(3 * 1024 * 1024 + 17);
    const QByteArray small = octets(1000);
    // With no Content-Length, the client learns the body's end only from the closing of the
    // connection.
    const QByteArray noLength = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + small;
    // A maxBytes of -1 sets no limit.
    QTest::newRow("whole body") << 200 << big << QByteArray() << qint64(-1) << true;
    // More than the writer may hold queued: the network waits for the disk, and the blocks keep their order.
    QTest::newRow("body past the writer's backlog")
        << 200 << octets(4 * FileWriter::kBacklog + FileWriter::kBlockSize / 3) << QByteArray() << qint64(-1)
        << true;
    // Success with nothing received must still create the file, with a size of 0.
    QTest::newRow("empty body") << 200 << QByteArray() << QByteArray() << qint64(-1) << true;
    QTest::newRow("404") << 404 << small << QByteArray() << qint64(-1) << false;
    QTest::newRow("500") << 500 << small << QByteArray() << qint64(-1) << false;
    // 100000 bytes are announced and 1000 sent before the close, so the shortfall must count as a
    // failure although the status is 200.
    QTest::newRow("cut transfer") << 200 << QByteArray()
                                  << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n") + small
                                  << qint64(-1) << false;
    QTest::newRow("body without length, until close") << 200 << small << noLength << qint64(-1) << true;
    QTest::newRow("announced length over maxBytes") << 200 << small << QByteArray() << qint64(999) << false;
    // The limit is inclusive: 1000 bytes pass with 1000 and fail with 999.
    QTest::newRow("exactly maxBytes") << 200 << small << QByteArray() << qint64(1000) << true;
    // Nothing in the headers gives the size away, so only counting the bytes as they arrive can
    // catch the excess.
    QTest::newRow("unannounced body over maxBytes") << 200 << small << noLength << qint64(999) << false;
    QTest::newRow("large body over maxBytes") << 200 << big << QByteArray() << qint64(1024 * 1024) << false;
}

void TestDownloader::outcome() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, raw);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, ok);

    // Declared outside the branch so that the server outlives the download made further down.
    std::unique_ptr<RawHttpServer> rawServer;
    QString address = m_server.url("/episode.mp3").toString();
    if (!raw.isEmpty()) {
        rawServer = std::make_unique<RawHttpServer>(raw);
        address = rawServer->url();
    } else {
        TestHttpServer::Reply reply;
        reply.status = status;
        reply.body = body;
        reply.headers.append({QByteArray("Content-Type"), QByteArray("audio/mpeg")});
        m_server.setReply("/episode.mp3", reply);
    }

    QTemporaryDir dir;
    const QString local = dir.filePath("episode.mp3");
    // Returns once the transfer has ended, so the folder can be examined straight away.
    QCOMPARE(URLDownloadToFile(address, local, nullptr, maxBytes), ok);
    QCOMPARE(QFile::exists(local), ok);
    if (ok)
        QCOMPARE(contenu(local), body);
    // No temporary file is left beside it, whatever the outcome.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, ok ? QStringList{"episode.mp3"} : QStringList{});
}

void TestDownloader::servedTypeIsReported_data() {
    QTest::addColumn<TestHttpServer::Reply>("reply");
    QTest::addColumn<QByteArray>("raw"); // when set, the answer as sent on the wire
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("type");

    TestHttpServer::Reply audio;
    audio.body = "son";
    audio.headers = {{"Content-Type", "audio/mpeg"}};
    TestHttpServer::Reply page = audio;
    page.headers = {{"Content-Type", "text/html; charset=UTF-8"}};
    // The redirect carries a type of its own, text/plain, so that reporting the first answer's
    // type instead of the last one's would fail the row.
    TestHttpServer::Reply redirected;
    redirected.status = 302;
    redirected.headers = {{"Content-Type", "text/plain"}, {"Location", "/page.html"}};
    // The 404 answer does send a type, yet the row expects an empty one: the type is reported for
    // a successful transfer only.
    TestHttpServer::Reply missing = page;
    missing.status = 404;
    QTest::newRow("as sent") << audio << QByteArray() << true << "audio/mpeg";
    QTest::newRow("with its parameters") << page << QByteArray() << true << "text/html; charset=UTF-8";
    QTest::newRow("of the answer redirected to")
        << redirected << QByteArray() << true << "text/html; charset=UTF-8";
    QTest::newRow("none sent") << TestHttpServer::Reply()
                               << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nson") << true << "";
    QTest::newRow("failed transfer") << missing << QByteArray() << false << "";
}

void TestDownloader::servedTypeIsReported() {
    QFETCH(TestHttpServer::Reply, reply);
    QFETCH(QByteArray, raw);
    QFETCH(bool, ok);
    QFETCH(QString, type);

    std::unique_ptr<RawHttpServer> rawServer;
    QString address = m_server.url("/joint").toString();
    if (!raw.isEmpty()) {
        rawServer = std::make_unique<RawHttpServer>(raw);
        address = rawServer->url();
    } else {
        m_server.setReply("/joint", reply);
        m_server.setReply(
            "/page.html",
            TestHttpServer::Reply{200, "<p>page</p>", {{"Content-Type", "text/html; charset=UTF-8"}}});
    }
    QTemporaryDir dir;
    // A value no row expects: the rows whose type is empty thus prove that the call overwrites the
    // variable, even on failure.
    QString contentType = "avant";
    QCOMPARE(URLDownloadToFile(address, dir.filePath("joint"), nullptr, -1, nullptr, &contentType), ok);
    QCOMPARE(contentType, type);
}

void TestDownloader::failureKeepsTheOlderFileSuccessReplacesIt() {
    QTemporaryDir dir;
    const QString local = dir.filePath("episode.mp3");
    creerFichier(local, "ancien contenu");

    TestHttpServer::Reply missing;
    missing.status = 404;
    m_server.setReply("/absent.mp3", missing);
    // The failure comes first, on a path that already holds a file; the success that follows
    // reuses the same path, so both outcomes are seen against the same older content.
    QVERIFY(!URLDownloadToFile(m_server.url("/absent.mp3").toString(), local));
    QCOMPARE(contenu(local), QByteArray("ancien contenu"));

    m_server.setBody("/nouveau.mp3", "nouveau contenu", "audio/mpeg");
    QVERIFY(URLDownloadToFile(m_server.url("/nouveau.mp3").toString(), local));
    QCOMPARE(contenu(local), QByteArray("nouveau contenu"));
}

void TestDownloader::eventLoopRunsDuringTransfer() {
    TestHttpServer::Reply slow;
    slow.body = octets(5000);
    slow.delayMs = 300;
    m_server.setReply("/lent.mp3", slow);
    bool tick = false;
    // Due after 20 ms while the answer is held for 300 ms: tick can become true only if the
    // blocking call processes events while it waits.
    QTimer::singleShot(20, this, [&tick] { tick = true; });

    QTemporaryDir dir;
    QVERIFY(URLDownloadToFile(m_server.url("/lent.mp3").toString(), dir.filePath("lent.mp3")));
    QVERIFY(tick);

    // Progress is reported as the body arrives, up to its full size.
    Downloader downloader;
    QSignalSpy progress(&downloader, &Downloader::progress);
    QSignalSpy finished(&downloader, &Downloader::finished);
    downloader.start(m_server.url("/lent.mp3").toString(), dir.filePath("deux.mp3"));
    // Even a quick transfer cannot be over here, as its end is told from the event loop, which has
    // not run since start().
    QVERIFY(!downloader.isFinished());
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(downloader.succeeded());
    QCOMPARE(downloader.bytesReceived(), qint64(5000));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(5000));
}

void TestDownloader::noDataForTooLongFails() {
    // Pins the default of one minute; the test itself then shortens it to 200 ms so as not to wait
    // that long.
    QCOMPARE(Downloader::kInactivityTimeoutMs, 60'000);
    TestHttpServer::Reply hang;
    hang.hang = true;
    m_server.setReply("/muet.mp3", hang);
    QTemporaryDir dir;
    Downloader downloader;
    downloader.setInactivityTimeout(200);
    QSignalSpy finished(&downloader, &Downloader::finished);
    downloader.start(m_server.url("/muet.mp3").toString(), dir.filePath("muet.mp3"));
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(QDir(dir.path()).isEmpty());
    // The end of the request on the server's side shows that the connection was really dropped,
    // not just reported as failed.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.inFlight(), 0, 5000);
}

void TestDownloader::abortStopsTheTransfer() {
    TestHttpServer::Reply hang;
    hang.hang = true;
    m_server.setReply("/long.mp3", hang);
    QTemporaryDir dir;
    Downloader downloader;
    QSignalSpy finished(&downloader, &Downloader::finished);
    downloader.start(m_server.url("/long.mp3").toString(), dir.filePath("long.mp3"));
    // Waits until the server has the request, so that the abort strikes a transfer under way and
    // not one still to be sent.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hits("/long.mp3"), 1, 5000);
    downloader.abort();
    // No event loop runs between the abort and this check, so finished() must be emitted from
    // within abort() itself.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(downloader.isFinished() && !downloader.succeeded());
    QVERIFY(QDir(dir.path()).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_server.inFlight(), 0, 5000);
    // Aborting a finished transfer does nothing: no second finished().
    downloader.abort();
    QCOMPARE(finished.size(), 1);
}

// An abort while the last bytes come or the file is written and synced: the transfer fails at once and the
// older file stays, or it had already succeeded; nothing else is left beside it either way.
void TestDownloader::abortAtTheEndKeepsTheOlderFile() {
    const QByteArray body = octets(8 * 1024 * 1024 + 1);
    m_server.setBody("/fin.mp3", body, "audio/mpeg");
    QTemporaryDir dir;
    const QString local = dir.filePath("fin.mp3");
    creerFichier(local, "ancien contenu");

    Downloader downloader;
    QSignalSpy finished(&downloader, &Downloader::finished);
    bool aborted = false;
    bool planned = false;
    // Qt may tell the last bytes more than once: the abort is tried once.
    connect(&downloader, &Downloader::progress, this, [&](qint64 received, qint64 total) {
        // std::exchange returns the old value and sets the flag, so the block is entered once; the
        // flag is untouched while received is below total, as && stops first.
        if (received == total && !std::exchange(planned, true))
            QTimer::singleShot(0, &downloader, [&] {
                // Read before abort(), which would itself make isFinished() true. It records which
                // of the two permitted outcomes to expect: true means a failure and the old
                // content, false means the whole new body.
                aborted = !downloader.isFinished();
                downloader.abort();
            });
    });
    downloader.start(m_server.url("/fin.mp3").toString(), local);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.first().first().toBool(), !aborted);
    QCOMPARE(contenu(local), aborted ? QByteArray("ancien contenu") : body);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"fin.mp3"});
    downloader.abort();
    QCOMPARE(finished.size(), 1);
}

// A disk that refuses the writes (/dev/full), whether the body is written while it comes, once it is whole,
// or in one piece by the caller's thread (a small file not synced): the transfer fails as for lack of space
// and leaves nothing.
void TestDownloader::fullDiskFails_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("in one piece at its end") << 30 * 1024;
    QTest::newRow("within one block") << 300 * 1024;
    QTest::newRow("over many blocks") << 4 * 1024 * 1024;
}

void TestDownloader::fullDiskFails() {
    QFETCH(int, size);
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full on this system");
    m_server.setBody("/plein.mp3", octets(size), "audio/mpeg");
    QTemporaryDir dir;
    const QString local = dir.filePath("plein.mp3");
    // The download writes to the target's name plus ".part". A link of that name to /dev/full
    // sends those writes to a device that refuses each one for lack of space, so this line depends
    // on that suffix.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), local + QStringLiteral(".part")));
    Downloader downloader;
    downloader.setDurable(false);
    QSignalSpy finished(&downloader, &Downloader::finished);
    downloader.start(m_server.url("/plein.mp3").toString(), local);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(downloader.diskFull());
    QVERIFY2(downloader.failure().startsWith(u"écriture refusée par le disque"),
             qPrintable(downloader.failure()));
    QVERIFY(QDir(dir.path()).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_server.inFlight(), 0, 5000);
    // Checked after the wait above has let events run, so a late second finished() would be
    // caught.
    QCOMPARE(finished.size(), 1);
}

void TestDownloader::unwritableLocalPathFails() {
    m_server.setBody("/a.mp3", "contenu", "audio/mpeg");
    QTemporaryDir dir;
    Downloader downloader;
    QSignalSpy finished(&downloader, &Downloader::finished);
    // The folder "absent" does not exist and is not created for the caller.
    downloader.start(m_server.url("/a.mp3").toString(), dir.filePath("absent/a.mp3"));
    QCOMPARE(finished.size(), 0); // never from within start()
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().first().toBool(), false);
    // Here the target is an existing folder, which no file can replace.
    QVERIFY(!URLDownloadToFile(m_server.url("/a.mp3").toString(), dir.path()));
}

// Without being forced to the disk, a transfer still shows its file only once whole, and leaves nothing on
// failure; written in place, it leaves no other file either. Small and large bodies alike. The body of one
// that came in one block is kept for the caller that asked for it.
void TestDownloader::notDurableLeavesOnlyTheWholeFile_data() {
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("size");
    QTest::newRow("beside, small") << false << 3000;
    QTest::newRow("beside, many blocks") << false << 2 * 1024 * 1024;
    QTest::newRow("in place, small") << true << 3000;
    QTest::newRow("in place, many blocks") << true << 2 * 1024 * 1024;
}

void TestDownloader::notDurableLeavesOnlyTheWholeFile() {
    QFETCH(bool, inPlace);
    QFETCH(int, size);
    m_server.setBody("/image.png", octets(size), "image/png");
    TestHttpServer::Reply missing;
    missing.status = 404;
    m_server.setReply("/absente.png", missing);
    QTemporaryDir dir;
    // A new Downloader for each outcome, in the same folder: the listing after the loop must show
    // ok.png alone, with no trace of echec.png.
    for (const bool ok : {true, false}) {
        Downloader downloader;
        downloader.setDurable(false);
        downloader.setInPlace(inPlace);
        downloader.setKeepBody(true);
        QSignalSpy finished(&downloader, &Downloader::finished);
        downloader.start(m_server.url(ok ? "/image.png" : "/absente.png").toString(),
                         dir.filePath(ok ? "ok.png" : "echec.png"));
        QVERIFY(finished.wait(5000));
        QCOMPARE(downloader.succeeded(), ok);
        // The body kept is the file's, when it came in one block and the transfer succeeded; once.
        const bool unBloc = ok && size < FileWriter::kBlockSize;
        // The comparison behind unBloc is strict: a body of exactly kBlockSize bytes is not kept.
        // Asking for a body that was not kept gives an empty array, and so does a second call,
        // since the first hands the bytes over.
        QCOMPARE(downloader.takeBody(), unBloc ? octets(size) : QByteArray());
        QVERIFY(downloader.takeBody().isEmpty());
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ok.png"});
    QCOMPARE(contenu(dir.filePath("ok.png")), octets(size));
}

// Runs under a QCoreApplication: the event loop needed by the network is there, without any
// display.
QTEST_GUILESS_MAIN(TestDownloader)
#include "tst_downloader.moc"
