#pragma once
// The reporters that show the link's outcomes in message boxes.
#include "link/link_report.h"

// The communication error and the transfers' successes in message boxes, the window that asked
// closed when it must: for programs and tests with no main window.
class BoxLinkReporter : public LinkReporter {
  public:
    void LinkFailed(QWidget* window, bool closeWindow, const QString& details) override;
    void CommunicationError() override;
    void TransferDone(const QString& text) override;
};

// The main window's answer to a failed link: the communication error box over the main window,
// the link freed, the status back to "Ready", and the window that asked closed when it must; a
// port whose device went away is closed at once.
class MainWindowLinkReporter : public BoxLinkReporter {
  public:
    void LinkFailed(QWidget* window, bool closeWindow, const QString& details) override;
    void CommunicationError() override;
};
