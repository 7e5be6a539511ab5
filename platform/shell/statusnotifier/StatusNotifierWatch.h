#pragma once

#include "platform/shell/TrayArea.h"

#include <QDBusConnection>

// The StatusNotifierItem notification area on the session bus: available while the watcher
// (org.kde.StatusNotifierWatcher) runs and says a host is registered.
class StatusNotifierWatch : public TrayArea {
    Q_OBJECT
public:
    static inline const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

    explicit StatusNotifierWatch(QObject *parent = nullptr);

    bool available() const override { return m_available; }
    TrayIconBackend *createIcon(QObject *parent) override;

signals:
    // The watcher started again: items register with it afresh.
    void watcherStarted();

private slots:
    void hostRegistered();
    void hostUnregistered();

private:
    void query();
    void setAvailable(bool available);

    QDBusConnection m_bus;
    bool m_available = false;
};
