#pragma once

#include <QWidget>
#include <array>

class QLabel;

// The three-panel status bar docked along the bottom of the main window; panels are numbered from 1.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    // widths: the three panel widths in pixels.
    StatusBar(const std::array<int, 3> &widths, QWidget *parent);
    void setTextePanneau(int panel, const QString &text);
    QString textePanneau(int panel) const;
    QWidget *panneau(int panel) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placerPanneaux();

    std::array<int, 3> m_largeurs;
    std::array<QLabel *, 3> m_panels;
};
