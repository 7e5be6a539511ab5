/*
 * Passes notification-area calls to an installed replacement function if there is one, otherwise
 * to TrayService, and answers availability by the same choice.
 */
#include "ShellNotifyIcon.h"

#include "platform/shell/TrayService.h"

namespace win {

namespace {

ShellNotifyIconHandler &handler() {
    static ShellNotifyIconHandler installed;
    return installed;
}

} // namespace

BOOL Shell_NotifyIconA(DWORD dwMessage, NOTIFYICONDATAA *lpData) {
    if (!lpData)
        return 0;
    if (const ShellNotifyIconHandler &replacement = handler())
        return replacement(dwMessage, *lpData);
    return TrayService::instance().notify(dwMessage, *lpData) ? 1 : 0;
}

bool ShellNotificationAreaAvailable() {
    return handler() || TrayService::instance().available();
}

// The old handler is moved out to the caller, who can pass it back later to restore it.
ShellNotifyIconHandler SetShellNotifyIconHandler(ShellNotifyIconHandler replacement) {
    return std::exchange(handler(), std::move(replacement));
}

} // namespace win
