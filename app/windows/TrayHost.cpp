#include "TrayHost.h"

#include "platform/shell/ComActivation.h"
#include "platform/shell/ComEventSink.h"
#include "platform/shell/Logging.h"
#include "platform/shell/ShellNotifyIcon.h"
#include "platform/shell/TrayService.h"
#include "systray/TarvSysTrayIds.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kLeftButton = 0;

} // namespace

TrayHost::TrayHost(QWidget *window, QTimer *Timer1, QObject *parent)
    : QObject(parent), m_window(window), m_timer1(Timer1) {
    creerControle();
    if (m_window)
        m_window->installEventFilter(this);
    connect(&TrayService::instance(), &TrayService::availabilityChanged, this, &TrayHost::zoneChangee);
}

TrayHost::~TrayHost() {
    if (m_events && m_cookie)
        m_events->Unadvise(m_cookie);
    m_events.reset();
    TarvSysTray1.reset(); // its termination removes the icon
    if (m_icon)
        win::DestroyIcon(m_icon);
}

void TrayHost::creerControle() {
    com::ComPtr<com::IDispatch> control;
    if (const com::HRESULT hr =
            com::CoCreateInstance(tarv::CLSID_TarvSysTray, nullptr, tarv::IID__TarvSysTray, control.out());
        com::FAILED(hr)) {
        qCWarning(lcTray).noquote()
            << QStringLiteral(
                   "Le contrôle %1 n'a pas pu être créé (code 0x%2) : la fenêtre se réduira dans la "
                   "barre des tâches.")
                   .arg(tarv::kProgId)
                   .arg(quint32(hr), 8, 16, QLatin1Char('0'));
        return;
    }
    if (auto site = control.query<com::IComControl>(com::IID_IComControl))
        site->SetClientSite(m_window, true);
    m_events = control.query<com::IComEventSource>(com::IID_IComEventSource);
    if (m_events) {
        // The sink holds no reference to us: it is unadvised before we go.
        com::ComPtr<com::ComEventSink> sink = com::ComPtr<com::ComEventSink>::adopt(com::ComEventSink::create(
            tarv::DIID___TarvSysTray, [this](com::DISPID event, const std::vector<com::Variant> &arguments) {
                const auto *button =
                    arguments.size() == 1 ? std::get_if<std::int32_t>(&arguments[0]) : nullptr;
                if (event == tarv::DISPID_DblClick && button)
                    TarvSysTray1_DblClick(*button);
            }));
        m_events->Advise(tarv::DIID___TarvSysTray, sink.get(), &m_cookie);
    }
    TarvSysTray1 = control;
}

void TrayHost::appeler(int dispid) {
    if (TarvSysTray1)
        TarvSysTray1->Invoke(dispid, com::InvokeKind::Method, {}, nullptr);
}

void TrayHost::ecrire(int dispid, const com::Variant &value) {
    if (TarvSysTray1)
        TarvSysTray1->Invoke(dispid, com::InvokeKind::PropertyPut, {value}, nullptr);
}

bool TrayHost::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::WindowStateChange) {
        // After the state change is done with: hiding inside it confuses some window managers.
        QMetaObject::invokeMethod(this, &TrayHost::Form_Resize, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TrayHost::Form_Resize() {
    if (!m_window || m_inTray || !(m_window->windowState() & Qt::WindowMinimized))
        return;
    // Never hide the window where nothing could bring it back.
    if (!TarvSysTray1)
        return;
    if (!win::ShellNotificationAreaAvailable()) {
        qCWarning(lcTray) << "Aucune zone de notification : la fenêtre reste dans la barre des tâches.";
        return;
    }
    m_window->hide();
    if (m_icon)
        win::DestroyIcon(m_icon);
    m_icon = win::CreateIconHandle(m_window->windowIcon());
    ecrire(tarv::DISPID_Icon, static_cast<std::int32_t>(m_icon));
    ecrire(tarv::DISPID_Caption, m_window->windowTitle());
    appeler(tarv::DISPID_Icone_Add);
    m_inTray = true;
}

void TrayHost::TarvSysTray1_DblClick(int Button) {
    if (Button != kLeftButton || !m_window)
        return;
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    appeler(tarv::DISPID_Icone_Delete);
    if (m_timer1)
        m_timer1->stop();
    m_inTray = false;
}

void TrayHost::zoneChangee(bool available) {
    // The notification area went away with the icon in it: the window goes back to the task bar.
    if (available || !m_inTray || !m_window)
        return;
    appeler(tarv::DISPID_Icone_Delete);
    m_inTray = false;
    m_window->showMinimized();
}
