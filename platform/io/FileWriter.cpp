#include "FileWriter.h"

#include <QFileDevice>
#include <QList>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>
#include <cerrno>
#include <cstring>
#include <deque>
#include <unistd.h>

namespace {

// The files' writers share a few threads of their own: the pool the rest of the program uses is left to
// computing work, which a disk slow to write would otherwise hold up.
class WriterPool : public QThreadPool {
public:
    WriterPool() { setMaxThreadCount(4); }
};
Q_GLOBAL_STATIC(WriterPool, writerPool)

// Blocks written, kept for the next to fill: memory already mapped, so a file read at wire speed does not
// fault in fresh pages for every block.
constexpr int kKeptBlocks = 8;
QMutex blocksMutex;
QList<QByteArray> keptBlocks;

} // namespace

void FileWriter::recycle(QByteArray block) {
    if (block.capacity() < kBlockSize)
        return;
    block.resize(kBlockSize);
    const QMutexLocker lock(&blocksMutex);
    if (keptBlocks.size() < kKeptBlocks)
        keptBlocks.append(std::move(block));
}

struct FileWriter::State {
    QFileDevice *file = nullptr;
    FileWriter *owner = nullptr;
    QMutex mutex;
    QWaitCondition idle;
    std::deque<QByteArray> queue;
    qint64 pending = 0;
    bool running = false;   // a job of the pool drains the queue
    bool abandoned = false; // the owner has taken the file back: nothing more is done or told
    bool backlogged = false;
    bool closing = false;
    bool sync = false;
    bool closed = false;
    bool failed = false;
    bool syncFailed = false;
    int error = 0;
    QString errorString;

    // Tells the owner on its own thread. Called with the mutex held and the writer not abandoned: abandon(),
    // which the owner's destructor calls, waits for the job, so the owner is alive here, and Qt drops what is
    // still posted to it when it goes.
    void post(void (FileWriter::*signal)()) {
        FileWriter *target = owner;
        QMetaObject::invokeMethod(
            target, [target, signal] { (target->*signal)(); }, Qt::QueuedConnection);
    }

    void fail(int errorNumber, const QString &text) {
        failed = true;
        error = errorNumber;
        errorString = text;
    }

    // The job's body: takes what is queued, in order, until nothing is left.
    void drain() {
        QMutexLocker lock(&mutex);
        while (!abandoned) {
            if (!queue.empty()) {
                QByteArray block = std::move(queue.front());
                queue.pop_front();
                const qint64 size = block.size();
                bool ok = true;
                int errorNumber = 0;
                QString text;
                if (!failed) {
                    lock.unlock();
                    errno = 0;
                    ok = file->write(block.constData(), size) == size;
                    if (!ok) {
                        errorNumber = errno;
                        text = file->errorString();
                    }
                    lock.relock();
                }
                recycle(std::move(block));
                pending -= size;
                if (abandoned)
                    break;
                if (!ok) {
                    fail(errorNumber, text);
                    post(&FileWriter::failed);
                }
                if (backlogged && pending <= kBacklog / 2) {
                    backlogged = false;
                    post(&FileWriter::drained);
                }
            } else if (closing && !closed) {
                closed = true;
                if (sync && !failed) {
                    lock.unlock();
                    const int fd = file->handle();
                    errno = 0;
                    const bool ok = fd >= 0 && ::fdatasync(fd) == 0;
                    const int errorNumber = errno;
                    lock.relock();
                    if (!ok) {
                        syncFailed = true;
                        fail(errorNumber, QString::fromLocal8Bit(strerror(errorNumber)));
                    }
                    if (abandoned)
                        break;
                }
                post(&FileWriter::finished);
            } else {
                break;
            }
        }
        running = false;
        idle.wakeAll();
    }
};

FileWriter::FileWriter(QFileDevice *file, QObject *parent)
    : QObject(parent), m_state(std::make_shared<State>()) {
    m_state->file = file;
    m_state->owner = this;
}

FileWriter::~FileWriter() {
    abandon();
}

void FileWriter::abandon() {
    State &s = *m_state;
    QMutexLocker lock(&s.mutex);
    s.abandoned = true;
    s.queue.clear();
    s.pending = 0;
    while (s.running)
        s.idle.wait(&s.mutex);
}

QByteArray FileWriter::block() {
    {
        const QMutexLocker lock(&blocksMutex);
        if (!keptBlocks.isEmpty())
            return keptBlocks.takeLast();
    }
    return QByteArray(kBlockSize, Qt::Uninitialized);
}

// Called with the mutex held.
void FileWriter::schedule() {
    State &s = *m_state;
    if (s.running)
        return;
    s.running = true;
    // The owner waits for this job before it goes, but the state is shared so that it is the job's too.
    writerPool()->start([state = m_state] { state->drain(); });
}

void FileWriter::write(QByteArray block) {
    State &s = *m_state;
    const QMutexLocker lock(&s.mutex);
    if (s.failed || s.closing || s.abandoned) {
        recycle(std::move(block));
        return;
    }
    s.pending += block.size();
    if (s.pending > kBacklog)
        s.backlogged = true;
    s.queue.push_back(std::move(block));
    schedule();
}

void FileWriter::close(bool sync) {
    State &s = *m_state;
    const QMutexLocker lock(&s.mutex);
    if (s.closing || s.abandoned)
        return;
    s.closing = true;
    s.sync = sync;
    schedule();
}

qint64 FileWriter::pending() const {
    const QMutexLocker lock(&m_state->mutex);
    return m_state->pending;
}

FileWriter::Failure FileWriter::failure() const {
    const QMutexLocker lock(&m_state->mutex);
    return {m_state->failed, m_state->error, m_state->errorString, m_state->syncFailed};
}
