/*
 * Defines the log categories, each silent below warning level until the logging rules ask for
 * more.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcSync, "quillet.sync", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNet, "quillet.net", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCatalogue, "quillet.catalogue", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "quillet.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWindow, "quillet.window", QtWarningMsg)
