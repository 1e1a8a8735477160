/*
 * Puts messages, file questions and documents either to the user through Qt or to a scripted
 * recorder. A message goes to the sink if one is set, then to an active recorder, and only then to
 * a real box; file questions and documents know just the recorder and the desktop. Sink, recorder
 * and dialog parent are shared by the whole program, so they must be set before the first question
 * they are meant to affect.
 */
#include "platform/dialogs.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {
// Turns null when the window is destroyed, so a later dialog has no parent instead of a dangling
// one.
QPointer<QWidget> dialogParent;
MessageSink messageSink;

// "*.tpf|*.tpf" pairs become Qt's "*.tpf (*.tpf)" entries.
QString QtFilter(const QString& filter) {
    // "Data|*.a;*.b|All (*.*)" becomes "Data (*.a *.b);;All (*.*)": Qt separates patterns by
    // spaces and entries by two semicolons.
    const QStringList parts = filter.split('|');
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        entries << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
    // A last description without its pattern ("All Files (*.*)") still names one in brackets.
    if (parts.size() % 2 == 1 && !parts.last().isEmpty()) entries << parts.last();
    return entries.join(QStringLiteral(";;"));
}

// Logs the request first, then uses up one queued answer; an empty queue and a queued nullopt both
// count as a cancel.
std::optional<QString> RecordedFileAnswer(const FileDialogRequest& request) {
    auto& r = Recorder();
    r.fileRequests.push_back(request);
    if (r.fileAnswers.empty()) return std::nullopt;
    // Taken apart rather than copied whole: GCC takes a copied optional<QString> for uninitialized.
    const bool chosen = r.fileAnswers.front().has_value();
    QString name = std::move(r.fileAnswers.front()).value_or(QString());
    r.fileAnswers.pop_front();
    if (!chosen) return std::nullopt;
    return name;
}
// The recorded box's own event loop: queued events first, then the next action of the test.
void RunWhileOpen() {
    auto& r = Recorder();
    std::function<void()> action;
    // Taken off the queue before it runs, so that an action opening another recorded box hands
    // that box the next entry, not itself again.
    if (!r.whileOpen.empty()) {
        action = std::move(r.whileOpen.front());
        r.whileOpen.pop_front();
    }
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        if (action) action();
        loop.quit();
    });
    loop.exec();
}
}  // namespace

// Everything but `active` returns to its default, so `modal` is off again and the queues are empty
// while recording goes on.
void MessageRecorder::Clear() { *this = MessageRecorder{active}; }

MessageRecorder& Recorder() {
    static MessageRecorder recorder;
    return recorder;
}

void SetDialogParent(QWidget* parent) { dialogParent = parent; }

void SetMessageSink(MessageSink sink) { messageSink = std::move(sink); }

QWidget* DialogParent() { return dialogParent; }

MessageAnswer ShowMessage(const QString& text, const QString& title, MessageIcon icon,
                          MessageButtons buttons, const QString& details) {
    if (messageSink) return messageSink({text, title, icon, buttons, details});
    auto& r = Recorder();
    if (r.active) {
        // Logged before the box's loop runs, so an action in it already finds this message; the
        // answers are looked at afterwards, so it can still queue one.
        r.messages.push_back({text, title, icon, buttons, details});
        if (r.modal) RunWhileOpen();
        if (!r.answers.empty()) {
            const auto answer = r.answers.front();
            r.answers.pop_front();
            return answer;
        }
        return buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel
                   ? MessageAnswer::Yes
                   : MessageAnswer::Ok;
    }
    QMessageBox box(dialogParent);
    box.setText(text);
    box.setWindowTitle(title);
    switch (icon) {
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageIcon::None:
            break;
    }
    switch (buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MessageButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
    }
    if (!details.isEmpty()) box.setDetailedText(details);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Cancel:
            return MessageAnswer::Cancel;
        default:
            return MessageAnswer::Ok;
    }
}

std::optional<QString> AskOpenFileName(const FileDialogRequest& request) {
    if (Recorder().active) return RecordedFileAnswer(request);
    // A file name replaces the directory here; the two are not joined.
    QString start = request.fileName.isEmpty() ? request.directory : request.fileName;
    const QString name =
        QFileDialog::getOpenFileName(dialogParent, request.title, start, QtFilter(request.filter));
    // Qt reports a cancelled dialog as an empty name.
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QString> AskSaveFileName(const FileDialogRequest& request) {
    if (Recorder().active) return RecordedFileAnswer(request);
    QString start = request.fileName.isEmpty() ? request.directory : request.fileName;
    // Built by hand because the static getSaveFileName has no way to set a default suffix.
    QFileDialog dialog(dialogParent, request.title, QString(), QtFilter(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The tool asks about replacing a file itself.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!start.isEmpty()) dialog.selectFile(start);
    // A name typed without extension gets the first filter's ("*.tpf" gives "name.tpf").
    const QString firstPattern = request.filter.section('|', 1, 1);
    // "*.*" and "*.tpf;*.txt" hold a second star and give no suffix, as neither names a single
    // extension.
    if (firstPattern.startsWith("*.") && !firstPattern.mid(1).contains('*'))
        dialog.setDefaultSuffix(firstPattern.mid(2));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

void OpenDocument(const QString& path) {
    if (Recorder().active) {
        Recorder().openedDocuments.push_back(path);
        return;
    }
    // Built as a local file, so that '#' or '%' in a name stays part of the path.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
