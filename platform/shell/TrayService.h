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
// window that looks at them on a short timer sees each of them; mouse moves go apart from them, at most one
// in each spacing, so that a stream of moves never delays a click. When the area that shows an icon goes
// away, the icon moves to another area that is there.
class QUILLETSHELL_EXPORT TrayService : public QObject {
    Q_OBJECT
public:
    // The service of the user-interface thread, made at the first call.
    static TrayService &instance();
    ~TrayService() override;

    // True when some notification area can show an icon now.
    bool available() const;
    bool notify(win::DWORD message, const win::NOTIFYICONDATAA &data);

    // Puts these areas, in order of preference, in place of the ones built in, and takes them; icons
    // already shown are removed first. For tests.
    void replaceAreas(std::vector<TrayArea *> areas);

    // The least time between two mouse messages delivered to one window.
    static constexpr int kDeliverySpacingMs = 25;

signals:
    void availabilityChanged(bool available);

private:
    using Key = std::pair<win::HWND, win::UINT>;
    struct Icon {
        QPointer<TrayIconBackend> backend;
        TrayArea *area = nullptr;
        win::UINT callbackMessage = 0;
        bool hasIcon = false;
        win::HICON hIcon = 0;
        QString tip;
        std::deque<win::UINT> pending;
        QTimer *delivery = nullptr;    // spaces the button messages
        QTimer *moveSpacing = nullptr; // spaces the mouse moves
        bool movePending = false;
    };

    TrayService();
    TrayArea *firstAvailableArea() const;
    // Shows the icon in area: a new backend, which the icon's timers follow; the old one leaves its area.
    void showIn(const Key &key, Icon &icon, TrayArea *area);
    void mouseMessage(const Key &key, win::UINT mouse);
    void deliverNext(const Key &key);
    void deliverMove(const Key &key);
    void send(const Key &key, win::UINT callbackMessage, win::UINT mouse);
    void removeIcon(std::map<Key, std::unique_ptr<Icon>>::iterator icon);
    void areaChanged(TrayArea *area);
    void updateAvailability();

    std::vector<TrayArea *> m_areas; // in order of preference
    std::map<Key, std::unique_ptr<Icon>> m_icons;
    bool m_available = false;
};
