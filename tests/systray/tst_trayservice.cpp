// The notification area behind Shell_NotifyIconA, over areas made up by the test: the mouse over an icon
// reaches the icon's window as the callback message, moves coalesced so that they never hold clicks back,
// and an icon whose area goes away moves to an area that is there.
#include "platform/shell/IconHandle.h"
#include "platform/shell/ShellNotifyIcon.h"
#include "platform/shell/TrayService.h"
#include "support/FakeTrayArea.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>

namespace {

constexpr win::UINT kCallback = 517;
const QString kTip = QStringLiteral("   Quillet v0.1");

// What reaches the window's procedure: the mouse message of each callback.
QList<win::LPARAM> g_seen;

win::LONG recorder(win::HWND, win::UINT uMsg, win::WPARAM, win::LPARAM lParam) {
    if (uMsg == kCallback)
        g_seen.append(lParam);
    return 0;
}

} // namespace

class tst_trayservice : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mouseMovesReachTheWindow();
    void movesNeverHoldClicksBack();
    void iconMovesToTheAreaThatIsThere();
    void noAreaLeft();

private:
    win::NOTIFYICONDATAA record(const char *tip) const;
    FakeTrayIcon *add(FakeTrayArea *expected);

    std::unique_ptr<QWidget> m_window;
    win::HWND m_hWnd = 0;
    win::HICON m_icon = 0;
    FakeTrayArea *m_statusNotifier = nullptr;
    FakeTrayArea *m_xembed = nullptr;
};

void tst_trayservice::init() {
    g_seen.clear();
    m_window = std::make_unique<QWidget>();
    m_hWnd = win::HandleFromWindow(m_window.get());
    win::SetWindowLongA(m_hWnd, win::GWL_WNDPROC, win::AddressOf(&recorder));
    QPixmap image(16, 16);
    image.fill(Qt::darkGreen);
    m_icon = win::CreateIconHandle(QIcon(image));
    m_statusNotifier = new FakeTrayArea(true);
    m_xembed = new FakeTrayArea(true);
    TrayService::instance().replaceAreas({m_statusNotifier, m_xembed});
}

void tst_trayservice::cleanup() {
    TrayService::instance().replaceAreas({});
    m_window.reset();
    win::DestroyIcon(m_icon);
}

win::NOTIFYICONDATAA tst_trayservice::record(const char *tip) const {
    win::NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = m_hWnd;
    data.uID = 1;
    data.uFlags = win::NIF_MESSAGE | win::NIF_ICON | win::NIF_TIP;
    data.uCallbackMessage = kCallback;
    data.hIcon = m_icon;
    std::strncpy(data.szTip, tip, sizeof data.szTip - 1);
    return data;
}

FakeTrayIcon *tst_trayservice::add(FakeTrayArea *expected) {
    win::NOTIFYICONDATAA data = record(kTip.toUtf8().constData());
    if (!win::Shell_NotifyIconA(win::NIM_ADD, &data))
        return nullptr;
    return expected->shown();
}

void tst_trayservice::mouseMovesReachTheWindow() {
    FakeTrayIcon *icon = add(m_statusNotifier);
    QVERIFY(icon);
    emit icon->mouseMessage(win::WM_MOUSEMOVE);
    QCOMPARE(g_seen, (QList<win::LPARAM>{win::WM_MOUSEMOVE}));
}

void tst_trayservice::movesNeverHoldClicksBack() {
    FakeTrayIcon *icon = add(m_statusNotifier);
    QVERIFY(icon);
    // A stream of moves, a click in the middle of it: the press goes at once, the release one spacing
    // later, and the moves of the stream make one more at most.
    for (int i = 0; i < 200; ++i)
        emit icon->mouseMessage(win::WM_MOUSEMOVE);
    emit icon->mouseMessage(win::WM_LBUTTONDOWN);
    emit icon->mouseMessage(win::WM_LBUTTONUP);
    for (int i = 0; i < 200; ++i)
        emit icon->mouseMessage(win::WM_MOUSEMOVE);
    QCOMPARE(g_seen, (QList<win::LPARAM>{win::WM_MOUSEMOVE, win::WM_LBUTTONDOWN}));
    // Once the icon's delivery timers are idle, nothing else was held.
    const QList<QTimer *> timers = icon->findChildren<QTimer *>();
    QVERIFY(!timers.isEmpty());
    QTRY_VERIFY(std::none_of(timers.begin(), timers.end(), [](QTimer *timer) { return timer->isActive(); }));
    QCOMPARE(g_seen.count(win::WM_LBUTTONUP), 1);
    QCOMPARE(g_seen.count(win::WM_MOUSEMOVE), 2);
    QCOMPARE(g_seen.size(), 4);
}

void tst_trayservice::iconMovesToTheAreaThatIsThere() {
    QSignalSpy availability(&TrayService::instance(), &TrayService::availabilityChanged);
    FakeTrayIcon *first = add(m_statusNotifier);
    QVERIFY(first);
    QVERIFY(!m_xembed->shown());

    m_statusNotifier->setPresent(false);
    QVERIFY(first->retired);
    FakeTrayIcon *moved = m_xembed->shown();
    QVERIFY(moved);
    QCOMPARE(moved->tip, kTip);
    QCOMPARE(moved->icon.pixmap(16, 16).toImage().pixelColor(4, 4), QColor(Qt::darkGreen));
    QVERIFY(availability.isEmpty()); // an area is still there: the host need not know

    // The icon goes on in its new area: its mouse, a new tip, its removal.
    emit moved->mouseMessage(win::WM_LBUTTONDBLCLK);
    QCOMPARE(g_seen, (QList<win::LPARAM>{win::WM_LBUTTONDBLCLK}));
    win::NOTIFYICONDATAA data = record("autre");
    QCOMPARE(win::Shell_NotifyIconA(win::NIM_MODIFY, &data), 1);
    QCOMPARE(moved->tip, QStringLiteral("autre"));
    QCOMPARE(win::Shell_NotifyIconA(win::NIM_DELETE, &data), 1);
    QVERIFY(moved->retired);
}

void tst_trayservice::noAreaLeft() {
    m_xembed->setPresent(false);
    QSignalSpy availability(&TrayService::instance(), &TrayService::availabilityChanged);
    QVERIFY(add(m_statusNotifier));
    m_statusNotifier->setPresent(false);
    QCOMPARE(availability.size(), 1);
    QCOMPARE(availability[0][0].toBool(), false);
    QVERIFY(m_xembed->icons.isEmpty());
    QVERIFY(!win::ShellNotificationAreaAvailable());
}

QTEST_MAIN(tst_trayservice)
#include "tst_trayservice.moc"
