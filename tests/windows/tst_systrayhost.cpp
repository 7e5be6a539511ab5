// The main window's side of the tray control: minimising hides the window behind the icon, a left double
// click on the icon brings it back. The control comes from its library through the registry; the shell
// records what it is asked and the test plays the mouse messages it would send.
#include "platform/shell/ComActivation.h"
#include "platform/shell/IconHandle.h"
#include "platform/shell/ShellNotifyIcon.h"
#include "windows/TrayHost.h"

#include <QIcon>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

const QString kLibrary = QStringLiteral(QUILLET_BIN "/TarvSysTrayOCX.ocx");
const QString kCaption = QStringLiteral("   Quillet v0.1");

struct ShellCall {
    win::DWORD message;
    win::NOTIFYICONDATAA data;
};

} // namespace

class tst_systrayhost : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void minimiseHidesBehindTheIcon();
    void doubleClick_data();
    void doubleClick();
    void minimisingTwiceAfterARestore();
    void notRegisteredLeavesTheWindowInTheTaskBar();
    void noNotificationAreaLeavesTheWindowInTheTaskBar();

private:
    // The window's mouse messages as the shell delivers them, one at a time.
    void deliver(const QList<win::UINT> &messages);

    QTemporaryDir m_dir;
    QList<ShellCall> m_calls;
    std::unique_ptr<QWidget> m_window;
    QTimer *m_timer1 = nullptr;
    TrayHost *m_host = nullptr;
};

void tst_systrayhost::initTestCase() {
    QVERIFY(m_dir.isValid());
    qputenv("QUILLET_COM_REGISTRY", m_dir.filePath(QStringLiteral("registry.json")).toUtf8());
    QString error;
    QCOMPARE(com::registerServer(kLibrary, false, &error), com::S_OK);
}

void tst_systrayhost::init() {
    m_calls.clear();
    win::SetShellNotifyIconHandler([this](win::DWORD message, const win::NOTIFYICONDATAA &data) {
        m_calls.append({message, data});
        return 1;
    });
    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(kCaption);
    QPixmap image(32, 32);
    image.fill(Qt::darkBlue);
    m_window->setWindowIcon(QIcon(image));
    m_timer1 = new QTimer(m_window.get());
    m_timer1->setInterval(10000);
    m_host = new TrayHost(m_window.get(), m_timer1, m_window.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_systrayhost::cleanup() {
    m_window.reset();
    win::SetShellNotifyIconHandler({});
}

void tst_systrayhost::deliver(const QList<win::UINT> &messages) {
    QVERIFY(!m_calls.isEmpty());
    const win::NOTIFYICONDATAA &added = m_calls.first().data;
    QTimer *tick = win::WindowFromHandle(added.hWnd)->findChild<QTimer *>();
    for (const win::UINT message : messages) {
        if (!tick->isActive())
            return;
        QSignalSpy ticked(tick, &QTimer::timeout);
        win::SendMessageA(added.hWnd, added.uCallbackMessage, static_cast<win::WPARAM>(added.uID),
                          static_cast<win::LPARAM>(message));
        QVERIFY(ticked.wait(2000));
    }
}

void tst_systrayhost::minimiseHidesBehindTheIcon() {
    QVERIFY(m_host->controleCree());
    m_window->showMinimized();
    QTRY_VERIFY(m_host->dansLaZone());
    QVERIFY(m_window->isHidden());
    QCOMPARE(m_calls.size(), 1);
    const win::NOTIFYICONDATAA &added = m_calls[0].data;
    QCOMPARE(m_calls[0].message, win::NIM_ADD);
    QCOMPARE(QByteArray(added.szTip), kCaption.toUtf8());
    QCOMPARE(added.uCallbackMessage, 517u);
    // The icon handed over is the window's icon of that moment.
    const QIcon icon = win::IconFromHandle(added.hIcon);
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.pixmap(32, 32).toImage().pixelColor(5, 5), QColor(Qt::darkBlue));
}

void tst_systrayhost::doubleClick_data() {
    QTest::addColumn<QList<win::UINT>>("messages");
    QTest::addColumn<bool>("restored");
    QTest::newRow("left double click") << QList<win::UINT>{513, 514, 515, 514} << true;
    QTest::newRow("right double click") << QList<win::UINT>{516, 517, 518, 517} << false;
    QTest::newRow("middle double click") << QList<win::UINT>{519, 520, 521, 520} << false;
    QTest::newRow("left click") << QList<win::UINT>{513, 514} << false;
    QTest::newRow("right click") << QList<win::UINT>{516, 517} << false;
}

void tst_systrayhost::doubleClick() {
    QFETCH(QList<win::UINT>, messages);
    QFETCH(bool, restored);
    m_window->showMinimized();
    QTRY_VERIFY(m_host->dansLaZone());
    m_timer1->start(); // a document wait under way
    deliver(messages);
    QCOMPARE(m_window->isVisible(), restored);
    QCOMPARE(m_host->dansLaZone(), !restored);
    QCOMPARE(m_timer1->isActive(), !restored);
    if (restored) {
        QVERIFY(!(m_window->windowState() & Qt::WindowMinimized));
        QCOMPARE(m_calls.size(), 2);
        QCOMPARE(m_calls[1].message, win::NIM_DELETE);
        QCOMPARE(m_calls[1].data.hWnd, m_calls[0].data.hWnd);
    } else {
        QCOMPARE(m_calls.size(), 1);
    }
}

void tst_systrayhost::minimisingTwiceAfterARestore() {
    m_window->showMinimized();
    QTRY_VERIFY(m_host->dansLaZone());
    deliver({513, 514, 515, 514});
    QVERIFY(m_window->isVisible());
    m_window->showMinimized();
    QTRY_VERIFY(m_host->dansLaZone());
    QVERIFY(m_window->isHidden());
    QCOMPARE(m_calls.size(), 3);
    QCOMPARE(m_calls[2].message, win::NIM_ADD);
}

void tst_systrayhost::notRegisteredLeavesTheWindowInTheTaskBar() {
    QString error;
    QCOMPARE(com::registerServer(kLibrary, true, &error), com::S_OK);
    QWidget window;
    window.setWindowTitle(kCaption);
    QTimer timer1;
    TrayHost host(&window, &timer1);
    QCOMPARE(com::registerServer(kLibrary, false, &error), com::S_OK);
    QVERIFY(!host.controleCree());
    window.showMinimized();
    QTRY_VERIFY(window.windowState() & Qt::WindowMinimized);
    host.Form_Resize();
    QVERIFY(window.isVisible());
    QVERIFY(!host.dansLaZone());
}

void tst_systrayhost::noNotificationAreaLeavesTheWindowInTheTaskBar() {
    // No replacement: the real notification area, which a display without a tray does not have.
    win::SetShellNotifyIconHandler({});
    QVERIFY(!win::ShellNotificationAreaAvailable());
    m_window->showMinimized();
    QTRY_VERIFY(m_window->windowState() & Qt::WindowMinimized);
    m_host->Form_Resize();
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_host->dansLaZone());
}

QTEST_MAIN(tst_systrayhost)
#include "tst_systrayhost.moc"
