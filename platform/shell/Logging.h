#pragma once

#include "platform/shell/ShellExport.h"

#include <QLoggingCategory>

// quillet.tray: the notification area and the tray control, whether they can be used and why not. Only
// warnings show unless QT_LOGGING_RULES asks for more.
QUILLETSHELL_EXPORT const QLoggingCategory &lcTray();
