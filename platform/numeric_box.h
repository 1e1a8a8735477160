#pragma once
// The numeric entry boxes of the tuning windows. What is typed goes through the window's key
// filter; the editing shortcuts (select all, copy, cut, paste, undo) work as in any box; a paste or
// a drop goes in whole or not at all, so that it never changes the number it carries ("-5" never
// becomes 5, "2e3" never 23).
#include <QClipboard>
#include <QLineEdit>
#include <optional>

class QKeyEvent;

// The key filter of the numeric entry boxes: of the typing keys only backspace, the point and
// the digits pass; keys that type nothing (arrows, Delete) are left alone.
// Enter and Return are not filtered here; the boxes commit on them.
bool NumericKeyPasses(const QKeyEvent* event);

// Text pasted or dropped into a numeric box with its surrounding blanks and line ends removed;
// nullopt when what is left holds a character the key filter would not let be typed.
std::optional<QString> AcceptedNumericText(const QString& text);

// A key that edits rather than types (Ctrl+A, Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z and the platform's
// other editing and moving shortcuts). It goes to the box without passing the key filter, which
// is about typed characters. Backspace, Enter and Tab are not among them.
bool IsEditingShortcut(const QKeyEvent* event);

class NumericBox : public QLineEdit {
  public:
    explicit NumericBox(QWidget* parent = nullptr);

    // The paste of the box's shortcut and context menu: the clipboard's text if it is accepted.
    // It only inserts: nothing is committed.
    void PasteChecked(QClipboard::Mode mode = QClipboard::Clipboard);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
