/*
 * Puts TrayWindowProc in front of a window's own procedure and takes it out again, one window per
 * thread. The icon's button messages are parked in lPendingMsg, where a newer one overwrites an
 * older.
 */
#include "SysTrayMod.h"

namespace SysTrayMod {

State &state() {
    thread_local State perThread;
    return perThread;
}

void HookWindow(win::HWND hWnd) {
    State &s = state();
    // A second hook on the same window would save TrayWindowProc as its own predecessor and
    // recurse without end.
    if (s.bHooked)
        return;
    s.hWndHooked = hWnd;
    s.lPrevWndProc = win::SetWindowLongA(hWnd, win::GWL_WNDPROC, win::AddressOf(&TrayWindowProc));
    s.bHooked = true;
}

void UnhookWindow() {
    State &s = state();
    if (!s.bHooked)
        return;
    win::SetWindowLongA(s.hWndHooked, win::GWL_WNDPROC, s.lPrevWndProc);
    s.bHooked = false;
}

win::LONG TrayWindowProc(win::HWND hWnd, win::UINT uMsg, win::WPARAM wParam, win::LPARAM lParam) {
    State &s = state();
    if (!s.bHooked)
        return 0;
    // The mouse message is in lParam; a plain move lies below this range and is passed on.
    if (uMsg == kCallbackMessage && lParam >= static_cast<win::LPARAM>(win::WM_LBUTTONDOWN) &&
        lParam <= static_cast<win::LPARAM>(win::WM_MBUTTONDBLCLK)) {
        s.lPendingMsg = lParam;
        return 0;
    }
    return win::CallWindowProcA(s.lPrevWndProc, hWnd, uMsg, wParam, lParam);
}

} // namespace SysTrayMod
