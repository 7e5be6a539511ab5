// The tray control TarvSysTray, loaded from its library through the registry and driven by dispatch
// identifiers only, against a shell that records what it is asked.
#include "platform/shell/ComActivation.h"
#include "platform/shell/ComEventSink.h"
#include "platform/shell/ComPtr.h"
#include "platform/shell/Registry.h"
#include "platform/shell/ShellNotifyIcon.h"
#include "systray/TarvSysTrayIds.h"

#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QtEndian>
#include <thread>

using namespace com;

namespace {

using namespace tarv;
// Unscoped, so that the values convert to int inside the Events lists and compare with the
// identifiers the sink receives.
enum Event {
    Click = DISPID_Click,
    DblClick = DISPID_DblClick,
    MouseDown = DISPID_MouseDown,
    MouseUp = DISPID_MouseUp
};
// The message number under which the shell reports the icon's mouse events to the control's
// window. 517 is also the number of a right button release, so it occurs below both as the message
// and as its lParam.
constexpr win::UINT kCallback = 517;

const QString kLibrary = QStringLiteral(QUILLET_BIN "/TarvSysTrayOCX.ocx");
const QString kClsidKey = QStringLiteral("Software\\Classes\\CLSID\\{0BB9340A-8DA5-4340-9A8C-5FCF40CFB2C8}");

using Events = QList<QPair<int, int>>; // event identifier, Button

// The record is kept by value: what the control changes in its own record afterwards does not
// alter the calls already noted.
struct ShellCall {
    win::DWORD message;
    win::NOTIFYICONDATAA data;
};

// One control, its event sink and its timer.
struct Control {
    // Three interfaces of the same object, each holding a reference to it. The control is
    // destroyed only when all of them are let go.
    ComPtr<IDispatch> dispatch;
    ComPtr<IComEventSource> source;
    ComPtr<IComControl> site;
    Events events;
    std::function<void(int, int)> onEvent;
    std::uint32_t cookie = 0;

    // Creates the control through the registry, asks it for its two other interfaces and connects
    // the sink. The sink's lambda holds this, so a Control must stay at its address while its
    // control lives: init assigns a blank one first and then calls create on the member itself.
    bool create() {
        if (FAILED(CoCreateInstance(CLSID_TarvSysTray, nullptr, IID__TarvSysTray, dispatch.out())))
            return false;
        source = dispatch.query<IComEventSource>(IID_IComEventSource);
        site = dispatch.query<IComControl>(IID_IComControl);
        auto sink = ComPtr<ComEventSink>::adopt(ComEventSink::create(
            DIID___TarvSysTray, [this](DISPID event, const std::vector<Variant> &arguments) {
                // Every event must carry its button first, as a 32-bit integer: at and get throw
                // on a missing argument or another type.
                const int button = std::get<std::int32_t>(arguments.at(0));
                // Noted before onEvent runs, so the list keeps the order of arrival even when the
                // handler calls back into the control.
                events.append({event, button});
                if (onEvent)
                    onEvent(event, button);
            }));
        // Advise is reached only when both interfaces were found. The local sink pointer ends
        // here, so the sink lives on by the reference the control takes.
        return source && site && SUCCEEDED(source->Advise(DIID___TarvSysTray, sink.get(), &cookie));
    }
    // Drops every reference held here, which destroys the control. events stays readable, and a
    // second call finds only empty pointers, so a test may release its control before cleanup
    // does.
    void release() {
        source.reset();
        site.reset();
        dispatch.reset();
    }
    HRESULT put(DISPID id, const Variant &value) {
        return dispatch->Invoke(id, InvokeKind::PropertyPut, {value}, nullptr);
    }
    // The result code is dropped, so a refused read shows only in the value. Comparisons with a
    // Variant cover the type too: an integer 0 and an empty text differ.
    Variant get(DISPID id) {
        Variant result;
        dispatch->Invoke(id, InvokeKind::PropertyGet, {}, &result);
        return result;
    }
    void call(DISPID id) { dispatch->Invoke(id, InvokeKind::Method, {}, nullptr); }
    // No interface used here hands out the timer, so it is looked up among the children of the
    // control's window.
    QTimer *timer() const { return site->Window()->findChild<QTimer *>(); }
    win::HWND hWnd() const { return win::HandleFromWindow(site->Window()); }
};

// The whole 64-byte field, with what follows the first NUL; building the array from szTip alone
// would stop there.
QByteArray tipBytes(const win::NOTIFYICONDATAA &data) {
    return QByteArray(data.szTip, sizeof data.szTip);
}

} // namespace

// The tests share one registry file and one registration, made in initTestCase. Around each test
// function, and each row of a data-driven one, init makes a new control with an empty list of
// shell calls and cleanup releases it. The tests then write properties and call methods by
// identifier, and compare what reached the shell in m_calls and what reached the sink in
// m_control.events.
class tst_systray : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void registration();
    void registrationKeepsAnUnreadableRegistry();
    void propertiesAtCreation();
    void caption_data();
    void caption();
    void captionHoldingANul();
    void addHandsTheRecordAndHooks();
    void newValuesWaitForModify();
    void events_data();
    void events();
    void handlerDeletingTheIconDuringDblClick();
    void deleteBeforeAdd();
    void destructionWhileShown();
    void sizeSnapsBack();
    void dispatchErrors();
    void creationOutsideTheHostsApplication();

private:
    QTemporaryDir m_dir;
    QList<ShellCall> m_calls;
    Control m_control;
};

void tst_systray::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Set before the registration, which then goes to a file in the temporary folder that
    // disappears with the test program.
    qputenv("QUILLET_COM_REGISTRY", m_dir.filePath(QStringLiteral("registry.json")).toUtf8());
    QString error;
    QCOMPARE(registerServer(kLibrary, false, &error), S_OK);
    // Stands in for the notification area during the whole run and answers 1, success, to each
    // call.
    win::SetShellNotifyIconHandler([this](win::DWORD message, const win::NOTIFYICONDATAA &data) {
        m_calls.append({message, data});
        return 1;
    });
}

void tst_systray::init() {
    // Also removes the NIM_DELETE that cleanup's release records when a test, such as caption,
    // leaves its icon shown.
    m_calls.clear();
    // A blank Control also drops the events and the handler of the previous test.
    m_control = Control();
    QVERIFY(m_control.create());
}

void tst_systray::cleanup() {
    m_control.release();
}

// Registers, checks the keys, unregisters, checks that they are gone and registers again. Each
// step reads through a new Registry object, so it sees what the library's entry point left and not
// an earlier state.
void tst_systray::registration() {
    // A key of another program is left alone by both entry points.
    {
        Registry registry;
        registry.setValue(QStringLiteral("Software\\Classes\\Other.Thing\\CLSID"), QString(),
                          QStringLiteral("{x}"));
        QVERIFY(registry.save());
    }
    QString error;
    // initTestCase has registered the library already, so this also shows that registering twice
    // succeeds.
    QCOMPARE(registerServer(kLibrary, false, &error), S_OK);
    {
        const Registry registry;
        QCOMPARE(registry.value(kClsidKey + QStringLiteral("\\InprocServer32")).toString(),
                 QFileInfo(kLibrary).absoluteFilePath());
        QCOMPARE(
            registry.value(kClsidKey + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel")),
            QVariant(QStringLiteral("Apartment")));
        QCOMPARE(registry.value(kClsidKey + QStringLiteral("\\MiscStatus\\1")).toString(),
                 QStringLiteral("148881"));
        QCOMPARE(registry.value(kClsidKey + QStringLiteral("\\ToolboxBitmap32")).toString(),
                 QFileInfo(kLibrary).absoluteFilePath() + QStringLiteral(", 30000"));
        // Compared as a QUuid, so the letter case of the stored text does not matter.
        QCOMPARE(QUuid(registry.value(kClsidKey + QStringLiteral("\\TypeLib")).toString()),
                 LIBID_TarvSysTrayOCX);
        QVERIFY(registry.keyExists(kClsidKey + QStringLiteral("\\Control")));
        QCOMPARE(
            registry
                .value(QStringLiteral("Software\\Classes\\TypeLib\\{F08392C1-E7D1-4B34-B957-028CD65C5044}"
                                      "\\1.0\\0\\win32"))
                .toString(),
            QFileInfo(kLibrary).absoluteFilePath());
        QVERIFY(registry.keyExists(QStringLiteral("Software\\Classes\\Interface\\") +
                                   guidString(IID__TarvSysTray)));
        QVERIFY(registry.keyExists(QStringLiteral("Software\\Classes\\Interface\\") +
                                   guidString(DIID___TarvSysTray)));
    }
    QUuid clsid;
    QCOMPARE(CLSIDFromProgID(QStringLiteral("TarvSysTrayOCX.TarvSysTray"), &clsid), S_OK);
    QCOMPARE(clsid, CLSID_TarvSysTray);

    // The toolbox picture: bitmap 30000 of the library, 16 x 15 pixels at 24 bits.
    QFile bitmap(QStringLiteral(":/TarvSysTrayOCX/BITMAP/30000"));
    QVERIFY(bitmap.open(QIODevice::ReadOnly));
    // 30 bytes reach just past the last field checked. After the 14-byte file header, the width is
    // at offset 18, the height at 22 and the bits per pixel at 28, two bytes long.
    const QByteArray header = bitmap.read(30);
    QCOMPARE(header.left(2), QByteArray("BM"));
    QCOMPARE(qFromLittleEndian<qint32>(header.constData() + 18), 16);
    QCOMPARE(qFromLittleEndian<qint32>(header.constData() + 22), 15);
    QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 28), quint16(24));

    // With true the same function unregisters.
    QCOMPARE(registerServer(kLibrary, true, &error), S_OK);
    {
        const Registry registry;
        QVERIFY(!registry.keyExists(kClsidKey));
        QVERIFY(!registry.keyExists(QStringLiteral("Software\\Classes\\TarvSysTrayOCX.TarvSysTray")));
        QVERIFY(!registry.keyExists(QStringLiteral("Software\\Classes\\TypeLib\\") +
                                    guidString(LIBID_TarvSysTrayOCX)));
        QVERIFY(!registry.keyExists(QStringLiteral("Software\\Classes\\Interface\\") +
                                    guidString(IID__TarvSysTray)));
        QCOMPARE(registry.value(QStringLiteral("Software\\Classes\\Other.Thing\\CLSID")).toString(),
                 QStringLiteral("{x}"));
    }
    ComPtr<IDispatch> none;
    // The control made by init is still alive and its library loaded, yet creation fails: the
    // class is looked up in the registry each time.
    QCOMPARE(CoCreateInstance(CLSID_TarvSysTray, nullptr, IID__TarvSysTray, none.out()), REGDB_E_CLASSNOTREG);

    // The tests that follow create their controls through this registration.
    QCOMPARE(registerServer(kLibrary, false, &error), S_OK);
    QVERIFY(m_control.create());
}

// A registry file that cannot be parsed must make the registration fail with a message and stay as
// it was, byte for byte. Starting over from an empty registry would wipe out the other programs'
// keys.
void tst_systray::registrationKeepsAnUnreadableRegistry() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.json"));
    {
        // The inner block closes the file, so its content is on disk before the library reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
    }
    const QByteArray previous = qgetenv("QUILLET_COM_REGISTRY");
    qputenv("QUILLET_COM_REGISTRY", path.toUtf8());
    QString error;
    const HRESULT hr = registerServer(kLibrary, false, &error);
    // Restored before the first check: a failing QVERIFY leaves the function at once, and the
    // later tests would then run against the broken file.
    qputenv("QUILLET_COM_REGISTRY", previous);
    QVERIFY(FAILED(hr));
    QVERIFY(!error.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("{ not json"));
}

void tst_systray::propertiesAtCreation() {
    QCOMPARE(m_control.get(DISPID_Icon), Variant(std::int32_t(0)));
    QCOMPARE(m_control.get(DISPID_Caption), Variant(QString()));
    // The timer exists from creation with its 10 ms interval, but runs only while the icon is
    // shown.
    QVERIFY(!m_control.timer()->isActive());
    QCOMPARE(m_control.timer()->interval(), 10);
}

// Two limits apply in turn: writing keeps 63 characters, then the add turns them into at most 63
// bytes of UTF-8, without splitting a character. The columns give the text written, the text read
// back before the add and the text after it.
void tst_systray::caption_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<QString>("afterAdd"); // once through the shell's narrow form
    const QString a63(63, u'a');
    QTest::newRow("empty") << QString() << QString() << QString();
    QTest::newRow("the window's caption")
        << QStringLiteral("   Quillet v0.1") << QStringLiteral("   Quillet v0.1")
        << QStringLiteral("   Quillet v0.1");
    QTest::newRow("63 characters") << a63 << a63 << a63;
    // The last letter differs, which shows that the cut takes the end of the text.
    QTest::newRow("64 characters") << a63 + u'b' << a63 << a63;
    QTest::newRow("200 characters") << QString(200, u'c') << QString(63, u'c') << QString(63, u'c');
    // 40 two-byte characters are 80 bytes: the narrow tip keeps the first 31 whole ones.
    QTest::newRow("accents past 63 bytes") << QString(40, u'é') << QString(40, u'é') << QString(31, u'é');
    // 64 characters are written and the second euro sign is cut, leaving 63. In UTF-8 these make
    // 62 + 3 = 65 bytes; the remaining euro sign does not fit in 63, so only the 62 letters stay.
    QTest::newRow("a three-byte character at the cut")
        << QString(62, u'x') + QStringLiteral("€€") << QString(62, u'x') + QStringLiteral("€")
        << QString(62, u'x');
}

void tst_systray::caption() {
    QFETCH(QString, written);
    QFETCH(QString, readBack);
    QFETCH(QString, afterAdd);
    QCOMPARE(m_control.put(DISPID_Caption, written), S_OK);
    QCOMPARE(m_control.get(DISPID_Caption), Variant(readBack));
    m_control.call(DISPID_Icone_Add);
    QCOMPARE(m_calls.size(), 1);
    const QByteArray tip = tipBytes(m_calls[0].data);
    const int nul = tip.indexOf('\0');
    QVERIFY(nul >= 0 && nul <= 63);
    QCOMPARE(QString::fromUtf8(tip.left(nul)), afterAdd);
    // Blanks fill the field after the NUL. The window's caption has 15 characters, so the NUL is
    // at 15 and 48 blanks follow, 64 bytes in all; with 63 characters there is no room for blanks.
    QCOMPARE(tip.mid(nul + 1), QByteArray(63 - nul, ' '));
    // The property now reads back from the record handed to the shell, so characters lost in the
    // narrow form stay lost.
    QCOMPARE(m_control.get(DISPID_Caption), Variant(afterAdd));
}

void tst_systray::captionHoldingANul() {
    // The field is what writing gives, "ab", NUL, "cd", NUL, then blanks; reading stops at the first NUL.
    // The field goes to the shell and comes back from it as it was.
    const QString written = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    // The length is given because the literal holds NULs: 6 bytes and 58 blanks make the 64 of the
    // field.
    const QByteArray field = QByteArray("ab\0cd\0", 6) + QByteArray(58, ' ');
    QCOMPARE(m_control.put(DISPID_Caption, written), S_OK);
    QCOMPARE(m_control.get(DISPID_Caption), Variant(QStringLiteral("ab")));
    m_control.call(DISPID_Icone_Add);
    m_control.call(DISPID_Icone_Modify);
    QCOMPARE(m_calls.size(), 2);
    QCOMPARE(tipBytes(m_calls[0].data), field);
    QCOMPARE(tipBytes(m_calls[1].data), field); // nothing else was stored back by the add
    QCOMPARE(m_control.get(DISPID_Caption), Variant(QStringLiteral("ab")));
    m_control.call(DISPID_Icone_Delete);
}

void tst_systray::addHandsTheRecordAndHooks() {
    // The window's own procedure before the hook: records what it is passed.
    static QList<win::UINT> seen;
    // The recorder serves as a plain window procedure and can capture nothing, hence a static
    // list, which has to be emptied by hand.
    seen.clear();
    const auto recorder = [](win::HWND, win::UINT uMsg, win::WPARAM, win::LPARAM) -> win::LONG {
        seen.append(uMsg);
        // A value unlike the hook's own 0, so that each result below tells which of the two
        // procedures answered.
        return 7;
    };
    const win::HWND hWnd = m_control.hWnd();
    // Installed before the add, so that the hook finds the recorder as the previous procedure.
    const win::LONG original = win::SetWindowLongA(hWnd, win::GWL_WNDPROC, win::AddressOf(recorder));

    m_control.put(DISPID_Icon, std::int32_t(0x1234));
    m_control.put(DISPID_Caption, QStringLiteral("   Quillet v0.1"));
    m_control.call(DISPID_Icone_Add);
    QCOMPARE(m_calls.size(), 1);
    // A reference into m_calls, to be used only before the next shell call, since an append may
    // move the elements.
    const win::NOTIFYICONDATAA &record = m_calls[0].data;
    QCOMPARE(m_calls[0].message, win::NIM_ADD);
    // Six fields of 4 bytes and the 64-byte tip: 24 + 64 = 88.
    QCOMPARE(record.cbSize, 88u);
    QCOMPARE(record.hWnd, hWnd);
    // At the add, the value of the Icon property serves both as the identifier and as the
    // picture's handle.
    QCOMPARE(record.uID, 0x1234u);
    // NIF_MESSAGE (1), NIF_ICON (2) and NIF_TIP (4): the callback message, the picture and the tip
    // are all given.
    QCOMPARE(record.uFlags, 7u);
    QCOMPARE(record.uCallbackMessage, 517u);
    QCOMPARE(record.hIcon, 0x1234u);
    QVERIFY(win::GetWindowLongA(hWnd, win::GWL_WNDPROC) != win::AddressOf(recorder));
    QVERIFY(m_control.timer()->isActive());

    // The icon's mouse messages stay with the hook; everything else, the mouse passing over the icon
    // included, goes on to the previous procedure with its result.
    QCOMPARE(win::SendMessageA(hWnd, 15, 0, 0), 7);
    QCOMPARE(win::SendMessageA(hWnd, kCallback, 0, win::WM_MOUSEMOVE), 7);
    QCOMPARE(win::SendMessageA(hWnd, kCallback, 0, win::WM_LBUTTONDOWN), 0);
    // The same lParam under another message number is not the icon's, so it passes through.
    QCOMPARE(win::SendMessageA(hWnd, 516, 0, win::WM_LBUTTONDOWN), 7);
    QCOMPARE(seen, (QList<win::UINT>{15, kCallback, 516}));

    m_control.call(DISPID_Icone_Delete);
    QCOMPARE(win::GetWindowLongA(hWnd, win::GWL_WNDPROC), win::AddressOf(recorder));
    QVERIFY(!m_control.timer()->isActive());
    // Done after Icone_Delete, which puts back the procedure the add had found, here the recorder.
    win::SetWindowLongA(hWnd, win::GWL_WNDPROC, original);
}

void tst_systray::newValuesWaitForModify() {
    m_control.put(DISPID_Icon, std::int32_t(11));
    m_control.put(DISPID_Caption, QStringLiteral("un"));
    m_control.call(DISPID_Icone_Add);
    m_control.put(DISPID_Icon, std::int32_t(22));
    m_control.put(DISPID_Caption, QStringLiteral("deux"));
    // Writing a property while the icon is shown calls nothing in the shell.
    QCOMPARE(m_calls.size(), 1);
    m_control.call(DISPID_Icone_Modify);
    QCOMPARE(m_calls.size(), 2);
    QCOMPARE(m_calls[1].message, win::NIM_MODIFY);
    QCOMPARE(m_calls[1].data.uID, 11u); // the icon's identifier stays the one of the add
    QCOMPARE(m_calls[1].data.hIcon, 22u);
    // Read up to the first NUL, so the blanks that fill the field do not count.
    QCOMPARE(QByteArray(m_calls[1].data.szTip), QByteArray("deux"));
}

// The numbers are the Windows mouse messages, from 513 on in threes for the left, right and middle
// button: press, release, double click. For 521, 521 - 513 = 8, and 8 / 3 gives button 2 with
// remainder 2, a double click. A tick reports only the last message that came before it.
void tst_systray::events_data() {
    QTest::addColumn<QList<QList<int>>>("ticks"); // the mouse messages that arrive before each tick
    QTest::addColumn<Events>("expected");
    using T = QList<QList<int>>;
    QTest::newRow("left press") << T{{513}} << Events{{MouseDown, 0}};
    QTest::newRow("left click") << T{{513}, {514}} << Events{{MouseDown, 0}, {MouseUp, 0}, {Click, 0}};
    // The release after a double click gives MouseUp without Click, so that one double click is
    // not followed by a second Click.
    QTest::newRow("left double click")
        << T{{513}, {514}, {515}, {514}}
        << Events{{MouseDown, 0}, {MouseUp, 0}, {Click, 0}, {DblClick, 0}, {MouseUp, 0}};
    QTest::newRow("right click") << T{{516}, {517}} << Events{{MouseDown, 1}, {MouseUp, 1}, {Click, 1}};
    QTest::newRow("right double click")
        << T{{516}, {517}, {518}, {517}}
        << Events{{MouseDown, 1}, {MouseUp, 1}, {Click, 1}, {DblClick, 1}, {MouseUp, 1}};
    QTest::newRow("middle double click")
        << T{{519}, {520}, {521}, {520}}
        << Events{{MouseDown, 2}, {MouseUp, 2}, {Click, 2}, {DblClick, 2}, {MouseUp, 2}};
    // The press is overwritten before the tick and never reported; the release still gives its
    // Click, which does not depend on a MouseDown.
    QTest::newRow("press and release in one tick") << T{{513, 514}} << Events{{MouseUp, 0}, {Click, 0}};
    // 512 is a mouse move, which raises nothing and does not disturb the press that follows it.
    QTest::newRow("mouse moving over the icon") << T{{512}, {512, 513}} << Events{{MouseDown, 0}};
    // 511 and 522 lie just outside the numbers of the three buttons, 513 to 521.
    QTest::newRow("a callback outside the mouse range") << T{{522}, {511, 519}} << Events{{MouseDown, 2}};
    // One flag for the three buttons: a right double click swallows the next left release's Click.
    QTest::newRow("double click flag shared by the buttons")
        << T{{518}, {513}, {514}, {513}, {514}}
        << Events{{DblClick, 1}, {MouseDown, 0}, {MouseUp, 0}, {MouseDown, 0}, {MouseUp, 0}, {Click, 0}};
}

void tst_systray::events() {
    QFETCH(QList<QList<int>>, ticks);
    QFETCH(Events, expected);
    m_control.call(DISPID_Icone_Add);
    const win::HWND hWnd = m_control.hWnd();
    for (const QList<int> &messages : ticks) {
        // The messages are delivered by direct calls, without a turn of the event loop, so no tick
        // can fall between those of one list.
        QSignalSpy tick(m_control.timer(), &QTimer::timeout);
        for (const int message : messages)
            win::SendMessageA(hWnd, kCallback, 0, message);
        // The wait ends once the timeout has been handled, so the events of this tick are in the
        // list before the next messages are sent. 2000 ms leaves ample room for a 10 ms timer on a
        // busy machine.
        QVERIFY(tick.wait(2000));
    }
    QCOMPARE(m_control.events, expected);
    m_control.call(DISPID_Icone_Delete);
}

void tst_systray::handlerDeletingTheIconDuringDblClick() {
    // As the main window does: Icone_Delete from the DblClick handler. The tick still sets the flag.
    m_control.onEvent = [this](int event, int) {
        if (event == DblClick)
            m_control.call(DISPID_Icone_Delete);
    };
    m_control.call(DISPID_Icone_Add);
    const win::HWND hWnd = m_control.hWnd();
    QSignalSpy tick(m_control.timer(), &QTimer::timeout);
    win::SendMessageA(hWnd, kCallback, 0, win::WM_LBUTTONDBLCLK);
    QVERIFY(tick.wait(2000));
    // The handler ran inside the tick, and the timer stays stopped after it: the rest of the tick
    // does not start it again.
    QVERIFY(!m_control.timer()->isActive());
    QCOMPARE(m_calls.last().message, win::NIM_DELETE);

    m_control.onEvent = nullptr;
    m_control.call(DISPID_Icone_Add);
    QSignalSpy next(m_control.timer(), &QTimer::timeout);
    // A whole tick without a message: had the double click survived the delete, it would be
    // reported here and show up in the final list.
    QVERIFY(next.wait(2000)); // nothing was left pending
    win::SendMessageA(hWnd, kCallback, 0, win::WM_LBUTTONUP);
    QVERIFY(next.wait(2000));
    // MouseUp comes without Click: the flag set by the double click outlasts both the delete and
    // the new add.
    QCOMPARE(m_control.events, (Events{{DblClick, 0}, {MouseUp, 0}}));
    m_control.call(DISPID_Icone_Delete);
}

void tst_systray::deleteBeforeAdd() {
    const win::HWND hWnd = m_control.hWnd();
    const win::LONG before = win::GetWindowLongA(hWnd, win::GWL_WNDPROC);
    // Without an add the shell is still called, with a record nobody has filled: its size and
    // window are 0. The timer and the window procedure must stay as they were.
    m_control.call(DISPID_Icone_Delete);
    QCOMPARE(m_calls.size(), 1);
    QCOMPARE(m_calls[0].message, win::NIM_DELETE);
    QCOMPARE(m_calls[0].data.cbSize, 0u);
    QCOMPARE(m_calls[0].data.hWnd, 0u);
    QVERIFY(!m_control.timer()->isActive());
    QCOMPARE(win::GetWindowLongA(hWnd, win::GWL_WNDPROC), before);

    // The real notification area refuses such a record.
    const auto recorder = win::SetShellNotifyIconHandler({});
    win::NOTIFYICONDATAA zero{};
    QCOMPARE(win::Shell_NotifyIconA(win::NIM_DELETE, &zero), 0);
    QCOMPARE(win::Shell_NotifyIconA(win::NIM_MODIFY, &zero), 0);
    // The other tests need the recording handler back in place.
    win::SetShellNotifyIconHandler(recorder);
}

void tst_systray::destructionWhileShown() {
    m_control.put(DISPID_Icon, std::int32_t(5));
    m_control.call(DISPID_Icone_Add);
    // Read before the release, after which there is no window left to ask.
    const win::HWND hWnd = m_control.hWnd();
    // Dropping the last reference must take the icon away by itself, with the window and
    // identifier of the add; otherwise the shell would keep an icon whose window is gone.
    m_control.release();
    QCOMPARE(m_calls.size(), 2);
    QCOMPARE(m_calls[1].message, win::NIM_DELETE);
    QCOMPARE(m_calls[1].data.hWnd, hWnd);
    QCOMPARE(m_calls[1].data.uID, 5u);

    // The hook was undone: the next control's window is hooked in its turn.
    Control second;
    QVERIFY(second.create());
    const win::LONG before = win::GetWindowLongA(second.hWnd(), win::GWL_WNDPROC);
    second.call(DISPID_Icone_Add);
    QVERIFY(win::GetWindowLongA(second.hWnd(), win::GWL_WNDPROC) != before);
    // While it is hooked, a third one's add hooks nothing more.
    Control third;
    QVERIFY(third.create());
    const win::LONG thirdBefore = win::GetWindowLongA(third.hWnd(), win::GWL_WNDPROC);
    third.call(DISPID_Icone_Add);
    // The hook is shared by all the controls of the process: while the second one holds it, the
    // third one's window keeps its own procedure.
    QCOMPARE(win::GetWindowLongA(third.hWnd(), win::GWL_WNDPROC), thirdBefore);
    third.release();
    second.release();
}

void tst_systray::sizeSnapsBack() {
    QWidget host;
    host.resize(200, 200);
    QCOMPARE(m_control.site->SetClientSite(&host, false), S_OK); // a designer
    host.show();
    QWidget *window = m_control.site->Window();
    QCOMPARE(window->parentWidget(), &host);
    QVERIFY(window->isVisible());
    window->resize(100, 50);
    // The size is corrected while events are handled, so the check is retried instead of made at
    // once.
    QTRY_COMPARE(window->size(), QSize(32, 32));
    std::int32_t width = 0, height = 0;
    // The call succeeds but changes nothing. The extent counts 15 units to a pixel: 3000 x 720
    // would be 200 x 48 pixels, and the 480 read back is the fixed 32.
    QCOMPARE(m_control.site->SetExtent(3000, 720), S_OK);
    QCOMPARE(m_control.site->GetExtent(&width, &height), S_OK);
    QCOMPARE(width, 480);
    QCOMPARE(height, 480);

    QCOMPARE(m_control.site->SetClientSite(&host, true), S_OK); // run time: invisible, the window still there
    QVERIFY(!window->isVisible());
    // The hidden window must keep its handle, since the shell sends the icon's messages to it.
    QVERIFY(win::HandleFromWindow(window) != 0);
    m_control.site->SetExtent(960, 960);
    m_control.site->GetExtent(&width, &height);
    QCOMPARE(width, 480);
    QCOMPARE(height, 480);
    // The host is local and ends before cleanup runs; as the parent it would delete the control's
    // window while the control still used it.
    m_control.release(); // before the host goes
}

void tst_systray::dispatchErrors() {
    Variant result;
    QCOMPARE(m_control.dispatch->Invoke(0x60030099, InvokeKind::Method, {}, &result), DISP_E_MEMBERNOTFOUND);
    // A text of digits is not converted to a number, nor a number to a text on the next line.
    QCOMPARE(m_control.put(DISPID_Icon, QStringLiteral("12")), DISP_E_TYPEMISMATCH);
    QCOMPARE(m_control.put(DISPID_Caption, std::int32_t(12)), DISP_E_TYPEMISMATCH);
    QCOMPARE(m_control.dispatch->Invoke(DISPID_Icone_Add, InvokeKind::Method, {Variant(1)}, nullptr),
             DISP_E_BADPARAMCOUNT);
    // The refused Icone_Add stopped at its argument count and never reached the shell.
    QVERIFY(m_calls.isEmpty());
    QCOMPARE(m_control.source->Advise(IID__TarvSysTray, nullptr, nullptr), E_POINTER);
}

void tst_systray::creationOutsideTheHostsApplication() {
    // A host without a Qt application (a plain C or Python program) gets a failure code, and lives on.
    QProcess host;
    host.start(QStringLiteral(QUILLET_BIN "/hostwithoutapplication"), {kLibrary});
    QVERIFY(host.waitForFinished(30000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    // The program returns 2 when the library, its entry point or the factory is missing, so 0
    // means that the factory was really asked for a control.
    QCOMPARE(host.exitCode(), 0);
    // The code is CO_E_NOTINITIALIZED, and the second word says that no object came back.
    QCOMPARE(host.readAllStandardOutput().trimmed(), QByteArray("0x800401f0 aucun"));

    // Another thread than the one of the host's application: a failure code too.
    HRESULT fromThread = S_OK;
    // Both variables start with the opposite of what is expected, so a thread that assigned
    // nothing would fail the checks.
    bool made = true;
    // Joined at once, so the captured variables outlive the thread and can be read without a lock.
    // The checks stay outside because QCOMPARE would only return from the lambda.
    std::thread([&] {
        ComPtr<IDispatch> control;
        fromThread = CoCreateInstance(CLSID_TarvSysTray, nullptr, IID__TarvSysTray, control.out());
        made = static_cast<bool>(control);
    }).join();
    QCOMPARE(fromThread, RPC_E_WRONG_THREAD);
    QVERIFY(!made);
}

// Creates the application object that the control and the widgets need, then runs the slots in the
// order of their declaration.
QTEST_MAIN(tst_systray)
#include "tst_systray.moc"
