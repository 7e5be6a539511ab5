#pragma once

#include <QLoggingCategory>

// The program's log categories, one per area. Only warnings show unless QT_LOGGING_RULES asks for more
// ("quillet.*.info=true"): every failure the program survives on purpose leaves a warning, every decision
// made by design (a 304, an enclosure over the limit) an info line.
Q_DECLARE_LOGGING_CATEGORY(lcSync) // quillet.sync: the run, its feeds, pages and enclosures
Q_DECLARE_LOGGING_CATEGORY(lcNet)  // quillet.net: transfers that failed
Q_DECLARE_LOGGING_CATEGORY(
    lcCatalogue)                       // quillet.catalogue: rss.mdb, the validators, removing a feed's folder
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // quillet.settings: param.ini
Q_DECLARE_LOGGING_CATEGORY(lcWindow)   // quillet.window: the main window and its dialogs
