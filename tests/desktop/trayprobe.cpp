// A host of the tray control on a real desktop, for tst_desktoptray: it creates the control through its
// registration and shows its icon with the tip given on the command line. On standard output it writes one
// line "message <uMsg> <lParam>" for each message that reaches the control's window past the control's hook
// (the mouse passing over the icon is "message 517 512"), and one line "event <id> <Button>" for each
// event of the control.
#include "platform/shell/ComActivation.h"
#include "platform/shell/ComEventSink.h"
#include "platform/shell/ComPtr.h"
#include "platform/shell/IconHandle.h"
#include "platform/shell/WindowHandle.h"
#include "systray/TarvSysTrayIds.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

namespace {

// The control's window's own procedure, which the control's hook passes on to.
win::LONG recorder(win::HWND, win::UINT uMsg, win::WPARAM, win::LPARAM lParam) {
    std::printf("message %u %d\n", uMsg, lParam);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("Usage : trayprobe INFOBULLE\n", stderr);
        return 2;
    }
    com::ComPtr<com::IDispatch> control;
    if (com::FAILED(
            com::CoCreateInstance(tarv::CLSID_TarvSysTray, nullptr, tarv::IID__TarvSysTray, control.out())))
        return 1;
    const auto site = control.query<com::IComControl>(com::IID_IComControl);
    const auto events = control.query<com::IComEventSource>(com::IID_IComEventSource);
    if (!site || !events)
        return 1;
    const win::HWND hWnd = win::HandleFromWindow(site->Window());
    win::SetWindowLongA(hWnd, win::GWL_WNDPROC, win::AddressOf(&recorder));
    const auto sink = com::ComPtr<com::ComEventSink>::adopt(com::ComEventSink::create(
        tarv::DIID___TarvSysTray, [](com::DISPID event, const std::vector<com::Variant> &arguments) {
            const auto *button = arguments.size() == 1 ? std::get_if<std::int32_t>(&arguments[0]) : nullptr;
            std::printf("event %d %d\n", event, button ? *button : -1);
            std::fflush(stdout);
        }));
    std::uint32_t cookie = 0;
    events->Advise(tarv::DIID___TarvSysTray, sink.get(), &cookie);

    QPixmap image(32, 32);
    image.fill(Qt::darkRed);
    const win::HICON icon = win::CreateIconHandle(QIcon(image));
    control->Invoke(tarv::DISPID_Icon, com::InvokeKind::PropertyPut, {static_cast<std::int32_t>(icon)},
                    nullptr);
    control->Invoke(tarv::DISPID_Caption, com::InvokeKind::PropertyPut, {QString::fromLocal8Bit(argv[1])},
                    nullptr);
    control->Invoke(tarv::DISPID_Icone_Add, com::InvokeKind::Method, {}, nullptr);
    const int result = application.exec();
    events->Unadvise(cookie);
    return result;
}
