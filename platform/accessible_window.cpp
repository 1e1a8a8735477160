#include "platform/accessible_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {
constexpr const char* kWindowRole = "accessibleWindowRole";

QAccessibleInterface* WindowInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->property(kWindowRole).toBool()) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}
}  // namespace

void ExposeAsWindow(QWidget* window) {
    // Factories installed later are asked first, so this one comes before the toolkit's own.
    static const bool installed = [] {
        QAccessible::installFactory(WindowInterface);
        return true;
    }();
    (void)installed;
    window->setProperty(kWindowRole, true);
    // An interface made before this (a name set earlier announces itself) is made again.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(window))
        if (made->role() != QAccessible::Window)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
