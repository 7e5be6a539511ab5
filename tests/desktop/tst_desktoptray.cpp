// End to end on a real X11 desktop: a private Xvfb with openbox and the XEmbed tray trayer, and a private
// session bus on which the test is the StatusNotifierItem watcher, all started here and ended by their ids.
// Quillet is minimised, its icon found in the tray, and xdotool clicks on it. Quillet registers its tray
// control itself.
#include "PrivateSessionBus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString kCaption = QStringLiteral("   Quillet v0.1");
const QString kCaptionPattern = QStringLiteral("^   Quillet v0\\.1$");
constexpr int kStartMs = 15000;
// Longer than any double-click interval: clicks that should do nothing are watched this long.
constexpr int kQuietMs = 700;

} // namespace

class tst_desktoptray : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void leftDoubleClickRestores();
    void otherClicksLeaveItHidden_data();
    void otherClicksLeaveItHidden();
    void mouseOverTheIconReachesTheControl();
    void iconMovesToTheXembedTrayWhenTheHostGoes();

private:
    // busAddress: the session bus of the program, none when empty.
    QProcess *start(const QString &program, const QStringList &arguments, const QString &busAddress = {});
    void end(QProcess *process);
    // Starts Quillet on its folder and finds its window.
    bool startQuillet(const QString &folder);
    // Runs a short command to its end; its output, or a null string when it failed.
    QString run(const QString &program, const QStringList &arguments);
    bool mapped(const QString &window);
    QString findIcon();
    QString findWindow(const QString &pattern);
    QString minimise();
    void click(const QString &icon, const QString &button, int repeat);

    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<QProcess>> m_processes; // in the order started
    PrivateSessionBus m_bus;
    QProcess *m_quillet = nullptr;
    QString m_window;
};

QProcess *tst_desktoptray::start(const QString &program, const QStringList &arguments,
                                 const QString &busAddress) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = m_environment;
    if (!busAddress.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    if (!process->waitForStarted(5000))
        return nullptr;
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QString tst_desktoptray::run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(program, arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return QString();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    QString output(QLatin1String("")); // empty but not null: the command succeeded
    output += QString::fromLocal8Bit(process.readAllStandardOutput());
    return output;
}

void tst_desktoptray::end(QProcess *process) {
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
    std::erase_if(m_processes, [process](const std::unique_ptr<QProcess> &p) { return p.get() == process; });
}

bool tst_desktoptray::startQuillet(const QString &folder) {
    if (!QDir(m_dir.path()).mkpath(folder))
        return false;
    m_quillet = start(QStringLiteral(QUILLET_TRAY_TEST_PROGRAM),
                      {QStringLiteral("--folder"), m_dir.filePath(folder)}, m_bus.address());
    return m_quillet &&
           QTest::qWaitFor([this] { return !(m_window = findWindow(kCaptionPattern)).isEmpty(); }, kStartMs);
}

bool tst_desktoptray::mapped(const QString &window) {
    return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window})
        .contains(QLatin1String("IsViewable"));
}

// The icon: the other visible window with Quillet's caption as its name, small, inside the tray.
QString tst_desktoptray::findIcon() {
    const QStringList found =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), kCaptionPattern})
            .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &window : found) {
        if (window != m_window)
            return window;
    }
    return QString();
}

// The first visible window whose name matches pattern.
QString tst_desktoptray::findWindow(const QString &pattern) {
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
        .section(u'\n', 0, 0);
}

void tst_desktoptray::initTestCase() {
    for (const char *tool : {"Xvfb", "openbox", "trayer", "xdotool", "xwininfo", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    }
    QVERIFY2(QFileInfo(QStringLiteral(QUILLET_TRAY_TEST_PROGRAM)).isExecutable(), QUILLET_TRAY_TEST_PROGRAM);
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("config")));

    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    m_environment.insert(QStringLiteral("QUILLET_COM_REGISTRY"),
                         m_dir.filePath(QStringLiteral("registry.json")));

    // A session bus for Quillet and the probe, whose watcher has no host at first: they use the XEmbed tray.
    // The window manager and the tray keep none, as before.
    if (!QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        QString message;
        QVERIFY2(m_bus.start(m_dir.path(), &message), qPrintable(message));
        m_bus.watcher().setHostRegistered(false);
    }

    // Xvfb picks a free display and writes its number once it accepts connections.
    QProcess *xvfb = start(QStringLiteral("Xvfb"),
                           {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
    QVERIFY(xvfb);
    QDeadlineTimer deadline(kStartMs);
    while (!xvfb->canReadLine() && !deadline.hasExpired())
        xvfb->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    const QString display = QString::fromLatin1(xvfb->readLine()).trimmed();
    QVERIFY2(!display.isEmpty(), "Xvfb did not start");
    m_environment.insert(QStringLiteral("DISPLAY"), u':' + display);

    QVERIFY(start(QStringLiteral("openbox"), {}));
    // Bounded in time: each try is a command that may take a while itself.
    QVERIFY(QTest::qWaitFor(
        [this] {
            return run(QStringLiteral("xprop"),
                       {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QLatin1String("window id"));
        },
        kStartMs));
    QVERIFY(start(QStringLiteral("trayer"),
                  {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                   QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                   QStringLiteral("--height"), QStringLiteral("24")}));
    QVERIFY(QTest::qWaitFor(
        [this] {
            return !run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("trayer")})
                        .isEmpty();
        },
        kStartMs));

    QVERIFY(startQuillet(QStringLiteral("program")));
    // No regocx beforehand: the program registered its control for this user on its first start.
    QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("registry.json"))));
}

void tst_desktoptray::cleanupTestCase() {
    // Last started, first ended: Quillet, the tray, the window manager, the X server.
    while (!m_processes.empty())
        end(m_processes.back().get());
}

QString tst_desktoptray::minimise() {
    if (run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), m_window}).isNull())
        return QString();
    QString icon;
    const bool dansLaZone =
        QTest::qWaitFor([&] { return !mapped(m_window) && !(icon = findIcon()).isEmpty(); }, kStartMs);
    return dansLaZone ? icon : QString();
}

void tst_desktoptray::click(const QString &icon, const QString &button, int repeat) {
    QVERIFY(!run(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("5"),
                  QStringLiteral("5"), QStringLiteral("click"), QStringLiteral("--repeat"),
                  QString::number(repeat), QStringLiteral("--delay"), QStringLiteral("80"), button})
                 .isNull());
}

void tst_desktoptray::leftDoubleClickRestores() {
    const QString icon = minimise();
    QVERIFY2(!icon.isEmpty(), "the window did not go to the tray");
    // The icon's window carries the tip; it is small and docked.
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), icon});
    QVERIFY(info.contains(u'"' + kCaption + u'"'));
    const int width = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(info).captured(1).toInt();
    QVERIFY2(width >= 16 && width <= 64, qPrintable(info));

    click(icon, QStringLiteral("1"), 2);
    QTRY_VERIFY_WITH_TIMEOUT(mapped(m_window), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(findIcon().isEmpty(), 10000);
}

void tst_desktoptray::otherClicksLeaveItHidden_data() {
    QTest::addColumn<QString>("button"); // xdotool: 1 left, 2 middle, 3 right
    QTest::addColumn<int>("repeat");
    QTest::newRow("right double click") << QStringLiteral("3") << 2;
    QTest::newRow("middle double click") << QStringLiteral("2") << 2;
    QTest::newRow("left click") << QStringLiteral("1") << 1;
    QTest::newRow("right click") << QStringLiteral("3") << 1;
}

void tst_desktoptray::otherClicksLeaveItHidden() {
    QFETCH(QString, button);
    QFETCH(int, repeat);
    const QString icon = minimise();
    QVERIFY2(!icon.isEmpty(), "the window did not go to the tray");
    click(icon, button, repeat);
    QDeadlineTimer quiet(kQuietMs);
    while (!quiet.hasExpired())
        QVERIFY2(!mapped(m_window), "the window came back");
    QCOMPARE(findIcon(), icon);

    // Brought back for the next case.
    click(icon, QStringLiteral("1"), 2);
    QTRY_VERIFY_WITH_TIMEOUT(mapped(m_window), 10000);
}

void tst_desktoptray::mouseOverTheIconReachesTheControl() {
    // A host of the control that writes what reaches the control's window.
    const QString tip = QStringLiteral("Sonde de la zone");
    QProcess *probe = start(QStringLiteral(QUILLET_TRAY_PROBE), {tip}, m_bus.address());
    QVERIFY(probe);
    QString icon;
    QTRY_VERIFY_WITH_TIMEOUT(!(icon = findWindow(u'^' + tip + u'$')).isEmpty(), kStartMs);
    QByteArray output;
    QVERIFY(!run(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("3"),
                  QStringLiteral("3"), QStringLiteral("mousemove"), QStringLiteral("--window"), icon,
                  QStringLiteral("9"), QStringLiteral("9")})
                 .isNull());
    // The mouse-move notification, passed on by the hook; no event.
    QTRY_VERIFY_WITH_TIMEOUT((output += probe->readAllStandardOutput()).contains("message 517 512\n"), 10000);
    QVERIFY2(!output.contains("event"), output.constData());
    end(probe);
}

void tst_desktoptray::iconMovesToTheXembedTrayWhenTheHostGoes() {
    if (m_bus.address().isEmpty())
        QSKIP("dbus-daemon is not installed");
    // A host of StatusNotifierItems is there: a Quillet started now hides behind an item of its own.
    m_bus.setHostRegistered(true);
    end(m_quillet);
    QVERIFY(startQuillet(QStringLiteral("second")));
    QVERIFY(!run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), m_window}).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!mapped(m_window) && !m_bus.watcher().item().isEmpty(), kStartMs);
    QVERIFY(findIcon().isEmpty());

    // The panel that held the watcher and its host ends: the icon moves to the XEmbed tray, from which a
    // left double click brings the window back.
    QVERIFY(m_bus.setWatcherPresent(false));
    QString icon;
    QTRY_VERIFY_WITH_TIMEOUT(!(icon = findIcon()).isEmpty(), kStartMs);
    QVERIFY(!mapped(m_window));
    click(icon, QStringLiteral("1"), 2);
    QTRY_VERIFY_WITH_TIMEOUT(mapped(m_window), 10000);
}

QTEST_GUILESS_MAIN(tst_desktoptray)
#include "tst_desktoptray.moc"
