// The StatusNotifierItem path: a private dbus-daemon started here, on which the test is the watcher and the
// host. A window hosting the tray control is minimised, its item registers, and the test activates it.
#include "PrivateSessionBus.h"
#include "platform/shell/ComActivation.h"
#include "windows/TrayHost.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

const QString kCaption = QStringLiteral("   Quillet v0.1");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
// Longer than the double-click interval: activations that should do nothing are watched this long.
constexpr int kQuietMs = 700;

} // namespace

class tst_desktopsni : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void activateTwiceRestores();
    void hostGoingAwayBringsTheWindowBack();

private:
    QDBusPendingCall callItem(const QString &method, const QVariantList &arguments);
    QVariant itemProperty(const QString &name);

    QTemporaryDir m_dir;
    PrivateSessionBus m_bus;
};

void tst_desktopsni::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");
    QVERIFY(m_dir.isValid());
    qputenv("QUILLET_COM_REGISTRY", m_dir.filePath(QStringLiteral("registry.json")).toUtf8());
    QString error;
    QCOMPARE(com::registerServer(QStringLiteral(QUILLET_BIN "/TarvSysTrayOCX.ocx"), false, &error),
             com::S_OK);
    QString message;
    QVERIFY2(m_bus.start(m_dir.path(), &message), qPrintable(message));
    // Before anything of the program opens the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
}

QDBusPendingCall tst_desktopsni::callItem(const QString &method, const QVariantList &arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        m_bus.watcher().item(), QStringLiteral("/StatusNotifierItem"), kItemInterface, method);
    message.setArguments(arguments);
    // Never blocking: the item answers from this thread's event loop.
    return m_bus.connection().asyncCall(message);
}

QVariant tst_desktopsni::itemProperty(const QString &name) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        m_bus.watcher().item(), QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << kItemInterface << name;
    QDBusPendingReply<QDBusVariant> reply = m_bus.connection().asyncCall(message);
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
    QTRY_VERIFY_WITH_TIMEOUT(!m_bus.watcher().item().isEmpty(), 5000);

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

void tst_desktopsni::hostGoingAwayBringsTheWindowBack() {
    // No XEmbed tray here: when the watcher goes, the window returns to the task bar.
    QWidget window;
    window.setWindowTitle(kCaption);
    QTimer timer1;
    TrayHost host(&window, &timer1);
    window.show();
    window.showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(host.dansLaZone(), 5000);
    QVERIFY(window.isHidden());
    QVERIFY(m_bus.setWatcherPresent(false));
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 5000);
    QVERIFY(window.windowState() & Qt::WindowMinimized);
    QVERIFY(!host.dansLaZone());
    QVERIFY(m_bus.setWatcherPresent(true));
}

QTEST_MAIN(tst_desktopsni)
#include "tst_desktopsni.moc"
