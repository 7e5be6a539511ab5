#pragma once

#include "platform/shell/ShellExport.h"

#include "platform/shell/ShellNotifyIcon.h"

#include <QObject>
#include <QPointer>
#include <deque>
#include <map>
#include <memory>
#include <vector>

class QTimer;
class TrayArea;
class TrayIconBackend;

// The notification area behind Shell_NotifyIconA: a StatusNotifierItem host on D-Bus where one runs, else an
// XEmbed system tray on X11. Mouse messages reach the icon's window one at a time, a little apart, so that a
// window that looks at them on a short timer sees each of them.
class QUILLETSHELL_EXPORT TrayService : public QObject {
    Q_OBJECT
public:
    // The service of the user-interface thread, made at the first call.
    static TrayService &instance();
    ~TrayService() override;

    // True when some notification area can show an icon now.
    bool available() const;
    bool notify(win::DWORD message, const win::NOTIFYICONDATAA &data);

    // The least time between two mouse messages delivered to one window.
    static constexpr int kDeliverySpacingMs = 25;

signals:
    void availabilityChanged(bool available);

private:
    using Key = std::pair<win::HWND, win::UINT>;
    struct Icon {
        QPointer<TrayIconBackend> backend;
        win::UINT callbackMessage = 0;
        QString tip;
        std::deque<win::UINT> pending;
        QTimer *delivery = nullptr;
    };

    TrayService();
    void deliverNext(const Key &key);
    void removeIcon(std::map<Key, std::unique_ptr<Icon>>::iterator icon);
    void updateAvailability();

    std::vector<TrayArea *> m_areas; // in order of preference
    std::map<Key, std::unique_ptr<Icon>> m_icons;
    bool m_available = false;
};
