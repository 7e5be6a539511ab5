/*
 * Runs a dbus-daemon of its own and plays the StatusNotifierItem watcher on it. start() writes the
 * configuration, reads the daemon's address from its output, moves the watcher to its thread and
 * then claims the service name. D-Bus calls reach TestWatcher through WatcherAdaptor on that
 * thread while the test reads and sets the same state from its own, so a mutex guards it. The
 * destructor takes everything down in reverse: connection, thread, daemon.
 */
#include "PrivateSessionBus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

namespace {

// Also the interface name of the signals that setHostRegistered sends.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kConnectionName = QStringLiteral("watcher");
// %1 takes the socket's folder. The policy lets any client own any name, which the watcher and the
// items need.
const char kConfiguration[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:dir=%1</listen>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

} // namespace

// The D-Bus face of TestWatcher. As a child of the watcher it moves to the thread with it and is
// deleted with it.
class WatcherAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit WatcherAdaptor(TestWatcher *watcher) : QDBusAbstractAdaptor(watcher), m_watcher(watcher) {}
    bool hostRegistered() const { return m_watcher->hostRegistered(); }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString &service) { m_watcher->registerItem(service); }
    void RegisterStatusNotifierHost(const QString &) {}

private:
    TestWatcher *m_watcher;
};

// Empty until an item registers; a later registration replaces the earlier one, and nothing clears
// it when the item leaves.
QString TestWatcher::item() {
    QMutexLocker lock(&m_mutex);
    return m_item;
}

void TestWatcher::registerItem(const QString &service) {
    QMutexLocker lock(&m_mutex);
    m_item = service;
}

bool TestWatcher::hostRegistered() {
    QMutexLocker lock(&m_mutex);
    return m_hostRegistered;
}

// Changes only what the property answers. PrivateSessionBus::setHostRegistered also announces it
// to programs already running.
void TestWatcher::setHostRegistered(bool registered) {
    QMutexLocker lock(&m_mutex);
    m_hostRegistered = registered;
}

// Also works after a start() that failed or never ran: each part is ended only if it was begun.
// Disconnecting first keeps new calls from reaching a watcher about to be deleted.
PrivateSessionBus::~PrivateSessionBus() {
    if (m_connection.isConnected())
        QDBusConnection::disconnectFromBus(kConnectionName);
    // The watcher goes in its own thread, as its thread ends.
    m_watcherThread.quit();
    m_watcherThread.wait(5000);
    if (m_daemon) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(5000)) {
            m_daemon->kill();
            m_daemon->waitForFinished(5000);
        }
    }
}

// Must be called before the other members that use the watcher, which is null until then. On
// failure, what was already started is left to the destructor.
bool PrivateSessionBus::start(const QString &folder, QString *message) {
    // A session bus that starts no service of the machine's (accessibility, settings) for the programs on it.
    const QString configuration = QDir(folder).filePath(QStringLiteral("session-bus.conf"));
    QFile file(configuration);
    // The folder goes into XML, so its special characters are escaped: "a&b" becomes "a&amp;b".
    const QByteArray text = QString::fromLatin1(kConfiguration).arg(folder.toHtmlEscaped()).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        *message = QStringLiteral("cannot write %1").arg(configuration);
        return false;
    }
    // Flushes the text to disk before the daemon reads it.
    file.close();
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With --nofork the daemon stays the process that QProcess holds, so terminate() reaches it.
    // The address comes on standard output, which is why only the error channel is forwarded.
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + configuration, QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!m_daemon->waitForStarted(5000)) {
        *message = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    // One limit of 10 seconds for the whole wait, however many pieces the line arrives in.
    QDeadlineTimer deadline(10000);
    while (!m_daemon->canReadLine() && !deadline.hasExpired())
        m_daemon->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    m_address = QString::fromLatin1(m_daemon->readLine()).trimmed();
    if (m_address.isEmpty()) {
        *message = QStringLiteral("dbus-daemon gave no address");
        return false;
    }

    // Created without a parent, since moveToThread refuses an object that has one. The adaptor is
    // attached before the move so that it goes along.
    m_watcher = new TestWatcher;
    new WatcherAdaptor(m_watcher);
    m_watcher->moveToThread(&m_watcherThread);
    QObject::connect(&m_watcherThread, &QThread::finished, m_watcher, &QObject::deleteLater);
    m_watcherThread.start();
    // A named connection, apart from the process's default session bus; the destructor closes it
    // by the same name.
    m_connection = QDBusConnection::connectToBus(m_address, kConnectionName);
    if (!m_connection.isConnected() ||
        !m_connection.registerObject(kWatcherPath, m_watcher, QDBusConnection::ExportAdaptors)) {
        *message = QStringLiteral("the watcher could not be put on the bus");
        return false;
    }
    // The name is claimed last, so a program that sees the service appear finds the object already
    // there.
    return setWatcherPresent(true);
}

// Only the name comes and goes; the connection, the object and the recorded item stay, so true
// brings the same watcher back.
bool PrivateSessionBus::setWatcherPresent(bool present) {
    return present ? m_connection.registerService(kWatcherService)
                   : m_connection.unregisterService(kWatcherService);
}

void PrivateSessionBus::setHostRegistered(bool registered) {
    // Set before the signal goes out, so that a program which reads the property on hearing it
    // gets the new value.
    m_watcher->setHostRegistered(registered);
    m_connection.send(QDBusMessage::createSignal(kWatcherPath, kWatcherService,
                                                 registered
                                                     ? QStringLiteral("StatusNotifierHostRegistered")
                                                     : QStringLiteral("StatusNotifierHostUnregistered")));
}

#include "PrivateSessionBus.moc"
