#pragma once

#include "platform/shell/ShellExport.h"

#include <cstdint>

class QWidget;

// Window handles with a replaceable window procedure, as the window hook of the tray control uses them.
// Handles and procedure addresses are 32-bit values, as in the 32-bit records and calls that carry them.
namespace win {

using HWND = std::uint32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WPARAM = std::int32_t;
using LPARAM = std::int32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using WNDPROC = LONG (*)(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

constexpr int GWL_WNDPROC = -4;

constexpr UINT WM_MOUSEMOVE = 512;
constexpr UINT WM_LBUTTONDOWN = 513;
constexpr UINT WM_LBUTTONUP = 514;
constexpr UINT WM_LBUTTONDBLCLK = 515;
constexpr UINT WM_RBUTTONDOWN = 516;
constexpr UINT WM_RBUTTONUP = 517;
constexpr UINT WM_RBUTTONDBLCLK = 518;
constexpr UINT WM_MBUTTONDOWN = 519;
constexpr UINT WM_MBUTTONUP = 520;
constexpr UINT WM_MBUTTONDBLCLK = 521;

// The window's handle, given at the first call and valid until the widget is destroyed; 0 for no widget.
QUILLETSHELL_EXPORT HWND HandleFromWindow(QWidget *window);
// The widget of a handle, or nullptr once it is destroyed or for an unknown handle.
QUILLETSHELL_TESTS_EXPORT QWidget *WindowFromHandle(HWND hWnd);

// The 32-bit address under which a procedure can be installed with SetWindowLongA ("AddressOf").
QUILLETSHELL_EXPORT LONG AddressOf(WNDPROC procedure);

// With GWL_WNDPROC: installs newLong as the window's procedure and returns the one that was in place;
// 0 for an unknown window or index.
QUILLETSHELL_EXPORT LONG SetWindowLongA(HWND hWnd, int nIndex, LONG newLong);
QUILLETSHELL_TESTS_EXPORT LONG GetWindowLongA(HWND hWnd, int nIndex);
// Calls the procedure at the given address; 0 when there is none.
QUILLETSHELL_EXPORT LONG CallWindowProcA(LONG prevWndFunc, HWND hWnd, UINT uMsg, WPARAM wParam,
                                         LPARAM lParam);
// Calls the window's current procedure on the calling thread and returns its result.
QUILLETSHELL_TESTS_EXPORT LONG SendMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Every window's first procedure: handles nothing and returns 0.
LONG DefWindowProcA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

} // namespace win
