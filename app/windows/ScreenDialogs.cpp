/*
 * Shows the program's messages and questions as modal Qt boxes that block until answered.
 */
#include "ScreenDialogs.h"

#include <QInputDialog>
#include <QMessageBox>

void ScreenDialogs::erreur(const QString &title, const QString &text) {
    QMessageBox::critical(m_parent, title, text, QMessageBox::Ok);
}

QString ScreenDialogs::saisie(const QString &prompt, const QString &title, const QString &defaultText) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, defaultText, &ok);
    // Cancel gives a null string, whatever had been typed or proposed.
    return ok ? answer : QString();
}
