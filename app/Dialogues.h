#pragma once

#include <QString>

class QWidget;

// The prompts and message boxes of the program, behind a seam that tests answer without a person.
class Dialogues {
public:
    virtual ~Dialogues() = default;
    // A message box with the critical icon and a single OK button.
    virtual void erreur(const QString &title, const QString &text) = 0;
    // An input box; returns the empty text on Cancel.
    virtual QString saisie(const QString &prompt, const QString &title, const QString &defaultText) = 0;
};

// The real prompts: QMessageBox and QInputDialog over the given parent window.
class DialoguesEcran : public Dialogues {
public:
    explicit DialoguesEcran(QWidget *parent) : m_parent(parent) {}
    void erreur(const QString &title, const QString &text) override;
    QString saisie(const QString &prompt, const QString &title, const QString &defaultText) override;

private:
    QWidget *m_parent;
};
