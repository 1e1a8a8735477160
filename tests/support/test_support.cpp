/*
 * Drives windows as a user would and measures what they paint. ConnectedMainWindow goes through
 * the real connect dialog and hands the caller a window it must delete.
 */
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>

#include "link/connect_dialog.h"
#include "scope/trace_state.h"
#include "shell/main_window.h"

MDIForm1* ConnectedMainWindow(TestDrive& fixture) {
    auto* window = new MDIForm1();
    window->show();
    ShowConnectDialog();
    ConnectDialog()->openPort->click();
    // The requests made while connecting are dropped, so a test counts from zero.
    fixture.ClearLog();
    return window;
}

void CloseByUser(QWidget* form) {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        frame->close();
    else
        form->close();
}

int PixelsOf(const QImage& image, QRgb colour) {
    int n = 0;
    // The mask removes the alpha byte from both sides, so 0xFF112233 matches 0x112233.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               QPointF pos) {
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void SetExamplePositionSpans(WindowTrace& trace) {
    // Each half span is the peak plus a tenth, and the full span is twice that: 50 gives 55 and
    // 110, 1200 gives 1320 and 2640.
    trace.HalfSpan[SpanPosition][SpanError] = 55;
    trace.FullSpan[SpanPosition][SpanError] = 110;
    trace.HalfSpan[SpanVelocity][SpanMeasured] = 1320;
    trace.FullSpan[SpanVelocity][SpanMeasured] = 2640;
    trace.HalfSpan[SpanCurrent][SpanMeasured] = 990;
    trace.FullSpan[SpanCurrent][SpanMeasured] = 1980;
}
