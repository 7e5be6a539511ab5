#include "XembedTrayIcon.h"

#include "platform/shell/xembed/XembedTrayManager.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace {

constexpr int kInitialSize = 22;

// The mouse message of a button's press, release or double click; 0 for other buttons.
win::UINT mouseMessage(Qt::MouseButton button, win::UINT left, win::UINT right, win::UINT middle) {
    switch (button) {
    case Qt::LeftButton:
        return left;
    case Qt::RightButton:
        return right;
    case Qt::MiddleButton:
        return middle;
    default:
        return 0;
    }
}

} // namespace

// The docked window: paints the icon at the size the tray gives and reports every press, release and
// double click, and the mouse moving over it.
class XembedIconWidget : public QWidget {
public:
    explicit XembedIconWidget(XembedTrayIcon *owner)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint), m_owner(owner) {
        setAttribute(Qt::WA_AlwaysShowToolTips);
        // Moves without a button held are reported too.
        setMouseTracking(true);
        setAutoFillBackground(true);
        // The tray sizes its socket from the window's size hints.
        setMinimumSize(kInitialSize, kInitialSize);
        resize(kInitialSize, kInitialSize);
    }
    QIcon icon;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const int side = qMin(width(), height());
        const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
        icon.paint(&painter, target);
    }
    void mousePressEvent(QMouseEvent *event) override {
        report(mouseMessage(event->button(), win::WM_LBUTTONDOWN, win::WM_RBUTTONDOWN, win::WM_MBUTTONDOWN));
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        report(mouseMessage(event->button(), win::WM_LBUTTONUP, win::WM_RBUTTONUP, win::WM_MBUTTONUP));
    }
    void mouseMoveEvent(QMouseEvent *) override { report(win::WM_MOUSEMOVE); }
    // The base class would report the second press once more.
    void mouseDoubleClickEvent(QMouseEvent *event) override {
        report(mouseMessage(event->button(), win::WM_LBUTTONDBLCLK, win::WM_RBUTTONDBLCLK,
                            win::WM_MBUTTONDBLCLK));
    }

private:
    void report(win::UINT message) {
        if (message != 0)
            emit m_owner->mouseMessage(message);
    }
    XembedTrayIcon *m_owner;
};

XembedTrayIcon::XembedTrayIcon(XembedTrayManager *manager, QObject *parent)
    : TrayIconBackend(parent), m_manager(manager), m_widget(std::make_unique<XembedIconWidget>(this)) {
    m_widget->winId();
    m_manager->setXembedInfo(window());
}

XembedTrayIcon::~XembedTrayIcon() = default;

void XembedTrayIcon::setIcon(const QIcon &icon) {
    m_widget->icon = icon;
    m_widget->update();
}

void XembedTrayIcon::setToolTip(const QString &tip) {
    m_widget->setToolTip(tip);
    m_widget->setWindowTitle(tip);
}

std::uint32_t XembedTrayIcon::window() const {
    return static_cast<std::uint32_t>(m_widget->winId());
}

void XembedTrayIcon::retire() {
    m_retired = true;
    m_widget->hide();
}

void XembedTrayIcon::trayChanged() {
    m_widget->hide();
    if (m_retired)
        return;
    m_manager->requestDock(window());
}

void XembedTrayIcon::reparented(bool embedded) {
    // Shown before the tray takes it, the window would be given a width of one pixel.
    if (embedded && !m_retired)
        m_widget->show();
    else
        m_widget->hide();
}
