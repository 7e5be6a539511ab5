#include "StatusBar.h"

#include <QHBoxLayout>
#include <QLabel>

StatusBar::StatusBar(const std::array<int, 3> &widths, QWidget *parent) : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_panels[i]->setFixedWidth(widths[i]);
        m_panels[i]->setTextFormat(Qt::PlainText);
        layout->addWidget(m_panels[i]);
    }
    layout->addStretch();
}

void StatusBar::setTextePanneau(int panel, const QString &text) {
    m_panels.at(panel - 1)->setText(text);
}

QString StatusBar::textePanneau(int panel) const {
    return m_panels.at(panel - 1)->text();
}
