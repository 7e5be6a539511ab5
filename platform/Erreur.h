#pragma once

#include <QString>

// An error raised by a platform call or by the program's own code, with its description in French.
// It passes up to the caller unless a handler catches it, as the synchronisation run does.
struct Erreur {
    QString description;
};
