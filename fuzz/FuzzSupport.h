#pragma once

#include "program/RunHost.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets: the one application object Qt needs, a check that stops the fuzzer on a broken
// property, and a run host that shows nothing and never waits.
namespace fuzz {

inline void application() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

#define FUZZ_CHECK(condition, ...)                                                                           \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);         \
            qWarning() << __VA_ARGS__;                                                                       \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

// Reads the input from the front: small numbers and pieces of it, then the rest.
class Input {
public:
    Input(const uint8_t *data, size_t size) : m_data(reinterpret_cast<const char *>(data)), m_size(size) {}

    uint8_t octet() {
        if (m_pos >= m_size)
            return 0;
        return uint8_t(m_data[m_pos++]);
    }
    QByteArray bytes(size_t count) {
        count = std::min(count, m_size - m_pos);
        QByteArray piece(m_data + m_pos, qsizetype(count));
        m_pos += count;
        return piece;
    }
    QByteArray rest() { return bytes(m_size - m_pos); }
    size_t remaining() const { return m_size - m_pos; }

private:
    const char *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class QuietRunHost : public RunHost {
public:
    void setPanneau(int, const QString &) override {}
    QString texteLimite() const override { return QStringLiteral("10"); }
    int nombreEntrees() const override { return 1; }
    void erreur(const QString &, const QString &) override {}
    void activerTimer1() override {}
    void desactiverTimer1() override {}
    bool timer1Actif() const override { return false; }
    bool bQuit() const override { return false; }
    void setBQuit(bool) override {}
    void traiterEvenements() override {}
    void attendreEvenement() override {}
};

} // namespace fuzz
