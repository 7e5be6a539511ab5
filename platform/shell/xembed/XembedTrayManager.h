#pragma once

#include "platform/shell/TrayArea.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QPointer>
#include <cstdint>

class XembedTrayIcon;
struct xcb_connection_t;

// The X11 system tray of the screen: the owner of the _NET_SYSTEM_TRAY_S<screen> selection. Follows a tray
// that appears (MANAGER on the root window) or goes away, and docks its icons into it.
class XembedTrayManager : public TrayArea, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit XembedTrayManager(QObject *parent = nullptr);
    ~XembedTrayManager() override;

    bool available() const override { return m_trayWindow != 0; }
    TrayIconBackend *createIcon(QObject *parent) override;

    // Asks the tray to embed window (SYSTEM_TRAY_REQUEST_DOCK); false when there is no tray.
    bool requestDock(std::uint32_t window);
    // Marks window as an XEmbed client that wants to be mapped.
    void setXembedInfo(std::uint32_t window);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    std::uint32_t atom(const char *name) const;
    void findTray();
    void addEventMask(std::uint32_t window, std::uint32_t mask);

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_selection = 0;
    std::uint32_t m_opcode = 0;
    std::uint32_t m_manager = 0;
    std::uint32_t m_xembedInfo = 0;
    std::uint32_t m_trayWindow = 0;
    QList<QPointer<XembedTrayIcon>> m_icons;
};
