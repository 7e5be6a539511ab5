#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// An error raised by a platform call or by the program's own code, with its description in French. It passes
// up to the caller unless a handler catches it, as the synchronisation run does.
class Error : public std::exception {
public:
    explicit Error(const QString &text) : description(text), m_what(text.toUtf8()) {}
    const char *what() const noexcept override { return m_what.constData(); }

    QString description;

private:
    QByteArray m_what;
};
