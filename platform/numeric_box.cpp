/*
 * Guards a numeric line edit against text that arrives in one piece. Paste keys, the menu's Paste
 * and the middle button all end in PasteChecked, while drags and drops are tested in their own
 * handlers; both ways rely on AcceptedNumericText and hand on its trimmed result. The box's
 * handlers do not apply NumericKeyPasses to typed keys: the code that filters them has to call it,
 * after asking IsEditingShortcut which keys to leave alone.
 */
#include "platform/numeric_box.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

bool NumericKeyPasses(const QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace) return true;
    const QString text = event->text();
    // Keys that type nothing (arrows, Home, Delete) move and edit as usual.
    if (text.isEmpty() || (text.size() == 1 && text.at(0).unicode() == 127)) return true;
    if (text.size() != 1) return false;
    const QChar c = text.at(0);
    return c == '.' || (c >= '0' && c <= '9');
}

// " 12.5\n" gives "12.5" and "-5" gives nullopt. Blank text gives an empty string, not nullopt, so
// callers that insert must test for that too.
std::optional<QString> AcceptedNumericText(const QString& text) {
    const QString trimmed = text.trimmed();
    for (const QChar c : trimmed)
        if (c != '.' && (c < '0' || c > '9')) return std::nullopt;
    return trimmed;
}

bool IsEditingShortcut(const QKeyEvent* event) {
    // What a line edit does with a key of its own: selecting, moving, deleting, the clipboard and
    // undo. Backspace stays with the filter, which lets it through as a typed key.
    static const QKeySequence::StandardKey kEditing[] = {
        QKeySequence::SelectAll,
        QKeySequence::Deselect,
        QKeySequence::Copy,
        QKeySequence::Cut,
        QKeySequence::Paste,
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::Delete,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteEndOfLine,
        QKeySequence::DeleteCompleteLine,
        QKeySequence::MoveToNextChar,
        QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToStartOfLine,
        QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfBlock,
        QKeySequence::MoveToEndOfBlock,
        QKeySequence::SelectNextChar,
        QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfBlock,
        QKeySequence::SelectEndOfBlock,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
    };
    // Comes before the table because Backspace with a modifier can match an entry there, as
    // Ctrl+Backspace does DeleteStartOfWord on some platforms.
    if (event->key() == Qt::Key_Backspace) return false;
    for (QKeySequence::StandardKey key : kEditing)
        if (event->matches(key)) return true;
    return false;
}

NumericBox::NumericBox(QWidget* parent) : QLineEdit(parent) {}

void NumericBox::PasteChecked(QClipboard::Mode mode) {
    // insert() is a program's edit and works on a read-only box too, so the check has to be made
    // here.
    if (isReadOnly()) return;
    const auto text = AcceptedNumericText(QGuiApplication::clipboard()->text(mode));
    // Inserting an empty text would still delete the selection; a blank clipboard therefore leaves
    // the box as it is.
    if (text && !text->isEmpty()) insert(*text);
}

// Paste is caught before the line edit sees it, since its own paste would insert the text
// unchecked.
void NumericBox::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        // On X11 Ctrl+Shift+Insert pastes the selection, as the line edit itself would.
        const bool selection = QGuiApplication::clipboard()->supportsSelection() &&
                               event->key() == Qt::Key_Insert &&
                               event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
        PasteChecked(selection ? QClipboard::Selection : QClipboard::Clipboard);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void NumericBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    if (!menu) return;
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu's Paste is known by its caption, which the line edit translates as it does here.
    const QString paste = QLineEdit::tr("&Paste");
    for (QAction* action : menu->actions()) {
        // The caption may carry its shortcut after a tab: "&Paste\tCtrl+V" is compared as
        // "&Paste".
        if (action->text().section('\t', 0, 0) != paste) continue;
        // Drops the line edit's own paste from the action; otherwise one click would insert the
        // raw text as well as the checked one.
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this] { PasteChecked(); });
    }
    menu->popup(event->globalPos());
}

void NumericBox::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the selection where the system keeps one.
    if (event->button() == Qt::MiddleButton && !isReadOnly() &&
        QGuiApplication::clipboard()->supportsSelection()) {
        // Without this the insert would replace the selected text instead of adding at the cursor.
        deselect();
        PasteChecked(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void NumericBox::dragEnterEvent(QDragEnterEvent* event) {
    // Blank text passes here, as it is not nullopt; dropEvent is what turns it away. A drag
    // without text is left to the line edit.
    if (event->mimeData()->hasText() && !AcceptedNumericText(event->mimeData()->text())) {
        event->ignore();
        return;
    }
    QLineEdit::dragEnterEvent(event);
}

// Repeats the test on moves, because the line edit's handler would otherwise judge the drag by its
// own rules.
void NumericBox::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText() && !AcceptedNumericText(event->mimeData()->text())) {
        event->ignore();
        return;
    }
    QLineEdit::dragMoveEvent(event);
}

void NumericBox::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasText()) {
        QLineEdit::dropEvent(event);
        return;
    }
    const auto text = AcceptedNumericText(event->mimeData()->text());
    if (!text || text->isEmpty()) {
        // The line edit gets no drop to end the drag with, so a leave event lets it clear its drag
        // state.
        QDragLeaveEvent leave;
        QLineEdit::dragLeaveEvent(&leave);
        event->ignore();
        return;
    }
    // The event's data cannot be changed, so a second event carries the trimmed text. Both live on
    // the stack, which is enough because the handler is called directly.
    QMimeData trimmed;
    trimmed.setText(*text);
    QDropEvent drop(event->position(), event->possibleActions(), &trimmed, event->buttons(),
                    event->modifiers(), event->type());
    drop.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&drop);
    // The drag's source learns the outcome from the original event, and after a move it may remove
    // its own text, so action and acceptance are copied back.
    event->setDropAction(drop.dropAction());
    event->setAccepted(drop.isAccepted());
}
