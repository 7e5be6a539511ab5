/*
 * Each call from the host becomes a click code on the item, 0 for Activate, 1 for ContextMenu and
 * 2 for SecondaryActivate; the coordinates are dropped and scrolling does nothing.
 */
#include "StatusNotifierItemAdaptor.h"

#include <QCoreApplication>

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem *item)
    : QDBusAbstractAdaptor(item), m_item(item) {}

QString StatusNotifierItemAdaptor::id() const {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("quillet") : name;
}

StatusNotifierToolTip StatusNotifierItemAdaptor::toolTip() const {
    // The text travels as the title; icon name, pixmaps and description stay empty.
    return StatusNotifierToolTip{QString(), {}, m_item->toolTip(), QString()};
}

void StatusNotifierItemAdaptor::Activate(int, int) {
    m_item->click(0);
}

void StatusNotifierItemAdaptor::SecondaryActivate(int, int) {
    m_item->click(2);
}

void StatusNotifierItemAdaptor::ContextMenu(int, int) {
    m_item->click(1);
}

void StatusNotifierItemAdaptor::Scroll(int, const QString &) {}
