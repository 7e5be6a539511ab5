#pragma once

#include "platform/shell/TrayArea.h"
#include "platform/shell/TrayIconBackend.h"

#include <QIcon>
#include <QList>
#include <QPointer>

// An icon in a notification area made up by a test: it keeps what it is given, and the test plays the mouse
// on it by emitting mouseMessage.
class FakeTrayIcon : public TrayIconBackend {
public:
    using TrayIconBackend::TrayIconBackend;
    void setIcon(const QIcon &value) override { icon = value; }
    void setToolTip(const QString &value) override { tip = value; }
    void retire() override { retired = true; }

    QIcon icon;
    QString tip;
    bool retired = false;
};

// A notification area made up by a test, there or not as the test says. TrayService::replaceAreas puts it
// in place of the desktop's.
class FakeTrayArea : public TrayArea {
public:
    explicit FakeTrayArea(bool present) : m_present(present) {}
    bool available() const override { return m_present; }
    TrayIconBackend *createIcon(QObject *parent) override {
        auto *icon = new FakeTrayIcon(parent);
        icons.append(icon);
        return icon;
    }
    void setPresent(bool present) {
        m_present = present;
        emit availabilityChanged(present);
    }
    // The icon it shows now, or nullptr.
    FakeTrayIcon *shown() const {
        for (const QPointer<FakeTrayIcon> &icon : icons) {
            if (icon && !icon->retired)
                return icon;
        }
        return nullptr;
    }

    QList<QPointer<FakeTrayIcon>> icons; // every icon it made
private:
    bool m_present;
};
