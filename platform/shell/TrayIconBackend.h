#pragma once

#include "platform/shell/ShellExport.h"

#include "platform/shell/WindowHandle.h"

#include <QIcon>
#include <QObject>
#include <QString>

// One icon in a notification area, as the desktop at hand shows it. It reports every mouse action on it as
// the mouse message a window would get (WM_MOUSEMOVE .. WM_MBUTTONDBLCLK).
class QUILLETSHELL_TESTS_EXPORT TrayIconBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &tip) = 0;
    // Leaves the notification area at once; the object itself goes later.
    virtual void retire() = 0;

signals:
    void mouseMessage(win::UINT message);
};
