/*
 * Restarts one elapsed timer at every tick and keeps the largest reading; the destructor takes a
 * last one, so a hold still running at that moment counts too.
 */
#include "StallMeter.h"

#include <cstdio>

StallMeter::StallMeter() : m_actif(qEnvironmentVariable("QUILLET_STALL_REPORT") == u"1") {
    if (!m_actif)
        return;
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tic(); });
    m_depuis.start();
    m_timer.start();
}

StallMeter::~StallMeter() {
    if (!m_actif)
        return;
    tic();
    std::fprintf(stderr, "Plus long écart entre deux tics de 10 ms de la boucle d'événements : %lld ms\n",
                 static_cast<long long>(m_plusLong));
    std::fflush(stderr);
}

void StallMeter::tic() {
    m_plusLong = qMax(m_plusLong, m_depuis.restart());
}
