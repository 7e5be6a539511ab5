/*
 * Puts one icon on the session bus and turns the clicks reported to it into window mouse messages.
 * The constructor exports the object, claims a bus name and then announces that name to the
 * watcher. Changes of icon and tip are stored first and then signalled through the adaptor.
 * retire() undoes the export and the name; the destructor calls it too, so it has to bear a second
 * call.
 */
#include "StatusNotifierItem.h"

#include "platform/shell/statusnotifier/StatusNotifierItemAdaptor.h"
#include "platform/shell/statusnotifier/StatusNotifierWatch.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>
#include <QtEndian>

namespace {

const int kPixmapSizes[] = {16, 22, 24, 32, 48};
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

int nextItemNumber() {
    static int number = 0;
    return ++number;
}

// A null icon gives an empty list; otherwise there is one square image for each size in
// kPixmapSizes.
StatusNotifierPixmaps pixmapsOf(const QIcon &icon) {
    StatusNotifierPixmaps pixmaps;
    if (icon.isNull())
        return pixmaps;
    for (const int size : kPixmapSizes) {
        // pixmap() may return less than the size asked for, so scaled() forces the exact square.
        // At size 16 the bytes then number 16 * 16 * 4 = 1024.
        const QImage image =
            icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32).scaled(size, size);
        StatusNotifierPixmap pixmap{image.width(), image.height(), QByteArray()};
        pixmap.bytes.resize(image.width() * image.height() * 4);
        auto *out = reinterpret_cast<quint32 *>(pixmap.bytes.data());
        for (int y = 0; y < image.height(); ++y) {
            // An ARGB32 pixel is a native 32-bit value, 0xAARRGGBB; in big-endian order its bytes
            // lie as A, R, G, B on any machine.
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

} // namespace

// The order of the fields is the wire format, (iiay), and must stay the same in the reading
// operator.
QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierPixmap &pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierPixmap &pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

// Travels as (sa(iiay)ss), with the images nested through the operator for a single pixmap.
QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierToolTip &tip) {
    argument.beginStructure();
    argument << tip.iconName << tip.pixmaps << tip.title << tip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierToolTip &tip) {
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.description;
    argument.endStructure();
    return argument;
}

StatusNotifierItem::StatusNotifierItem(QObject *parent)
    : TrayIconBackend(parent), m_service(QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                                             .arg(QCoreApplication::applicationPid())
                                             .arg(nextItemNumber())),
      // A connection of its own, so that an item going away and a new one never share an object path.
      m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_service)) {
    // Qt D-Bus can only marshal these types once they are registered, so this comes before the
    // object is exported.
    qDBusRegisterMetaType<StatusNotifierPixmap>();
    qDBusRegisterMetaType<StatusNotifierPixmaps>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
    auto *adaptor = new StatusNotifierItemAdaptor(this);
    connect(this, &StatusNotifierItem::newIcon, adaptor, &StatusNotifierItemAdaptor::NewIcon);
    connect(this, &StatusNotifierItem::newToolTip, adaptor, &StatusNotifierItemAdaptor::NewToolTip);
    connect(this, &StatusNotifierItem::newToolTip, adaptor, &StatusNotifierItemAdaptor::NewTitle);
    // The object is exported before the name is claimed and announced, so that a host reacting to
    // the announcement finds it there.
    m_bus.registerObject(kObjectPath, this);
    m_bus.registerService(m_service);
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem() {
    retire();
}

void StatusNotifierItem::retire() {
    if (!m_bus.isConnected())
        return;
    m_bus.unregisterObject(kObjectPath);
    m_bus.unregisterService(m_service);
    QDBusConnection::disconnectFromBus(m_service);
    // The connection closes only once no QDBusConnection refers to it, so m_bus lets go of it
    // here.
    m_bus = QDBusConnection(QString());
}

void StatusNotifierItem::registerWithWatcher() {
    if (!m_bus.isConnected())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(
        StatusNotifierWatch::kWatcherService, StatusNotifierWatch::kWatcherPath, kWatcherInterface,
        QStringLiteral("RegisterStatusNotifierItem"));
    message << m_service;
    // Sent without waiting for the reply, so a slow watcher does not hold up the calling thread.
    m_bus.asyncCall(message);
}

void StatusNotifierItem::setIcon(const QIcon &icon) {
    // Stored before the signal, so that a host reading the icon in answer to it gets the new
    // images.
    m_pixmaps = pixmapsOf(icon);
    emit newIcon();
}

void StatusNotifierItem::setToolTip(const QString &tip) {
    m_tip = tip;
    emit newToolTip();
}

// button indexes the three tables and must be 0, 1 or 2. Three quick left clicks give 513, 514,
// then 515, 514, then 513, 514.
void StatusNotifierItem::click(int button) {
    static const win::UINT kDown[] = {win::WM_LBUTTONDOWN, win::WM_RBUTTONDOWN, win::WM_MBUTTONDOWN};
    static const win::UINT kUp[] = {win::WM_LBUTTONUP, win::WM_RBUTTONUP, win::WM_MBUTTONUP};
    static const win::UINT kDouble[] = {win::WM_LBUTTONDBLCLK, win::WM_RBUTTONDBLCLK, win::WM_MBUTTONDBLCLK};
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const bool doubleClick =
        button == m_lastButton && m_lastClick.isValid() && m_lastClick.elapsed() <= interval;
    if (doubleClick) {
        // A third click starts a new pair, as with a real mouse.
        m_lastButton = -1;
        emit mouseMessage(kDouble[button]);
    } else {
        m_lastButton = button;
        m_lastClick.start();
        emit mouseMessage(kDown[button]);
    }
    // The window may have deleted its icon on the press; this object still exists then, because
    // TrayService deletes backends later.
    emit mouseMessage(kUp[button]);
}
