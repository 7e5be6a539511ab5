#pragma once

#include "platform/shell/TrayIconBackend.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QList>

// One image of an item's icon: ARGB32 pixels in network byte order.
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierPixmaps pixmaps;
    QString title;
    QString description;
};

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierToolTip &tip);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierToolTip &tip);

Q_DECLARE_METATYPE(StatusNotifierPixmap)
Q_DECLARE_METATYPE(StatusNotifierToolTip)

// An icon of our own on the session bus (org.kde.StatusNotifierItem), registered with the watcher. The host
// only calls Activate, SecondaryActivate and ContextMenu; each becomes a press then a release of the left,
// middle or right button, or a double click then a release when it comes again within the double-click
// interval.
class StatusNotifierItem : public TrayIconBackend {
    Q_OBJECT
public:
    static inline const QString kObjectPath = QStringLiteral("/StatusNotifierItem");

    explicit StatusNotifierItem(QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    void setIcon(const QIcon &icon) override;
    void setToolTip(const QString &tip) override;
    void retire() override;

    StatusNotifierPixmaps pixmaps() const { return m_pixmaps; }
    QString toolTip() const { return m_tip; }

    // What the host's calls mean: a click of a button (0 left, 1 right, 2 middle).
    void click(int button);

public slots:
    void registerWithWatcher();

signals:
    void newIcon();
    void newToolTip();

private:
    QString m_service;
    QDBusConnection m_bus;
    QString m_tip;
    StatusNotifierPixmaps m_pixmaps;
    QElapsedTimer m_lastClick;
    int m_lastButton = -1;
};
