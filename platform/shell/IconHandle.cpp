/*
 * Maps numeric handles to QIcon copies in one process-wide table, with a mutex held around each
 * lookup or change.
 */
#include "IconHandle.h"

#include <QIcon>
#include <QMutex>
#include <unordered_map>

namespace win {

namespace {

constexpr HICON kFirstIcon = 0x00020020;
constexpr HICON kIconStep = 4;

struct Icons {
    QMutex mutex;
    std::unordered_map<HICON, QIcon> icons;
    HICON next = kFirstIcon;
};

Icons &icons() {
    static Icons instance;
    return instance;
}

} // namespace

HICON CreateIconHandle(const QIcon &icon) {
    if (icon.isNull())
        return 0;
    Icons &i = icons();
    QMutexLocker lock(&i.mutex);
    // Handles run 0x00020020, 0x00020024 and so on; destroying one does not put its number back in
    // use for the next icon.
    const HICON handle = i.next;
    i.next += kIconStep;
    i.icons.emplace(handle, icon);
    return handle;
}

QIcon IconFromHandle(HICON hIcon) {
    Icons &i = icons();
    QMutexLocker lock(&i.mutex);
    const auto it = i.icons.find(hIcon);
    // The copy is made under the lock and outlives a later DestroyIcon.
    return it == i.icons.end() ? QIcon() : it->second;
}

bool DestroyIcon(HICON hIcon) {
    Icons &i = icons();
    QMutexLocker lock(&i.mutex);
    return i.icons.erase(hIcon) > 0;
}

} // namespace win
