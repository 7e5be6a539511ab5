#pragma once

#include "platform/shell/ShellExport.h"

#include "platform/shell/IconHandle.h"
#include "platform/shell/WindowHandle.h"

#include <cstddef>
#include <functional>

// The shell's notification-area call: an icon with a tip for a window, whose mouse actions reach that
// window's procedure as the callback message with the mouse message in lParam.
namespace win {

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 1;
constexpr UINT NIF_ICON = 2;
constexpr UINT NIF_TIP = 4;

// The record in its first, 88-byte form with narrow characters.
struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    char szTip[64];
};
static_assert(sizeof(NOTIFYICONDATAA) == 88);
static_assert(offsetof(NOTIFYICONDATAA, cbSize) == 0);
static_assert(offsetof(NOTIFYICONDATAA, hWnd) == 4);
static_assert(offsetof(NOTIFYICONDATAA, uID) == 8);
static_assert(offsetof(NOTIFYICONDATAA, uFlags) == 12);
static_assert(offsetof(NOTIFYICONDATAA, uCallbackMessage) == 16);
static_assert(offsetof(NOTIFYICONDATAA, hIcon) == 20);
static_assert(offsetof(NOTIFYICONDATAA, szTip) == 24);

// Adds, modifies or deletes the icon (hWnd, uID). The tip is read as UTF-8 up to its first NUL.
// FALSE when refused: no notification area, an unknown window, a record of the wrong size, an icon that
// already exists (add) or does not (modify, delete).
QUILLETSHELL_EXPORT BOOL Shell_NotifyIconA(DWORD dwMessage, NOTIFYICONDATAA *lpData);

// Whether an icon added now would show: a notification area runs (or a replacement is installed).
QUILLETSHELL_EXPORT bool ShellNotificationAreaAvailable();

// Replaces the notification area for this process (tests record the calls with it); an empty function
// puts the real one back. Returns the handler that was in place.
using ShellNotifyIconHandler = std::function<BOOL(DWORD dwMessage, const NOTIFYICONDATAA &data)>;
QUILLETSHELL_TESTS_EXPORT ShellNotifyIconHandler SetShellNotifyIconHandler(ShellNotifyIconHandler handler);

} // namespace win
