#include "shell/link_failure_report.h"

#include <QWidget>

#include "link/connect_dialog.h"
#include "link/protocol.h"
#include "platform/dialogs.h"
#include "platform/serial_port.h"
#include "shell/shared_state.h"
#include "shell/status.h"

namespace {
constexpr const char* kDeviceGoneText =
    ": the device is gone (unplugged, or its other end closed). The drive may still be running a "
    "test motion it was given: switch it off, or reconnect and press Stop.";

// When the port's device went away, the port is closed at once, as by Close in the connect
// dialog: the drive commands are off until the user connects again, and a port left open on a
// vanished device would report read errors without end. Returns what the box adds about it.
QString ClosePortIfGone() {
    SerialPort& port = ProgramLink().MSComm1;
    if (!port.DeviceGone()) return {};
    const QString details = port.DeviceName() + kDeviceGoneText;
    port.Close();
    ShowConnectPortClosed();
    EnableDriveCommands(kFalse);
    return details;
}

QString Joined(const QString& first, const QString& second) {
    if (first.isEmpty()) return second;
    if (second.isEmpty()) return first;
    return first + '\n' + second;
}
}  // namespace

void BoxLinkReporter::LinkFailed(QWidget* window, bool closeWindow, const QString& details) {
    ShowMessage(kCommunicationErrorText, kCommunicationErrorTitle, MessageIcon::Error,
                MessageButtons::Ok, details);
    ProgramLink().LinkIdle = kTrue;
    SetStatusText(kStatusReady);
    if (closeWindow && window) window->close();
}

void BoxLinkReporter::CommunicationError() {
    ShowMessage(kCommunicationErrorText, kCommunicationErrorTitle, MessageIcon::Error);
}

void BoxLinkReporter::TransferDone(const QString& text) {
    ShowMessage(text, kProductTitle, MessageIcon::Information);
}

void MainWindowLinkReporter::LinkFailed(QWidget* window, bool closeWindow, const QString& details) {
    const QString gone = ClosePortIfGone();
    ShowMessage(kCommunicationErrorText, kCommunicationErrorTitle, MessageIcon::Error,
                MessageButtons::Ok, Joined(details, gone));
    ProgramLink().LinkIdle = kTrue;
    SetStatusText(kStatusReady);
    // A window that owns a timer stops it in its own close.
    if (closeWindow && window) window->close();
}

void MainWindowLinkReporter::CommunicationError() {
    const QString gone = ClosePortIfGone();
    ShowMessage(kCommunicationErrorText, kCommunicationErrorTitle, MessageIcon::Error,
                MessageButtons::Ok, gone);
}
