#pragma once

#include "platform/shell/ShellExport.h"

#include <cstdint>

class QIcon;

// Icon handles: a host makes one from its icon and frees it when done; others only pass the value on.
namespace win {

using HICON = std::uint32_t;

// A new handle for a copy of icon; 0 for a null icon.
QUILLETSHELL_EXPORT HICON CreateIconHandle(const QIcon &icon);
// The icon behind a live handle, or a null icon.
QUILLETSHELL_TESTS_EXPORT QIcon IconFromHandle(HICON hIcon);
// Frees the handle; false when it was not a live handle.
QUILLETSHELL_EXPORT bool DestroyIcon(HICON hIcon);

} // namespace win
