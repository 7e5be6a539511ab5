#pragma once

#include <QByteArray>
#include <QString>
#include <cerrno>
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

// A write the disk refused for lack of space (ENOSPC, or EDQUOT for a user's quota): what could not be
// written, and how many bytes it needed when known (-1 otherwise), so that the run can say how much room it
// lacked.
class DiskFullError : public Error {
public:
    DiskFullError(const QString &path, qint64 bytesNeeded)
        : Error(QStringLiteral("Disque plein : « %1 » n'a pas pu être écrit.").arg(path)), path(path),
          bytesNeeded(bytesNeeded) {}

    QString path;
    qint64 bytesNeeded;
};

// Whether an errno value says that the disk, or the user's quota on it, is full.
inline bool isDiskFull(int error) {
    return error == ENOSPC || error == EDQUOT;
}
