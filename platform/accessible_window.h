#pragma once
// A window of the tool's own beside the main window (not one of its child windows) is announced
// by screen readers as a window when it opens, as the tool windows are: a plain widget would be
// exposed as a filler inside some other window.
class QWidget;

void ExposeAsWindow(QWidget* window);
