#pragma once

#include "program/Dialogs.h"

#include <QStringList>
#include <functional>

// Answers the program's prompts without a person: records every message box, and gives the queued answers to
// input boxes in order (the empty text, i.e. Cancel, once they run out).
class TestDialogs : public Dialogs {
public:
    struct Message {
        QString title;
        QString text;
    };

    void erreur(const QString &title, const QString &text) override {
        messages.append({title, text});
        if (onMessage)
            onMessage();
    }
    QString saisie(const QString &prompt, const QString &title, const QString &defaultText) override {
        prompts.append({title, prompt + u'|' + defaultText});
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }

    QList<Message> messages;
    QList<Message> prompts; // text holds "prompt|default"
    QStringList answers;
    std::function<void()> onMessage;
};
