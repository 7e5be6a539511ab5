/*
 * Gives widgets 32-bit handles and window procedures 32-bit addresses, and keeps both in one set
 * of tables behind a mutex. A message travels from the handle to the stored address, from there to
 * the real function, and then into the call. Zero means "nothing there" along this path, so
 * sending to an unknown handle returns 0.
 */
#include "WindowHandle.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <unordered_map>
#include <vector>

namespace win {

namespace {

// Handles and procedure addresses look like the aligned values they stand for, and never 0.
constexpr std::uint32_t kFirstHandle = 0x00010010;
constexpr std::uint32_t kHandleStep = 4;
constexpr LONG kFirstProcedure = 0x00400000;
constexpr LONG kProcedureStep = 16;

struct Window {
    QPointer<QWidget> widget;
    LONG procedure = 0;
};

struct Tables {
    QMutex mutex;
    std::unordered_map<HWND, Window> windows;
    std::unordered_map<const QWidget *, HWND> handles;
    std::vector<WNDPROC> procedures;
    HWND nextHandle = kFirstHandle;
};

Tables &tables() {
    static Tables instance;
    return instance;
}

// The caller must hold the mutex, which is not recursive. Entries are never removed, because the
// index makes the address: the third procedure, index 2, gets 0x00400000 + 2 * 16 = 0x00400020.
LONG addressOfLocked(Tables &t, WNDPROC procedure) {
    for (std::size_t i = 0; i < t.procedures.size(); ++i) {
        if (t.procedures[i] == procedure)
            return kFirstProcedure + static_cast<LONG>(i) * kProcedureStep;
    }
    t.procedures.push_back(procedure);
    return kFirstProcedure + static_cast<LONG>(t.procedures.size() - 1) * kProcedureStep;
}

// Reverses addressOfLocked(): 0x00400020 gives 32 / 16 = index 2, while 0x00400008 is off the step
// and gives nullptr.
WNDPROC procedureAtLocked(const Tables &t, LONG address) {
    if (address < kFirstProcedure || (address - kFirstProcedure) % kProcedureStep != 0)
        return nullptr;
    const auto index = static_cast<std::size_t>((address - kFirstProcedure) / kProcedureStep);
    return index < t.procedures.size() ? t.procedures[index] : nullptr;
}

} // namespace

HWND HandleFromWindow(QWidget *window) {
    if (!window)
        return 0;
    Tables &t = tables();
    QMutexLocker lock(&t.mutex);
    if (auto it = t.handles.find(window); it != t.handles.end())
        return it->second;
    const HWND hWnd = t.nextHandle;
    t.nextHandle += kHandleStep;
    t.windows.emplace(hWnd, Window{window, addressOfLocked(t, &DefWindowProcA)});
    t.handles.emplace(window, hWnd);
    // The captured pointer serves only as a key. Its entry must go with the widget, or a new
    // widget allocated at the same address would get the old handle.
    QObject::connect(window, &QObject::destroyed, [hWnd, window] {
        Tables &tt = tables();
        QMutexLocker innerLock(&tt.mutex);
        tt.windows.erase(hWnd);
        tt.handles.erase(window);
    });
    return hWnd;
}

QWidget *WindowFromHandle(HWND hWnd) {
    Tables &t = tables();
    QMutexLocker lock(&t.mutex);
    const auto it = t.windows.find(hWnd);
    return it == t.windows.end() ? nullptr : it->second.widget.data();
}

LONG AddressOf(WNDPROC procedure) {
    if (!procedure)
        return 0;
    Tables &t = tables();
    QMutexLocker lock(&t.mutex);
    return addressOfLocked(t, procedure);
}

// newLong is stored as given; an address that matches no procedure makes CallWindowProcA() return
// 0.
LONG SetWindowLongA(HWND hWnd, int nIndex, LONG newLong) {
    Tables &t = tables();
    QMutexLocker lock(&t.mutex);
    const auto it = t.windows.find(hWnd);
    if (it == t.windows.end() || nIndex != GWL_WNDPROC)
        return 0;
    const LONG previous = it->second.procedure;
    it->second.procedure = newLong;
    return previous;
}

LONG GetWindowLongA(HWND hWnd, int nIndex) {
    Tables &t = tables();
    QMutexLocker lock(&t.mutex);
    const auto it = t.windows.find(hWnd);
    if (it == t.windows.end() || nIndex != GWL_WNDPROC)
        return 0;
    return it->second.procedure;
}

LONG CallWindowProcA(LONG prevWndFunc, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The lock covers only the lookup, because the procedure may itself call functions here that
    // take the same mutex.
    WNDPROC procedure = nullptr;
    {
        Tables &t = tables();
        QMutexLocker lock(&t.mutex);
        procedure = procedureAtLocked(t, prevWndFunc);
    }
    return procedure ? procedure(hWnd, uMsg, wParam, lParam) : 0;
}

LONG SendMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcA(GetWindowLongA(hWnd, GWL_WNDPROC), hWnd, uMsg, wParam, lParam);
}

LONG DefWindowProcA(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

} // namespace win
