#pragma once

#include <QElapsedTimer>
#include <QTimer>

// Measures how long the event loop is held: a 10 ms timer notes the longest gap between two of its ticks, and
// the gap is printed on the error output when the meter is destroyed. Only when QUILLET_STALL_REPORT is 1;
// otherwise it does nothing.
class StallMeter {
public:
    StallMeter();
    ~StallMeter();
    StallMeter(const StallMeter &) = delete;
    StallMeter &operator=(const StallMeter &) = delete;

private:
    void tic();

    QTimer m_timer;
    QElapsedTimer m_depuis;
    qint64 m_plusLong = 0;
    bool m_actif = false;
};
