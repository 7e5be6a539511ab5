#pragma once

#include "platform/shell/ComTypes.h"
#include "platform/shell/WindowHandle.h"

#include <QPointer>
#include <QString>
#include <atomic>
#include <map>

class QTimer;
class QWidget;

// The tray control: shows an icon with a tip in the notification area on request and raises Click, DblClick,
// MouseDown and MouseUp for the mouse actions on it. Reached through dispatch (_TarvSysTray), advised through
// its event source (__TarvSysTray), hosted on a window through IComControl.
class TarvSysTray final : public com::IDispatch, public com::IComEventSource, public com::IComControl {
public:
    // A new control with one reference.
    static TarvSysTray *create();

    // The number of controls of the library alive in the process.
    static int liveObjects();

    com::HRESULT QueryInterface(const QUuid &iid, void **object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    com::HRESULT Invoke(com::DISPID member, com::InvokeKind kind, const std::vector<com::Variant> &arguments,
                        com::Variant *result) override;

    com::HRESULT Advise(const QUuid &eventIid, com::IDispatch *sink, std::uint32_t *cookie) override;
    com::HRESULT Unadvise(std::uint32_t cookie) override;

    com::HRESULT SetClientSite(QWidget *hostWindow, bool userMode) override;
    com::HRESULT Close() override;
    com::HRESULT SetExtent(std::int32_t widthTwips, std::int32_t heightTwips) override;
    com::HRESULT GetExtent(std::int32_t *widthTwips, std::int32_t *heightTwips) override;
    QWidget *Window() override;

    std::int32_t Icon() const { return static_cast<std::int32_t>(nidTray.hIcon); }
    void setIcon(std::int32_t icon) { nidTray.hIcon = static_cast<std::uint32_t>(icon); }
    QString Caption() const;
    void setCaption(const QString &caption);
    void Icone_Add() { Icone_Notify(0); }
    void Icone_Modify() { Icone_Notify(1); }
    void Icone_Delete() { Icone_Notify(2); }

    static constexpr int kTipLength = 64;
    static constexpr int kSizeTwips = 480;
    static constexpr int kTimerIntervalMs = 10;

private:
    // The notification-icon record, with the tip kept as 64 characters of text.
    struct NotifyIconRecord {
        std::uint32_t cbSize = 0;
        win::HWND hWnd = 0;
        std::uint32_t uID = 0;
        std::uint32_t uFlags = 0;
        std::uint32_t uCallbackMessage = 0;
        std::uint32_t hIcon = 0;
        QString szTip = QString(kTipLength, QChar(0));
    };

    TarvSysTray();
    ~TarvSysTray() override;
    void Icone_Notify(int iAction);
    void MouseEventTimer_Timer();
    void raiseEvent(com::DISPID event, std::int32_t button);

    std::atomic<std::uint32_t> m_references{1};
    NotifyIconRecord nidTray;
    bool bDblClick = false;
    QPointer<QWidget> m_window;
    QPointer<QTimer> MouseEventTimer;
    std::map<std::uint32_t, com::IDispatch *> m_sinks;
    std::uint32_t m_nextCookie = 1;
    bool m_inTick = false;
    bool m_releasedInTick = false;
};
