#pragma once
// Tool windows live in child window frames of the main window's client area.
#include <QSizeF>
#include <Qt>

class QIcon;
class QMdiArea;
class QMdiSubWindow;
class QWidget;

// A child window with a fixed border: title and close button, no minimise or maximise box.
inline constexpr Qt::WindowFlags kFixedDialogFlags =
    Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint;

// Where child windows go and the icon a form without its own gets; the main window sets both at
// its start. Without an area (or once it is gone) no child window is added.
void SetChildWindowArea(QMdiArea* area, const QIcon& icon);

// Shows `form` as a fixed-size child window of the main window. `flags` are the child window's
// title bar hints. With `outerTwips` the window measures that much frame and title included, and
// the form gets what is left inside; without it the form's own size is kept. Returns the child
// window frame, or null when there is no main window.
QMdiSubWindow* AddChildWindow(QWidget* form, Qt::WindowFlags flags, QSizeF outerTwips = {});
// Moves a child window to a position in 1/1440 inch within the main window's client area.
void MoveChildWindow(QWidget* form, double leftTwips, double topTwips);

// An open tool window asked for again: its child window is shown and made the active one.
void BringChildWindowToFront(QWidget* form);

// A tool window opened: a fixed child window at the client area's top left, its frame and the
// form shown. Returns the frame, or null when there is no main window (the form then shows as a
// window of its own).
QMdiSubWindow* OpenToolWindow(QWidget* form);
