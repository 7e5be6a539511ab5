/*
 * Moves a minimised window out of the task bar and behind an icon shown by a COM-style control,
 * and back again. The constructor creates the control, then watches the window's state and the
 * notification area. A minimise reaches Form_Resize through the event queue; a double click comes
 * back from the control through the event sink. m_inTray records which side the window is on, and
 * a null TarvSysTray1 means there is no control, with the reason held in m_raison. Messages leave
 * through messageZone, the first one queued so that the owner has time to connect.
 */
#include "TrayHost.h"

#include "platform/shell/ComActivation.h"
#include "platform/shell/ComEventSink.h"
#include "platform/shell/Logging.h"
#include "platform/shell/Registry.h"
#include "platform/shell/ShellNotifyIcon.h"
#include "platform/shell/TrayService.h"
#include "systray/TarvSysTrayIds.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kLeftButton = 0;

} // namespace

QString TrayHost::bibliothequeInstallee() {
    // Beside the shell library in the build tree as in the installed program's private library folder.
    return QFileInfo(com::shellLibraryPath()).dir().filePath(tarv::kFileName);
}

TrayHost::TrayHost(QWidget *window, QTimer *Timer1, QObject *parent, const QString &bibliotheque)
    : QObject(parent), m_window(window), m_timer1(Timer1) {
    creerControle(bibliotheque);
    if (m_window)
        m_window->installEventFilter(this);
    connect(&TrayService::instance(), &TrayService::availabilityChanged, this, &TrayHost::zoneChangee);
    // Said once the window's owner has connected to it.
    if (!m_messageDeDepart.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { emit messageZone(m_messageDeDepart); }, Qt::QueuedConnection);
}

TrayHost::~TrayHost() {
    // The sink's callback captures this, so the connection is cut while the object is still whole;
    // the references go next, and the icon handle last, once the control has been let go.
    if (m_events && m_cookie)
        m_events->Unadvise(m_cookie);
    m_events.reset();
    TarvSysTray1.reset(); // its termination removes the icon
    if (m_icon)
        win::DestroyIcon(m_icon);
}

void TrayHost::creerControle(const QString &bibliotheque) {
    com::ComPtr<com::IDispatch> control;
    com::HRESULT hr =
        com::CoCreateInstance(tarv::CLSID_TarvSysTray, nullptr, tarv::IID__TarvSysTray, control.out());
    // Not registered for this user, or registered where no library loads any more: the copy installed with
    // the program is registered, as regocx would, and asked again.
    if (hr == com::REGDB_E_CLASSNOTREG || hr == com::CO_E_DLLNOTFOUND) {
        QString error;
        if (com::FAILED(com::registerServer(bibliotheque, false, &error))) {
            renoncer(QStringLiteral("Zone de notification non utilisée, le contrôle %1 n'a pas pu être "
                                    "enregistré : %2")
                         .arg(tarv::kLibraryName, error));
            return;
        }
        qCInfo(lcTray).noquote() << QStringLiteral(
                                        "Contrôle %1 enregistré pour cet utilisateur (%2, dans %3).")
                                        .arg(tarv::kProgId, QDir::toNativeSeparators(bibliotheque),
                                             QDir::toNativeSeparators(Registry::defaultFilePath()));
        // If the second creation fails too, renoncer replaces this message.
        m_messageDeDepart =
            QStringLiteral("Contrôle %1 enregistré pour cet utilisateur.").arg(tarv::kLibraryName);
        hr = com::CoCreateInstance(tarv::CLSID_TarvSysTray, nullptr, tarv::IID__TarvSysTray, control.out());
    }
    if (com::FAILED(hr)) {
        // The code prints as eight hexadecimal digits, zero-padded: a value of 5 would read
        // 0x00000005.
        renoncer(QStringLiteral("Zone de notification non utilisée : le contrôle %1 n'a pas pu être créé "
                                "(code 0x%2).")
                     .arg(tarv::kProgId)
                     .arg(quint32(hr), 8, 16, QLatin1Char('0')));
        return;
    }
    if (auto site = control.query<com::IComControl>(com::IID_IComControl))
        site->SetClientSite(m_window, true);
    m_events = control.query<com::IComEventSource>(com::IID_IComEventSource);
    if (m_events) {
        // The sink holds no reference to us: it is unadvised before we go.
        com::ComPtr<com::ComEventSink> sink = com::ComPtr<com::ComEventSink>::adopt(com::ComEventSink::create(
            tarv::DIID___TarvSysTray, [this](com::DISPID event, const std::vector<com::Variant> &arguments) {
                // Anything but a single 32-bit integer argument gives a null pointer here, and the
                // event is ignored.
                const auto *button =
                    arguments.size() == 1 ? std::get_if<std::int32_t>(&arguments[0]) : nullptr;
                if (event == tarv::DISPID_DblClick && button)
                    TarvSysTray1_DblClick(*button);
            }));
        m_events->Advise(tarv::DIID___TarvSysTray, sink.get(), &m_cookie);
    }
    // Set last, so a non-null TarvSysTray1 means the creation went through; appeler and ecrire do
    // nothing while it is null.
    TarvSysTray1 = control;
}

void TrayHost::renoncer(const QString &raison) {
    // The reason is followed by another sentence in the log and is shown again when a later
    // minimise fails for want of a control, so it must end in a full stop. The registration
    // message may lack one; the creation message has its own.
    m_raison = raison.endsWith(u'.') ? raison : raison + u'.';
    m_messageDeDepart = m_raison;
    qCWarning(lcTray).noquote() << m_raison << "La fenêtre se réduira dans la barre des tâches.";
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
    // The call from eventFilter was queued, so the state is read afresh: a window restored
    // meanwhile, or already hidden, is left alone.
    if (!m_window || m_inTray || !(m_window->windowState() & Qt::WindowMinimized))
        return;
    // Never hide the window where nothing could bring it back.
    if (!TarvSysTray1) {
        qCInfo(lcTray) << "Pas de contrôle de la zone de notification : la fenêtre reste dans la barre des "
                          "tâches.";
        emit messageZone(m_raison);
        return;
    }
    if (!win::ShellNotificationAreaAvailable()) {
        const QString raison =
            QStringLiteral("Aucune zone de notification : la fenêtre reste dans la barre des tâches.");
        qCWarning(lcTray).noquote() << raison;
        emit messageZone(raison);
        return;
    }
    m_window->hide();
    // The handle is made anew each time because the window's icon can change between two
    // minimises, as frmMain does around a run. The old one can go first, since the icon is not in
    // the notification area at this point. Icon and caption are written before the add call, so
    // the icon appears with both.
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
    // Back in the normal state, whatever state it was minimised from.
    m_window->setWindowState(Qt::WindowNoState);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    appeler(tarv::DISPID_Icone_Delete);
    if (m_timer1)
        m_timer1->stop();
    m_inTray = false;
}

void TrayHost::zoneChangee(bool available) {
    // Every notification area went away, the icon's with them: the window goes back to the task bar.
    if (available || !m_inTray || !m_window)
        return;
    const QString raison =
        QStringLiteral("La zone de notification a disparu : la fenêtre revient dans la barre des tâches.");
    qCWarning(lcTray).noquote() << raison;
    appeler(tarv::DISPID_Icone_Delete);
    m_inTray = false;
    // Shown minimised rather than open, so the window stays in the state the user put it in.
    m_window->showMinimized();
    emit messageZone(raison);
}
