#pragma once
// Message boxes, file dialogs and the help file: the tool's only modal interactions. Tests record
// them and answer them through MessageRecorder instead of a user.
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

// The title of the program's own message boxes and of its main window.
inline constexpr const char* kProductTitle = "Vantorix Servolyn";

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNo, YesNoCancel, OkCancel };
enum class MessageAnswer { Ok, Yes, No, Cancel };

// Shows a modal message box and returns the user's answer; with a message sink installed, the
// sink gets the message instead (and answers it).
MessageAnswer ShowMessage(const QString& text, const QString& title, MessageIcon icon,
                          MessageButtons buttons = MessageButtons::Ok,
                          const QString& details = QString());

struct FileDialogRequest {
    QString title;
    QString filter;    // in the "*.tpf|*.tpf" form
    QString fileName;  // the file name the dialog starts with
    QString directory;
};

// Asks for a file name; nullopt when the user cancels.
std::optional<QString> AskOpenFileName(const FileDialogRequest& request);
std::optional<QString> AskSaveFileName(const FileDialogRequest& request);

// Hands a document to the desktop's handler for it; never through a shell.
void OpenDocument(const QString& path);

// The parent for dialogs; the main window sets itself. Null while there is none.
void SetDialogParent(QWidget* parent);
QWidget* DialogParent();

// Test seam: while recording, nothing is shown; messages and requests are logged and answered
// from the queues (default answers: Ok/Yes, Cancel for file dialogs).
struct RecordedMessage {
    QString text;
    QString title;
    MessageIcon icon;
    MessageButtons buttons;
    QString details;
};

struct MessageRecorder {
    bool active = false;
    std::vector<RecordedMessage> messages;
    std::deque<MessageAnswer> answers;
    std::vector<FileDialogRequest> fileRequests;
    std::deque<std::optional<QString>> fileAnswers;
    std::vector<QString> openedDocuments;
    // Like a real modal box, a recorded box can run its own event loop while it is open: what is
    // queued meanwhile is handled, and the next of `whileOpen` runs as a user's click or a timer
    // tick would, before the box is answered.
    bool modal = false;
    std::deque<std::function<void()>> whileOpen;
    void Clear();
};

MessageRecorder& Recorder();

// Where messages go in a program without windows (the command line prints them). The sink is
// asked before the recorder. An empty function puts the message boxes back.
using MessageSink = std::function<MessageAnswer(const RecordedMessage& message)>;
void SetMessageSink(MessageSink sink);
