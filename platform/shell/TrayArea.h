#pragma once

#include "platform/shell/ShellExport.h"

#include <QObject>

class TrayIconBackend;

// A notification area: whether it can show icons now, and the icons it makes.
class QUILLETSHELL_TESTS_EXPORT TrayArea : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool available() const = 0;
    virtual TrayIconBackend *createIcon(QObject *parent) = 0;

signals:
    void availabilityChanged(bool available);
};
