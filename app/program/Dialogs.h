#pragma once

#include <QString>

// The title of every message box that stops a command.
inline const QString kTitreErreur = QStringLiteral("ERREUR");

// The prompts and message boxes of the program, behind a seam that tests answer without a person.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A message box with the critical icon and a single OK button.
    virtual void erreur(const QString &title, const QString &text) = 0;
    // An input box; returns the empty text on Cancel.
    virtual QString saisie(const QString &prompt, const QString &title, const QString &defaultText) = 0;
};
