#pragma once
// How the link's failures reach the user. The link decides that an exchange has failed; what the
// user sees, and what becomes of the window that asked, is the reporter's. The main window
// installs its reporter at its start; without one (tests and programs with no main window) a
// plain one shows the same messages through the message-box seam.
#include <QString>

class QWidget;

class LinkReporter {
  public:
    virtual ~LinkReporter() = default;
    // The link stayed dead for `window`'s action: tell the user (with `details` where known),
    // free the link for the windows, set the status back to "Ready" and, with `closeWindow`,
    // close the window.
    virtual void LinkFailed(QWidget* window, bool closeWindow, const QString& details) = 0;
    // A reply was garbled or a request could not be built: tell the user; the caller goes on.
    virtual void CommunicationError() = 0;
};

// Installs `reporter` (not owned); null puts the plain one back.
void SetLinkReporter(LinkReporter* reporter);
LinkReporter& ActiveLinkReporter();
