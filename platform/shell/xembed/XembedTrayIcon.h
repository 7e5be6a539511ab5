#pragma once

#include "platform/shell/TrayIconBackend.h"

#include <cstdint>
#include <memory>

class XembedTrayManager;
class XembedIconWidget;

// An icon docked into an X11 system tray: a small frameless window of our own, embedded by the tray through
// XEmbed. It is shown only once the tray has reparented it, hidden when the tray goes, docked again when a
// tray appears.
class XembedTrayIcon : public TrayIconBackend {
    Q_OBJECT
public:
    XembedTrayIcon(XembedTrayManager *manager, QObject *parent = nullptr);
    ~XembedTrayIcon() override;

    void setIcon(const QIcon &icon) override;
    void setToolTip(const QString &tip) override;
    void retire() override;

    std::uint32_t window() const;
    // The tray appeared, went or changed: dock into the new one, or hide.
    void trayChanged();
    // The tray took the window in (embedded) or gave it back to the root window.
    void reparented(bool embedded);

private:
    XembedTrayManager *m_manager;
    std::unique_ptr<XembedIconWidget> m_widget;
    bool m_retired = false;
};
