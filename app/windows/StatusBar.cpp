#include "StatusBar.h"

#include <QLabel>
#include <algorithm>
#include <numeric>

StatusBar::StatusBar(const std::array<int, 3> &widths, QWidget *parent)
    : QWidget(parent), m_largeurs(widths) {
    for (QLabel *&panel : m_panels) {
        panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
    }
    placerPanneaux();
}

void StatusBar::setTextePanneau(int panel, const QString &text) {
    m_panels.at(panel - 1)->setText(text);
}

QString StatusBar::textePanneau(int panel) const {
    return m_panels.at(panel - 1)->text();
}

QWidget *StatusBar::panneau(int panel) const {
    return m_panels.at(panel - 1);
}

void StatusBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placerPanneaux();
}

void StatusBar::placerPanneaux() {
    // Side by side from the left at their own widths, the rest of the bar blank. A bar narrower than the
    // three takes the missing width from the first panel, the message, then from the next, so none runs off
    // the edge.
    int manque = std::max(0, std::accumulate(m_largeurs.begin(), m_largeurs.end(), 0) - width());
    int x = 0;
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        const int retrait = std::min(manque, m_largeurs[i]);
        manque -= retrait;
        const int largeur = m_largeurs[i] - retrait;
        m_panels[i]->setGeometry(x, 0, largeur, height());
        x += largeur;
    }
}
