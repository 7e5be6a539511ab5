#pragma once

#include "platform/shell/ComPtr.h"
#include "platform/shell/IconHandle.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class QWidget;

// The main window's side of the tray control TarvSysTray1: created through the registry by its class
// identifier and reached by dispatch identifiers only. Minimising the window hides it behind the tray icon;
// a left double click on the icon brings it back. A class not registered for this user is registered from
// the copy of the control installed with the program. Where the control cannot be had, or no notification
// area can show the icon, minimising leaves the window in the task bar, and messageZone says why.
class TrayHost : public QObject {
    Q_OBJECT
public:
    // The copy of the control installed with the program: TarvSysTrayOCX.ocx beside the shell library.
    static QString bibliothequeInstallee();

    // Watches window's state; Timer1 is disabled when the window comes back. bibliotheque is the control
    // library registered when its class is not.
    TrayHost(QWidget *window, QTimer *Timer1, QObject *parent = nullptr,
             const QString &bibliotheque = bibliothequeInstallee());
    ~TrayHost() override;

    bool controleCree() const { return static_cast<bool>(TarvSysTray1); }
    // The window is hidden and its icon is in the notification area.
    bool dansLaZone() const { return m_inTray; }

    // Minimise to the notification area; nothing unless the window is minimised.
    void Form_Resize();
    // Restore on a double click with the left button (Button 0); other buttons do nothing.
    void TarvSysTray1_DblClick(int Button);

signals:
    // What the user should know of the tray, for panel 1 of the status bar: the control registered at
    // start, or why the window stays in the task bar. The one of the start comes once the event loop runs.
    void messageZone(const QString &texte);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void creerControle(const QString &bibliotheque);
    void renoncer(const QString &raison);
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
    QString m_messageDeDepart;
    QString m_raison; // why there is no control
};
