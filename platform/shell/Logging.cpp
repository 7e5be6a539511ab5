/*
 * Defines lcTray, with debug and info messages off by default.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcTray, "quillet.tray", QtWarningMsg)
