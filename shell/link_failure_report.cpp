#include "shell/link_failure_report.h"

#include <QWidget>

#include "link/protocol.h"
#include "platform/dialogs.h"
#include "shell/status.h"

void MainWindowLinkReporter::LinkFailed(QWidget* window, bool closeWindow, const QString& details) {
    ShowMessage(kCommunicationErrorText, kCommunicationErrorTitle, MessageIcon::Error,
                MessageButtons::Ok, details);
    LinkIdle = kTrue;
    SetStatusText(kStatusReady);
    // A window that owns a timer stops it in its own close.
    if (closeWindow && window) window->close();
}

void MainWindowLinkReporter::CommunicationError() {
    ShowMessage(kCommunicationErrorText, kCommunicationErrorTitle, MessageIcon::Error);
}
