#include "TrayService.h"

#include "platform/shell/IconHandle.h"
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

TrayService &TrayService::instance() {
    static TrayService *service = new TrayService;
    return *service;
}

TrayService::TrayService() {
    // The backends built in, in order of preference.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
#ifdef QUILLET_TRAY_STATUSNOTIFIER
        m_areas.push_back(new StatusNotifierWatch(this));
#endif
#ifdef QUILLET_TRAY_XEMBED
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            m_areas.push_back(new XembedTrayManager(this));
#endif
    }
    for (TrayArea *area : m_areas)
        connect(area, &TrayArea::availabilityChanged, this, &TrayService::updateAvailability);
    m_available = available();
}

TrayService::~TrayService() = default;

bool TrayService::available() const {
    for (const TrayArea *area : m_areas) {
        if (area->available())
            return true;
    }
    return false;
}

void TrayService::updateAvailability() {
    const bool now = available();
    if (now != m_available) {
        m_available = now;
        emit availabilityChanged(now);
    }
}

bool TrayService::notify(win::DWORD message, const win::NOTIFYICONDATAA &data) {
    if (data.cbSize != kRecordSize || !win::WindowFromHandle(data.hWnd))
        return false;
    const Key key{data.hWnd, data.uID};
    const auto found = m_icons.find(key);
    switch (message) {
    case win::NIM_ADD: {
        if (found != m_icons.end())
            return false;
        TrayArea *area = nullptr;
        for (TrayArea *candidate : m_areas) {
            if (candidate->available()) {
                area = candidate;
                break;
            }
        }
        if (!area)
            return false;
        auto icon = std::make_unique<Icon>();
        icon->callbackMessage = (data.uFlags & win::NIF_MESSAGE) ? data.uCallbackMessage : 0;
        icon->tip = (data.uFlags & win::NIF_TIP) ? tipOf(data) : QString();
        icon->backend = area->createIcon(this);
        icon->delivery = new QTimer(icon->backend);
        icon->delivery->setInterval(kDeliverySpacingMs);
        connect(icon->delivery, &QTimer::timeout, this, [this, key] { deliverNext(key); });
        connect(icon->backend, &TrayIconBackend::mouseMessage, this, [this, key](win::UINT mouse) {
            const auto it = m_icons.find(key);
            if (it == m_icons.end())
                return;
            it->second->pending.push_back(mouse);
            if (!it->second->delivery->isActive())
                deliverNext(key);
        });
        if (data.uFlags & win::NIF_ICON)
            icon->backend->setIcon(win::IconFromHandle(data.hIcon));
        icon->backend->setToolTip(icon->tip);
        // A window that goes takes its icon with it.
        connect(win::WindowFromHandle(data.hWnd), &QObject::destroyed, icon->backend.data(), [this, key] {
            if (const auto it = m_icons.find(key); it != m_icons.end())
                removeIcon(it);
        });
        m_icons.emplace(key, std::move(icon));
        return true;
    }
    case win::NIM_MODIFY: {
        if (found == m_icons.end())
            return false;
        Icon &icon = *found->second;
        if (data.uFlags & win::NIF_MESSAGE)
            icon.callbackMessage = data.uCallbackMessage;
        if (data.uFlags & win::NIF_ICON)
            icon.backend->setIcon(win::IconFromHandle(data.hIcon));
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

void TrayService::removeIcon(std::map<Key, std::unique_ptr<Icon>>::iterator icon) {
    // Deleted later: the icon may be the one whose mouse message is being delivered.
    if (TrayIconBackend *backend = icon->second->backend) {
        backend->retire();
        backend->deleteLater();
    }
    m_icons.erase(icon);
}

void TrayService::deliverNext(const Key &key) {
    auto it = m_icons.find(key);
    if (it == m_icons.end())
        return;
    Icon &icon = *it->second;
    if (icon.pending.empty()) {
        icon.delivery->stop();
        return;
    }
    const win::UINT mouse = icon.pending.front();
    icon.pending.pop_front();
    icon.delivery->start();
    if (icon.callbackMessage != 0)
        win::SendMessageA(key.first, icon.callbackMessage, static_cast<win::WPARAM>(key.second),
                          static_cast<win::LPARAM>(mouse));
    // The window's procedure may have deleted the icon: nothing of it is touched after the call.
}
