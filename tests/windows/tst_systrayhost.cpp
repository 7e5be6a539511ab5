// The main window's side of the tray control: minimising hides the window behind the icon, a left double
// click on the icon brings it back. The control comes from its library through the registry, registered
// by the host itself when it is not; the shell records what it is asked and the test plays the mouse
// messages it would send, or notification areas made up by the test stand for the desktop's.
#include "platform/shell/ComActivation.h"
#include "platform/shell/IconHandle.h"
#include "platform/shell/Registry.h"
#include "platform/shell/ShellNotifyIcon.h"
#include "platform/shell/TrayService.h"
#include "program/ProgramFolder.h"
#include "support/FakeTrayArea.h"
#include "windows/StatusBar.h"
#include "windows/TrayHost.h"
#include "windows/frmMain.h"

#include <QIcon>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

// QUILLET_BIN is a string macro set by the build, joined to the file name at compile time.
const QString kLibrary = QStringLiteral(QUILLET_BIN "/TarvSysTrayOCX.ocx");
const QString kCaption = QStringLiteral("   Quillet v0.1");
// Per-user place where COM looks up the control's class; its InprocServer32 sub-key holds the path
// of the library.
const QString kClsidKey = QStringLiteral("Software\\Classes\\CLSID\\{0BB9340A-8DA5-4340-9A8C-5FCF40CFB2C8}");
const QString kRegistered = QStringLiteral("Contrôle TarvSysTrayOCX enregistré pour cet utilisateur.");
// Start of the message only: a reason follows it, so tests compare with startsWith().
const QString kNotUsed = QStringLiteral("Zone de notification non utilisée");

// Points the per-user registry elsewhere for the life of the object.
class RegistryElsewhere {
public:
    // The old value is read in the initialiser list, before the body overwrites the variable.
    // Build this object before the host or window that is to see the other registry.
    explicit RegistryElsewhere(const QString &path) : m_previous(qgetenv("QUILLET_COM_REGISTRY")) {
        qputenv("QUILLET_COM_REGISTRY", path.toUtf8());
    }
    // initTestCase() has set the variable before any test builds such an object, so there is a
    // value to put back.
    ~RegistryElsewhere() { qputenv("QUILLET_COM_REGISTRY", m_previous); }

private:
    QByteArray m_previous;
};

// One request to the shell, kept by value: the structure is copied, so it can be read after the
// call that passed it has returned.
struct ShellCall {
    win::DWORD message;
    win::NOTIFYICONDATAA data;
};

} // namespace

// Tests share a window, a timer and a host that init() makes anew and cleanup() takes down.
// Minimising the window makes the host ask the shell for an icon, the handler set in init() notes
// the request in m_calls, and deliver() sends mouse messages back to the window named in it. Tests
// about registration build their own host under another registry, and the last two drop the
// handler to reach the notification areas themselves.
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
    void restoredInTheNormalState();
    void registersTheInstalledCopy();
    void noControlLeavesTheWindowInTheTaskBar_data();
    void noControlLeavesTheWindowInTheTaskBar();
    void mainWindowSaysItInPanel1_data();
    void mainWindowSaysItInPanel1();
    void noNotificationAreaLeavesTheWindowInTheTaskBar();
    void theIconFollowsTheTrays_data();
    void theIconFollowsTheTrays();

private:
    // The window's mouse messages as the shell delivers them, one at a time.
    void deliver(const QList<win::UINT> &messages);

    QTemporaryDir m_dir;
    QList<ShellCall> m_calls;
    std::unique_ptr<QWidget> m_window;
    // This timer and the host below are tied to m_window and go with it in cleanup(), so neither
    // pointer may be used after that.
    QTimer *m_timer1 = nullptr;
    TrayHost *m_host = nullptr;
};

void tst_systrayhost::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Set before the registration below, which would otherwise write to the user's own registry.
    qputenv("QUILLET_COM_REGISTRY", m_dir.filePath(QStringLiteral("registry.json")).toUtf8());
    QString error;
    QCOMPARE(com::registerServer(kLibrary, false, &error), com::S_OK);
}

void tst_systrayhost::init() {
    m_calls.clear();
    // Installed before the host exists, so no request gets past the recorder. The result 1 tells
    // the caller that the shell accepted, as Shell_NotifyIcon does with a non-zero value.
    win::SetShellNotifyIconHandler([this](win::DWORD message, const win::NOTIFYICONDATAA &data) {
        m_calls.append({message, data});
        return 1;
    });
    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(kCaption);
    QPixmap image(32, 32);
    // A plain colour that minimiseHidesBehindTheIcon() looks for in the icon handed to the shell.
    image.fill(Qt::darkBlue);
    m_window->setWindowIcon(QIcon(image));
    m_timer1 = new QTimer(m_window.get());
    m_timer1->setInterval(10000);
    m_host = new TrayHost(m_window.get(), m_timer1, m_window.get());
    m_window->show();
    // The window must really be on screen before a test minimises it.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_systrayhost::cleanup() {
    // The window goes first, while the recorder is still in place: a request made by the host on
    // its way out then lands in m_calls and not in the real shell.
    m_window.reset();
    win::SetShellNotifyIconHandler({});
}

// Sends the messages to the window that asked for the icon, found in the first recorded call, so
// the window must have been minimised before. After each one it waits for a tick of that window's
// timer, so that one message is dealt with before the next is sent.
void tst_systrayhost::deliver(const QList<win::UINT> &messages) {
    QVERIFY(!m_calls.isEmpty());
    const win::NOTIFYICONDATAA &added = m_calls.first().data;
    QTimer *tick = win::WindowFromHandle(added.hWnd)->findChild<QTimer *>();
    for (const win::UINT message : messages) {
        // A stopped timer means that the control no longer listens. In 513, 514, 515, 514 the
        // window may come back at 515, and the last release then has no one to go to.
        if (!tick->isActive())
            return;
        QSignalSpy ticked(tick, &QTimer::timeout);
        // Same layout as the shell's own callback: the icon's number in wParam, the mouse message
        // in lParam.
        win::SendMessageA(added.hWnd, added.uCallbackMessage, static_cast<win::WPARAM>(added.uID),
                          static_cast<win::LPARAM>(message));
        QVERIFY(ticked.wait(2000));
    }
}

void tst_systrayhost::minimiseHidesBehindTheIcon() {
    QVERIFY(m_host->controleCree());
    m_window->showMinimized();
    // The host acts once the window system has reported the new state, hence the wait.
    QTRY_VERIFY(m_host->dansLaZone());
    QVERIFY(m_window->isHidden());
    QCOMPARE(m_calls.size(), 1);
    const win::NOTIFYICONDATAA &added = m_calls[0].data;
    QCOMPARE(m_calls[0].message, win::NIM_ADD);
    // The tip is a fixed array of bytes. It is compared as UTF-8, with the three leading blanks of
    // the title kept.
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
    // A double click reaches the window as four messages: press, release, double click, release.
    // Of the five cases, just the one with the left button's double click brings the window back.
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
    // With 10 seconds to go it does not fire during the test, so if it is found stopped, the host
    // stopped it.
    m_timer1->start(); // a document wait under way
    deliver(messages);
    QCOMPARE(m_window->isVisible(), restored);
    QCOMPARE(m_host->dansLaZone(), !restored);
    // Coming back ends the wait; the other clicks must leave it running.
    QCOMPARE(m_timer1->isActive(), !restored);
    if (restored) {
        QVERIFY(!(m_window->windowState() & Qt::WindowMinimized));
        // Add, then delete for the same window: the icon is taken away when the main window
        // returns.
        QCOMPARE(m_calls.size(), 2);
        QCOMPARE(m_calls[1].message, win::NIM_DELETE);
        QCOMPARE(m_calls[1].data.hWnd, m_calls[0].data.hWnd);
    } else {
        // The other clicks ask nothing of the shell, so the icon stays.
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
    // Add, delete, add: the second minimising puts up a new icon, so the restore left the host
    // ready to start over.
    QCOMPARE(m_calls.size(), 3);
    QCOMPARE(m_calls[2].message, win::NIM_ADD);
}

void tst_systrayhost::restoredInTheNormalState() {
    // Maximised, then minimised: the double click brings it back normal.
    m_window->showMaximized();
    // The maximised state must have arrived first, or the test would just minimise a normal
    // window.
    QTRY_VERIFY(m_window->windowState() & Qt::WindowMaximized);
    m_window->showMinimized();
    QTRY_VERIFY(m_host->dansLaZone());
    deliver({513, 514, 515, 514});
    QVERIFY(m_window->isVisible());
    // Qt keeps the maximised flag while a window is minimised, so clearing the minimised flag
    // alone would bring it back maximised. Both must be gone.
    QCOMPARE(m_window->windowState(), Qt::WindowNoState);
}

void tst_systrayhost::registersTheInstalledCopy() {
    // The copy installed with the program sits beside the shell library: in the build tree, build/bin.
    QCOMPARE(TrayHost::bibliothequeInstallee(), QFileInfo(kLibrary).absoluteFilePath());
    QTemporaryDir dir;
    // This registry file does not exist yet, so the host finds no control registered and has to do
    // it itself. Declared after the folder, the object puts the old registry back before the
    // folder is deleted.
    RegistryElsewhere empty(dir.filePath(QStringLiteral("registry.json")));
    QWidget window;
    QTimer timer1;
    TrayHost host(&window, &timer1);
    // The spy is connected once the constructor has run and still catches the message, because the
    // host sends it later from the event loop.
    QSignalSpy said(&host, &TrayHost::messageZone);
    QVERIFY(host.controleCree());
    QCOMPARE(Registry().value(kClsidKey + QStringLiteral("\\InprocServer32")).toString(),
             QFileInfo(kLibrary).absoluteFilePath());
    QVERIFY(said.wait(2000));
    QCOMPARE(said.size(), 1);
    QCOMPARE(said[0][0].toString(), kRegistered);
}

// Three ways to end up without the control, with a part of the reason that the user must be given
// for each.
void tst_systrayhost::noControlLeavesTheWindowInTheTaskBar_data() {
    QTest::addColumn<QString>("library");    // relative to a temporary folder, or empty for the real one
    QTest::addColumn<QByteArray>("content"); // written there first, when not empty
    QTest::addColumn<QString>("registry");   // relative to the temporary folder
    QTest::addColumn<QString>("why");
    QTest::newRow("library missing") << QStringLiteral("TarvSysTrayOCX.ocx") << QByteArray()
                                     << QStringLiteral("registry.json")
                                     << QStringLiteral("fichier introuvable");
    QTest::newRow("not a library") << QStringLiteral("TarvSysTrayOCX.ocx")
                                   << QByteArray("pas une bibliothèque") << QStringLiteral("registry.json")
                                   << QStringLiteral("Impossible de charger la bibliothèque");
    // The real library loads, but its registration fails: TarvSysTrayOCX.ocx is a plain file here,
    // so registry.json cannot be created below it.
    QTest::newRow("registry that cannot be written")
        << QString() << QByteArray() << QStringLiteral("TarvSysTrayOCX.ocx/registry.json")
        << QStringLiteral("DllRegisterServer a échoué");
}

void tst_systrayhost::noControlLeavesTheWindowInTheTaskBar() {
    QFETCH(QString, library);
    QFETCH(QByteArray, content);
    QFETCH(QString, registry);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QString path = kLibrary;
    if (!library.isEmpty())
        path = dir.filePath(library);
    // A file where the registry's folder should be keeps it from being written.
    QFile file(dir.filePath(QStringLiteral("TarvSysTrayOCX.ocx")));
    // The file is written for the second row, as a false library, and for the third, where it is
    // empty and blocks the registry's folder. In the first row it must stay absent.
    if (!content.isEmpty() || library.isEmpty()) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
    }
    RegistryElsewhere elsewhere(dir.filePath(registry));
    QWidget window;
    window.setWindowTitle(kCaption);
    QTimer timer1;
    // The last argument replaces the installed library by the path of this case.
    TrayHost host(&window, &timer1, nullptr, path);
    QSignalSpy said(&host, &TrayHost::messageZone);
    QVERIFY(!host.controleCree());
    QVERIFY(said.wait(2000));
    const QString reason = said[0][0].toString();
    // The reason is printed if the check fails, since its wording depends on the case.
    QVERIFY2(reason.startsWith(kNotUsed) && reason.contains(why), qPrintable(reason));

    // Minimising goes to the task bar, and says why once more.
    window.show();
    window.showMinimized();
    // Exactly one message more than at the start: a host that repeated itself would miss this
    // count.
    QTRY_VERIFY(said.size() == 2);
    QCOMPARE(said[1][0].toString(), reason);
    // Qt counts a minimised window as visible; hidden would mean that it had gone behind an icon
    // that does not exist.
    QVERIFY(window.isVisible());
    QVERIFY(window.windowState() & Qt::WindowMinimized);
    QVERIFY(!host.dansLaZone());
}

void tst_systrayhost::mainWindowSaysItInPanel1_data() {
    QTest::addColumn<QString>("registry"); // relative to a temporary folder holding a file TarvSysTrayOCX.ocx
    QTest::addColumn<QString>("panel1");
    // The first row uses a writable registry with nothing in it, so the window registers the
    // control as it starts and says so.
    QTest::newRow("registered at start") << QStringLiteral("registry.json") << kRegistered;
    QTest::newRow("cannot be registered") << QStringLiteral("TarvSysTrayOCX.ocx/registry.json") << kNotUsed;
}

void tst_systrayhost::mainWindowSaysItInPanel1() {
    QFETCH(QString, registry);
    QFETCH(QString, panel1);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("TarvSysTrayOCX.ocx")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    RegistryElsewhere elsewhere(dir.filePath(registry));
    // Form_Load() is not called: building the window is enough to set up the tray control and, a
    // little later, get its message into panel 1.
    frmMain window(ProgramFolder(dir.path()));
    QTRY_VERIFY(window.StatusBar1->textePanneau(1).startsWith(panel1));
}

void tst_systrayhost::noNotificationAreaLeavesTheWindowInTheTaskBar() {
    // No replacement: the real notification area, which a display without a tray does not have.
    win::SetShellNotifyIconHandler({});
    // A condition of the test: on a desktop with a tray, it stops here.
    QVERIFY(!win::ShellNotificationAreaAvailable());
    m_window->showMinimized();
    QTRY_VERIFY(m_window->windowState() & Qt::WindowMinimized);
    // Called by hand so that the host has surely looked at the minimised window before the checks,
    // which would also pass if it had not yet done so.
    m_host->Form_Resize();
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_host->dansLaZone());
}

void tst_systrayhost::theIconFollowsTheTrays_data() {
    QTest::addColumn<bool>("otherTray");
    QTest::newRow("the other tray takes the icon") << true;
    QTest::newRow("no tray left") << false;
}

void tst_systrayhost::theIconFollowsTheTrays() {
    // Both kinds of tray, or the first alone; the one that shows the icon goes away.
    QFETCH(bool, otherTray);
    // Without the recorder, requests go through TrayService to the two areas made below.
    win::SetShellNotifyIconHandler({});
    auto *statusNotifier = new FakeTrayArea(true);
    auto *xembed = new FakeTrayArea(otherTray);
    // The order matters: with both present, the icon is expected in the first one.
    TrayService::instance().replaceAreas({statusNotifier, xembed});
    QSignalSpy said(m_host, &TrayHost::messageZone);
    m_window->showMinimized();
    QTRY_VERIFY(m_host->dansLaZone());
    QVERIFY(statusNotifier->shown());

    // The area with the icon goes away while the window is hidden. The checks that follow do not
    // wait, so the host must have reacted by the time this call returns.
    statusNotifier->setPresent(false);
    if (otherTray) {
        QVERIFY(m_window->isHidden());
        QVERIFY(m_host->dansLaZone());
        FakeTrayIcon *icon = xembed->shown();
        QVERIFY(icon);
        QCOMPARE(icon->tip, kCaption);
        // The double click comes from the icon itself, which shows that the one moved to the other
        // tray is wired to the host like the first.
        emit icon->mouseMessage(win::WM_LBUTTONDBLCLK);
        QTRY_VERIFY(m_window->isVisible());
        QVERIFY(!xembed->shown());
    } else {
        // With no icon left to click, a hidden window could not be reached, so it comes back
        // minimised in the task bar and a message says so.
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->windowState() & Qt::WindowMinimized);
        QVERIFY(!m_host->dansLaZone());
        QTRY_VERIFY(!said.isEmpty());
        QVERIFY(said.last()[0].toString().contains(QStringLiteral("barre des tâches")));
    }
    // TrayService is a single shared instance that outlives this test, so the made-up areas are
    // taken out again.
    TrayService::instance().replaceAreas({});
}

QTEST_MAIN(tst_systrayhost)
#include "tst_systrayhost.moc"
