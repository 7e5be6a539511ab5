#pragma once

#include "program/ProgramFolder.h"
#include "support/TestDialogs.h"
#include "windows/frmMain.h"

#include <QTemporaryDir>
#include <memory>

// The main window over a folder of its own, its message boxes recorded, and the times it asked to end
// counted.
struct MainWindowFixture {
    QTemporaryDir dir;
    std::unique_ptr<frmMain> window;
    TestDialogs *dialogues = nullptr;
    int ended = 0;

    MainWindowFixture() {
        window = std::make_unique<frmMain>(ProgramFolder(dir.path()));
        auto owned = std::make_unique<TestDialogs>();
        dialogues = owned.get();
        window->setDialogues(std::move(owned));
        window->setTerminer([this] { ++ended; });
    }
};
