/*
 * Keeps the icons of windows, keyed by window handle and uID, and shows them through backends made
 * by the notification areas. notify() adds, changes or removes entries; a backend's mouse signals
 * come back through mouseMessage(), which queues button messages and thins out moves, and send()
 * passes them to the window's procedure. That procedure runs synchronously and may delete the very
 * icon being served, so signals and timers carry the key and look the icon up again. For the same
 * reason a backend is retired at once but deleted later.
 */
#include "TrayService.h"

#include "platform/shell/IconHandle.h"
#include "platform/shell/Logging.h"
#include "platform/shell/TrayArea.h"
#include "platform/shell/TrayIconBackend.h"
#ifdef QUILLET_TRAY_STATUSNOTIFIER
#include "platform/shell/statusnotifier/StatusNotifierWatch.h"
#endif
#ifdef QUILLET_TRAY_XEMBED
#include "platform/shell/xembed/XembedTrayManager.h"
#endif

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <cstring>

namespace {

constexpr win::DWORD kRecordSize = sizeof(win::NOTIFYICONDATAA);

QString tipOf(const win::NOTIFYICONDATAA &data) {
    const auto length = static_cast<qsizetype>(strnlen(data.szTip, sizeof data.szTip));
    return QString::fromUtf8(data.szTip, length);
}

} // namespace

// The object is never deleted, so its destructor does not run during static destruction, when the
// application object may already be gone.
TrayService &TrayService::instance() {
    static TrayService *service = new TrayService;
    return *service;
}

TrayService::TrayService() {
    // The backends built in, in order of preference.
    std::vector<TrayArea *> areas;
    // Without a QGuiApplication the list stays empty, and adds are refused until replaceAreas()
    // supplies an available area.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
#ifdef QUILLET_TRAY_STATUSNOTIFIER
        areas.push_back(new StatusNotifierWatch(this));
#endif
#ifdef QUILLET_TRAY_XEMBED
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            areas.push_back(new XembedTrayManager(this));
#endif
    }
    replaceAreas(std::move(areas));
}

TrayService::~TrayService() = default;

void TrayService::replaceAreas(std::vector<TrayArea *> areas) {
    // Icons go first, because their entries hold plain pointers to the areas deleted next.
    while (!m_icons.empty())
        removeIcon(m_icons.begin());
    for (TrayArea *area : m_areas)
        delete area;
    m_areas = std::move(areas);
    for (TrayArea *area : m_areas) {
        area->setParent(this);
        connect(area, &TrayArea::availabilityChanged, this, [this, area] { areaChanged(area); });
    }
    updateAvailability();
}

bool TrayService::available() const {
    return firstAvailableArea() != nullptr;
}

TrayArea *TrayService::firstAvailableArea() const {
    for (TrayArea *area : m_areas) {
        if (area->available())
            return area;
    }
    return nullptr;
}

// Runs for gains as well as losses, but only a loss moves icons: one shown in a later choice stays
// there when a preferred area comes back.
void TrayService::areaChanged(TrayArea *area) {
    // An icon whose area went away moves to the first one that is there; with none, availabilityChanged
    // tells the hosts, which take their windows back.
    if (!area->available()) {
        if (TrayArea *other = firstAvailableArea()) {
            for (auto &[key, icon] : m_icons) {
                if (icon->area != area)
                    continue;
                qCInfo(lcTray) << "La zone de notification qui montrait une icône a disparu : l'icône passe "
                                  "dans une autre.";
                showIn(key, *icon, other);
            }
        }
    }
    updateAvailability();
}

// Emits only when the overall answer changes: with two areas available, losing one emits nothing.
void TrayService::updateAvailability() {
    const bool now = available();
    if (now != m_available) {
        m_available = now;
        emit availabilityChanged(now);
    }
}

bool TrayService::notify(win::DWORD message, const win::NOTIFYICONDATAA &data) {
    // The window must exist at this point, since showIn() connects to its destroyed signal.
    if (data.cbSize != kRecordSize || !win::WindowFromHandle(data.hWnd))
        return false;
    const Key key{data.hWnd, data.uID};
    const auto found = m_icons.find(key);
    switch (message) {
    case win::NIM_ADD: {
        if (found != m_icons.end())
            return false;
        TrayArea *area = firstAvailableArea();
        if (!area)
            return false;
        auto icon = std::make_unique<Icon>();
        // Zero stands for no callback: send() then drops the icon's mouse messages until a modify
        // supplies one.
        icon->callbackMessage = (data.uFlags & win::NIF_MESSAGE) ? data.uCallbackMessage : 0;
        icon->hasIcon = (data.uFlags & win::NIF_ICON) != 0;
        icon->hIcon = data.hIcon;
        icon->tip = (data.uFlags & win::NIF_TIP) ? tipOf(data) : QString();
        showIn(key, *icon, area);
        // The entry is made after showIn(), so a mouse signal raised during that call finds no
        // icon and is ignored.
        m_icons.emplace(key, std::move(icon));
        return true;
    }
    case win::NIM_MODIFY: {
        if (found == m_icons.end())
            return false;
        Icon &icon = *found->second;
        if (data.uFlags & win::NIF_MESSAGE)
            icon.callbackMessage = data.uCallbackMessage;
        // The handle and the tip are kept in the entry as well as given to the backend, because
        // showIn() applies them again when the icon moves to another area.
        if (data.uFlags & win::NIF_ICON) {
            icon.hasIcon = true;
            icon.hIcon = data.hIcon;
            icon.backend->setIcon(win::IconFromHandle(data.hIcon));
        }
        if (data.uFlags & win::NIF_TIP) {
            icon.tip = tipOf(data);
            icon.backend->setToolTip(icon.tip);
        }
        return true;
    }
    case win::NIM_DELETE:
        if (found == m_icons.end())
            return false;
        removeIcon(found);
        return true;
    default:
        return false;
    }
}

// Serves a new icon, which has no previous backend, and one that changes areas. Queued messages
// and the callback survive a move because they belong to the Icon, not to the backend.
void TrayService::showIn(const Key &key, Icon &icon, TrayArea *area) {
    TrayIconBackend *previous = icon.backend;
    TrayIconBackend *backend = area->createIcon(this);
    icon.backend = backend;
    icon.area = area;
    // The timers live with the backend, so that they go with it, never in the middle of their own signal.
    if (!icon.delivery) {
        icon.delivery = new QTimer(backend);
        icon.delivery->setInterval(kDeliverySpacingMs);
        connect(icon.delivery, &QTimer::timeout, this, [this, key] { deliverNext(key); });
        icon.moveSpacing = new QTimer(backend);
        icon.moveSpacing->setSingleShot(true);
        icon.moveSpacing->setInterval(kDeliverySpacingMs);
        connect(icon.moveSpacing, &QTimer::timeout, this, [this, key] { deliverMove(key); });
    } else {
        // The timers change parent before the old backend is deleted, which would otherwise delete
        // them too.
        icon.delivery->setParent(backend);
        icon.moveSpacing->setParent(backend);
    }
    connect(backend, &TrayIconBackend::mouseMessage, this,
            [this, key](win::UINT mouse) { mouseMessage(key, mouse); });
    if (icon.hasIcon)
        backend->setIcon(win::IconFromHandle(icon.hIcon));
    backend->setToolTip(icon.tip);
    // A window that goes takes its icon with it.
    connect(win::WindowFromHandle(key.first), &QObject::destroyed, backend, [this, key] {
        // After a move, the old backend's connection lasts until that backend is deleted, so both
        // may fire and the second finds the entry gone.
        if (const auto it = m_icons.find(key); it != m_icons.end())
            removeIcon(it);
    });
    if (previous) {
        previous->retire();
        previous->deleteLater();
    }
}

// The timers are children of the backend and can outlive the entry briefly; their slots look up
// the key and return when it is gone.
void TrayService::removeIcon(std::map<Key, std::unique_ptr<Icon>>::iterator icon) {
    // Deleted later: the icon may be the one whose mouse message is being delivered.
    if (TrayIconBackend *backend = icon->second->backend) {
        backend->retire();
        backend->deleteLater();
    }
    m_icons.erase(icon);
}

void TrayService::mouseMessage(const Key &key, win::UINT mouse) {
    const auto it = m_icons.find(key);
    if (it == m_icons.end())
        return;
    Icon &icon = *it->second;
    if (mouse == win::WM_MOUSEMOVE) {
        // Moves in a row make one: the last within a spacing follows at its end.
        if (icon.moveSpacing->isActive()) {
            icon.movePending = true;
            return;
        }
        // The first move goes out at once. Moves at 0, 5 and 20 ms reach the window as one at 0
        // and one at about 25 ms.
        icon.moveSpacing->start();
        send(key, icon.callbackMessage, mouse);
        return;
    }
    icon.pending.push_back(mouse);
    // An idle timer means the spacing since the last button message is over. Three messages
    // arriving together leave at about 0, 25 and 50 ms.
    if (!icon.delivery->isActive())
        deliverNext(key);
}

void TrayService::deliverNext(const Key &key) {
    auto it = m_icons.find(key);
    if (it == m_icons.end())
        return;
    Icon &icon = *it->second;
    // The timer repeats, so it runs one spacing past the last message before it stops here; a
    // message arriving in that time still waits its turn.
    if (icon.pending.empty()) {
        icon.delivery->stop();
        return;
    }
    // The message is copied and removed and the timer restarted before send(), since the icon may
    // be gone afterwards.
    const win::UINT mouse = icon.pending.front();
    icon.pending.pop_front();
    icon.delivery->start();
    send(key, icon.callbackMessage, mouse);
}

void TrayService::deliverMove(const Key &key) {
    auto it = m_icons.find(key);
    if (it == m_icons.end() || !it->second->movePending)
        return;
    Icon &icon = *it->second;
    icon.movePending = false;
    // A trailing move opens a new spacing of its own, so the next move also keeps its distance.
    icon.moveSpacing->start();
    send(key, icon.callbackMessage, win::WM_MOUSEMOVE);
}

void TrayService::send(const Key &key, win::UINT callbackMessage, win::UINT mouse) {
    if (callbackMessage != 0)
        win::SendMessageA(key.first, callbackMessage, static_cast<win::WPARAM>(key.second),
                          static_cast<win::LPARAM>(mouse));
    // The window's procedure may have deleted the icon: nothing of it is touched after the call.
}
