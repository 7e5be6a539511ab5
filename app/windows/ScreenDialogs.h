#pragma once

#include "program/Dialogs.h"

class QWidget;

// The real prompts: QMessageBox and QInputDialog over the given parent window.
class ScreenDialogs : public Dialogs {
public:
    explicit ScreenDialogs(QWidget *parent) : m_parent(parent) {}
    void erreur(const QString &title, const QString &text) override;
    QString saisie(const QString &prompt, const QString &title, const QString &defaultText) override;

private:
    QWidget *m_parent;
};
