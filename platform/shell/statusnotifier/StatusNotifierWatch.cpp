/*
 * Tracks whether a host can show StatusNotifier items. The constructor asks the watcher once and
 * blocks for the answer; afterwards the bus reports the watcher starting or stopping and the
 * watcher reports its hosts, and these changes meet in setAvailable. Icons made here listen to
 * watcherStarted, so a restarted watcher hears of them again. Without a session bus nothing is
 * connected and the area stays unavailable.
 */
#include "StatusNotifierWatch.h"

#include "platform/shell/statusnotifier/StatusNotifierItem.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace {

const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// Bounds both forms of the question; for the blocking one it is also the longest the constructor
// can wait for the reply.
constexpr int kQueryTimeoutMs = 2000;

QDBusMessage hostQuestion() {
    QDBusMessage message = QDBusMessage::createMethodCall(
        StatusNotifierWatch::kWatcherService, StatusNotifierWatch::kWatcherPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    return message;
}

} // namespace

StatusNotifierWatch::StatusNotifierWatch(QObject *parent)
    : TrayArea(parent), m_bus(QDBusConnection::sessionBus()) {
    if (!m_bus.isConnected())
        return;
    auto *services = new QDBusServiceWatcher(
        kWatcherService, m_bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(services, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        emit watcherStarted();
        query();
    });
    // With the watcher gone there is nobody left to ask, so the answer is false without a query.
    connect(services, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setAvailable(false); });
    // The slot is matched by its text at run time, so hostRegistered must remain a declared slot
    // of that name.
    m_bus.connect(kWatcherService, kWatcherPath, kWatcherInterface,
                  QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
    m_bus.connect(kWatcherService, kWatcherPath, kWatcherInterface,
                  QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(hostUnregistered()));
    // Asked once at start so that the first minimising knows at once; later changes come as signals.
    if (m_bus.interface()->isServiceRegistered(kWatcherService)) {
        const QDBusMessage reply = m_bus.call(hostQuestion(), QDBus::Block, kQueryTimeoutMs);
        // Set directly, without availabilityChanged, as nobody can be connected during
        // construction. An error or an empty reply counts as no host.
        m_available = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                      qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
    }
}

void StatusNotifierWatch::query() {
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(hostQuestion(), kQueryTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        const QDBusPendingReply<QDBusVariant> reply = *pending;
        setAvailable(!reply.isError() && reply.value().variant().toBool());
        // Deleted later because the watcher object is still emitting finished here.
        pending->deleteLater();
    });
}

void StatusNotifierWatch::hostRegistered() {
    setAvailable(true);
}

void StatusNotifierWatch::hostUnregistered() {
    // Another host may still be registered, so the loss of one is a reason to ask, not to report
    // false.
    query();
}

void StatusNotifierWatch::setAvailable(bool available) {
    if (available == m_available)
        return;
    m_available = available;
    emit availabilityChanged(available);
}

TrayIconBackend *StatusNotifierWatch::createIcon(QObject *parent) {
    auto *item = new StatusNotifierItem(parent);
    connect(this, &StatusNotifierWatch::watcherStarted, item, &StatusNotifierItem::registerWithWatcher);
    return item;
}
