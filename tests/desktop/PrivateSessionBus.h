#pragma once

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QThread>
#include <memory>

// The StatusNotifierItem watcher that a test plays: it records the item that registers, and says whether a
// host is there as the test decides.
class TestWatcher : public QObject {
    Q_OBJECT
public:
    QString item();
    void registerItem(const QString &service);
    bool hostRegistered();
    void setHostRegistered(bool registered);

private:
    QMutex m_mutex;
    QString m_item;
    bool m_hostRegistered = true;
};

// A dbus-daemon of the test's own, ended by its id, on which the test is the watcher
// (org.kde.StatusNotifierWatcher); the watcher lives on a thread of its own so that it answers while the
// test waits on something else.
class PrivateSessionBus {
public:
    ~PrivateSessionBus();

    // Starts the daemon with its socket in folder; false when it cannot (a message says why).
    bool start(const QString &folder, QString *message);
    QString address() const { return m_address; }
    QDBusConnection &connection() { return m_connection; }
    TestWatcher &watcher() { return *m_watcher; }

    // The watcher's service appears on the bus, or goes away as it does when the panel that holds it ends.
    bool setWatcherPresent(bool present);
    // A host registers with the watcher, or leaves it; the watcher says so on the bus.
    void setHostRegistered(bool registered);

private:
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    QThread m_watcherThread;
    TestWatcher *m_watcher = nullptr;
    QDBusConnection m_connection{QString()};
};
