/*
 * Wraps forms in fixed-size frames inside one shared MDI area, kept here with a fallback icon.
 * Adding a form embeds it, settles its size, then locks the frame around it; opening also moves it
 * to the top left and shows both. Moving and raising find the frame again through the form's
 * parent.
 */
#include "platform/child_window.h"

#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "platform/geometry.h"

namespace {
QPointer<QMdiArea> childArea;
QIcon childIcon;
}  // namespace

void SetChildWindowArea(QMdiArea* area, const QIcon& icon) {
    childArea = area;
    childIcon = icon;
}

QMdiSubWindow* AddChildWindow(QWidget* form, Qt::WindowFlags flags, QSizeF outerTwips) {
    if (!childArea) return nullptr;
    // Read before embedding, since the frame may resize the form once it holds it.
    const QSize size = form->size();
    QMdiSubWindow* frame = childArea->addSubWindow(form, flags);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setOption(QMdiSubWindow::RubberBandResize, false);
    frame->setWindowIcon(form->windowIcon().isNull() ? childIcon : form->windowIcon());
    form->setFixedSize(size);
    frame->adjustSize();
    // A default QSizeF is invalid and skips this. At 96 DPI, 4800 by 3600 twips make 320 by 240
    // pixels; a decoration of 8 by 30 leaves the form 312 by 210.
    if (outerTwips.isValid()) {
        // The frame and title take what the style gives them; the form fills the rest.
        const QSize decoration = frame->sizeHint() - form->size();
        form->setFixedSize(
            QSize(TwipsToPixels(outerTwips.width()), TwipsToPixels(outerTwips.height())) -
            decoration);
        frame->adjustSize();
    }
    frame->setFixedSize(frame->sizeHint());
    // The child window's frame goes with its form.
    // (As a plain QObject: the frame may itself be mid-destruction when its form goes.)
    QObject::connect(form, &QObject::destroyed, frame, [f = QPointer<QObject>(frame)] {
        if (f) f->deleteLater();
    });
    return frame;
}

void MoveChildWindow(QWidget* form, double leftTwips, double topTwips) {
    // Without a parent the form is a window of its own and moves itself.
    QWidget* frame = form->parentWidget() ? form->parentWidget() : form;
    frame->move(TwipsToPixels(leftTwips), TwipsToPixels(topTwips));
}

QMdiSubWindow* OpenToolWindow(QWidget* form) {
    QMdiSubWindow* frame = AddChildWindow(form, kFixedDialogFlags);
    MoveChildWindow(form, 0, 0);
    if (frame) frame->show();
    form->show();
    return frame;
}

void BringChildWindowToFront(QWidget* form) {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget())) {
        frame->show();
        if (QMdiArea* area = frame->mdiArea()) area->setActiveSubWindow(frame);
    }
    form->show();
}
