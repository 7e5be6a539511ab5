#pragma once

#include "platform/shell/WindowHandle.h"

// The window hook of the tray control: the control's own window gets TrayWindowProc as its procedure, which
// notes the icon's mouse message for the control's timer and passes every other message on.
namespace SysTrayMod {

// One set for each user-interface thread, all zero at first.
struct State {
    bool bHooked = false;
    win::HWND hWndHooked = 0;
    win::LONG lPrevWndProc = 0;
    win::LONG lPendingMsg = 0;
};

// The calling thread's state.
State &state();

constexpr win::UINT kCallbackMessage = 517;

void HookWindow(win::HWND hWnd);
void UnhookWindow();
win::LONG TrayWindowProc(win::HWND hWnd, win::UINT uMsg, win::WPARAM wParam, win::LPARAM lParam);

} // namespace SysTrayMod
