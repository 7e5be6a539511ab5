#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QFileDevice;

// Writes the blocks of one file on a worker thread, in the order given, and syncs the file once, when it is
// complete, so that the thread that feeds it never waits for the disk. It is made, fed and deleted on one
// thread (the window's), whose event loop hears what the worker did. The file stays the caller's: it must
// outlive the writer, and be touched again only once the writer is deleted.
class FileWriter : public QObject {
    Q_OBJECT
public:
    // The size of the blocks handed out by block().
    static constexpr int kBlockSize = 256 * 1024;
    // Past this many bytes queued, the feeder should wait for drained() before reading more.
    static constexpr qint64 kBacklog = 4 * kBlockSize;

    // file: open for writing, unbuffered.
    explicit FileWriter(QFileDevice *file, QObject *parent = nullptr);
    // As abandon().
    ~FileWriter() override;

    // A block of kBlockSize bytes to fill, taken from those written before when there are some, so that a
    // file read at wire speed is not read into fresh memory each time.
    static QByteArray block();
    // Takes back a block of block() that was not handed to a writer, for the next one.
    static void recycle(QByteArray block);

    // Queues a block; nothing more is written once a write has failed.
    void write(QByteArray block);
    // Queues the end: the blocks still queued, then a sync of the file to the disk when sync is set.
    // finished() follows.
    void close(bool sync);
    // Bytes queued and not yet written.
    qint64 pending() const;
    // What a refused write or sync left: errno's value then, the file's description of it, and whether the
    // sync was the step refused.
    struct Failure {
        bool failed = false;
        int errorNumber = 0;
        QString errorString;
        bool atSync = false;
    };
    Failure failure() const;
    // Drops the blocks not yet written and waits for the one being written (or the sync under way), if any:
    // the file is then the caller's again, and the writer does nothing more.
    void abandon();

signals:
    // A write was refused: nothing more is written (finished() still follows close()).
    void failed();
    // The blocks queued have fallen from over kBacklog to under half of it.
    void drained();
    // After close(): every block written and the file synced, or a failure.
    void finished();

private:
    struct State;
    void schedule();

    std::shared_ptr<State> m_state;
};
