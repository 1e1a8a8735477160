#pragma once
// Tool windows live in child window frames of the main window's client area.
class QWidget;

// An open tool window asked for again: its child window is shown and made the active one.
void BringChildWindowToFront(QWidget* form);
