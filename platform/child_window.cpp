#include "platform/child_window.h"

#include <QMdiArea>
#include <QMdiSubWindow>

void BringChildWindowToFront(QWidget* form) {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget())) {
        frame->show();
        if (QMdiArea* area = frame->mdiArea()) area->setActiveSubWindow(frame);
    }
    form->show();
}
