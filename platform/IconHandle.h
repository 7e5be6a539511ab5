#pragma once

#include <cstdint>

class QIcon;

// Icon handles: a host makes one from its icon and frees it when done; others only pass the value on.
namespace win {

using HICON = std::uint32_t;

// A new handle for a copy of icon; 0 for a null icon.
HICON CreateIconHandle(const QIcon &icon);
// The icon behind a live handle, or a null icon.
QIcon IconFromHandle(HICON hIcon);
// Frees the handle; false when it was not a live handle.
bool DestroyIcon(HICON hIcon);

} // namespace win
