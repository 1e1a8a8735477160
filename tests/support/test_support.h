#pragma once
// Tests of windows: the main window, user closes, pixels and mouse events, on top of what every
// test starts from (tests/support/test_drive.h).
#include <QEvent>
#include <QImage>
#include <QPointF>

#include "tests/support/test_drive.h"

struct WindowTrace;

class MDIForm1;
class QWidget;

// A main window with the drive connected through the connect dialog (tests of windows).
MDIForm1* ConnectedMainWindow(TestDrive& fixture);

// The user's close: the child window's close button, or the form's own close without a frame.
void CloseByUser(QWidget* form);

// Pixels of `image` in `colour` (0xRRGGBB; an alpha part is not compared).
int PixelsOf(const QImage& image, QRgb colour);
// A mouse event at `pos` (pixels of the widget) sent straight to the widget.
void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               QPointF pos);

// The position loop plot's example spans: following error peaks of +30 and -50 pulses, velocity
// +-1200 r/min, current +-900 mA, in the spans of a window's trace.
void SetExamplePositionSpans(WindowTrace& trace);
