#pragma once
// How the link's and the transfers' outcomes reach the user. The link decides that an exchange has
// failed, a transfer that it succeeded; what the user sees, and what becomes of the window that
// asked, is the reporter's. The link and config/ show nothing themselves: the main window installs
// its reporter at its start, the command line its own; programs and tests without either install
// a fallback (shell/link_failure_report.h has the one that shows message boxes). With neither,
// nothing is shown.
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
    // A transfer to the drive succeeded (the parameters stored, the drive reset): tell the user
    // `text`.
    virtual void TransferDone(const QString& text) = 0;
};

// Installs `reporter` (not owned); null puts the fallback back.
void SetLinkReporter(LinkReporter* reporter);
// The reporter used while none is installed (not owned); null makes it the silent one.
void SetFallbackLinkReporter(LinkReporter* reporter);
LinkReporter& ActiveLinkReporter();
