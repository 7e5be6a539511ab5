// The StatusNotifierItem path: a private dbus-daemon started here, on which the test is the watcher and the
// host. A window hosting the tray control is minimised, its item registers, and the test activates it.
#include "platform/shell/ComActivation.h"
#include "windows/TrayHost.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {

const QString kCaption = QStringLiteral("   Quillet v0.1");
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
// Longer than the double-click interval: activations that should do nothing are watched this long.
constexpr int kQuietMs = 700;

} // namespace

// The watcher, with a host always registered; it lives on a thread of its own so that it answers while
// the user-interface thread waits for it.
class Watcher : public QObject {
    Q_OBJECT
public:
    QString item() {
        QMutexLocker lock(&m_mutex);
        return m_item;
    }
    void registerItem(const QString &service) {
        QMutexLocker lock(&m_mutex);
        m_item = service;
    }

private:
    QMutex m_mutex;
    QString m_item;
};

class WatcherAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit WatcherAdaptor(Watcher *watcher) : QDBusAbstractAdaptor(watcher), m_watcher(watcher) {}
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString &service) { m_watcher->registerItem(service); }
    void RegisterStatusNotifierHost(const QString &) {}

private:
    Watcher *m_watcher;
};

class tst_desktopsni : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void activateTwiceRestores();

private:
    QDBusPendingCall callItem(const QString &method, const QVariantList &arguments);
    QVariant itemProperty(const QString &name);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    QThread m_watcherThread;
    Watcher *m_watcher = nullptr;
    QDBusConnection m_watcherBus{QString()};
};

void tst_desktopsni::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");
    QVERIFY(m_dir.isValid());
    qputenv("QUILLET_COM_REGISTRY", m_dir.filePath(QStringLiteral("registry.json")).toUtf8());
    QString error;
    QCOMPARE(com::registerServer(QStringLiteral(QUILLET_BIN "/TarvSysTrayOCX.ocx"), false, &error),
             com::S_OK);

    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--print-address=1"),
                     QStringLiteral("--address=unix:dir=") + m_dir.path()});
    QVERIFY(m_daemon->waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon->canReadLine(), 10000);
    const QString address = QString::fromLatin1(m_daemon->readLine()).trimmed();
    QVERIFY(!address.isEmpty());
    // Before anything of the program opens the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    m_watcher = new Watcher;
    new WatcherAdaptor(m_watcher);
    m_watcher->moveToThread(&m_watcherThread);
    m_watcherThread.start();
    m_watcherBus = QDBusConnection::connectToBus(address, QStringLiteral("watcher"));
    QVERIFY(m_watcherBus.isConnected());
    QVERIFY(m_watcherBus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_watcher,
                                        QDBusConnection::ExportAdaptors));
    QVERIFY(m_watcherBus.registerService(kWatcherService));
}

void tst_desktopsni::cleanupTestCase() {
    if (m_watcherBus.isConnected())
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    m_watcherThread.quit();
    m_watcherThread.wait(5000);
    delete m_watcher;
    if (m_daemon) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(5000)) {
            m_daemon->kill();
            m_daemon->waitForFinished(5000);
        }
    }
}

QDBusPendingCall tst_desktopsni::callItem(const QString &method, const QVariantList &arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        m_watcher->item(), QStringLiteral("/StatusNotifierItem"), kItemInterface, method);
    message.setArguments(arguments);
    // Never blocking: the item answers from this thread's event loop.
    return m_watcherBus.asyncCall(message);
}

QVariant tst_desktopsni::itemProperty(const QString &name) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        m_watcher->item(), QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << kItemInterface << name;
    QDBusPendingReply<QDBusVariant> reply = m_watcherBus.asyncCall(message);
    if (!QTest::qWaitFor([&] { return reply.isFinished(); }, 5000) || reply.isError())
        return QVariant();
    return reply.value().variant();
}

void tst_desktopsni::activateTwiceRestores() {
    QWidget window;
    window.setWindowTitle(kCaption);
    QTimer timer1;
    TrayHost host(&window, &timer1);
    QVERIFY(host.controleCree());
    window.show();
    window.showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(host.dansLaZone(), 5000);
    QVERIFY(window.isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(!m_watcher->item().isEmpty(), 5000);

    QCOMPARE(itemProperty(QStringLiteral("ItemIsMenu")), QVariant(false));
    QCOMPARE(itemProperty(QStringLiteral("Title")), QVariant(kCaption));

    // The right and middle buttons' double clicks leave the window hidden.
    for (const QString &method : {QStringLiteral("ContextMenu"), QStringLiteral("SecondaryActivate")}) {
        callItem(method, {0, 0});
        callItem(method, {0, 0});
        QVERIFY(!QTest::qWaitFor([&] { return window.isVisible(); }, kQuietMs));
    }
    // A single activation is a click, not a double click.
    callItem(QStringLiteral("Activate"), {0, 0});
    QVERIFY(!QTest::qWaitFor([&] { return window.isVisible(); }, kQuietMs));

    callItem(QStringLiteral("Activate"), {0, 0});
    callItem(QStringLiteral("Activate"), {0, 0});
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 5000);
    QVERIFY(!host.dansLaZone());
}

QTEST_MAIN(tst_desktopsni)
#include "tst_desktopsni.moc"
