#pragma once

#include "platform/shell/ComPtr.h"
#include "platform/shell/IconHandle.h"

#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;

// The main window's side of the tray control TarvSysTray1: created through the registry by its class
// identifier and reached by dispatch identifiers only. Minimising the window hides it behind the tray icon;
// a left double click on the icon brings it back. Where no notification area can show the icon, or the
// control is not registered, minimising leaves the window in the task bar.
class TrayHost : public QObject {
    Q_OBJECT
public:
    // Watches window's state; Timer1 is disabled when the window comes back.
    TrayHost(QWidget *window, QTimer *Timer1, QObject *parent = nullptr);
    ~TrayHost() override;

    bool controleCree() const { return static_cast<bool>(TarvSysTray1); }
    // The window is hidden and its icon is in the notification area.
    bool dansLaZone() const { return m_inTray; }

    // Minimise to the notification area; nothing unless the window is minimised.
    void Form_Resize();
    // Restore on a double click with the left button (Button 0); other buttons do nothing.
    void TarvSysTray1_DblClick(int Button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void creerControle();
    void appeler(int dispid);
    void ecrire(int dispid, const com::Variant &value);
    void zoneChangee(bool available);

    QPointer<QWidget> m_window;
    QPointer<QTimer> m_timer1;
    com::ComPtr<com::IDispatch> TarvSysTray1;
    com::ComPtr<com::IComEventSource> m_events;
    std::uint32_t m_cookie = 0;
    win::HICON m_icon = 0;
    bool m_inTray = false;
};
