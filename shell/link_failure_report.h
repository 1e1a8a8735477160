#pragma once
// The main window's answer to a failed link: the communication error box over the main window,
// the link freed, the status back to "Ready", and the window that asked closed when it must.
#include "link/link_report.h"

class MainWindowLinkReporter : public LinkReporter {
  public:
    void LinkFailed(QWidget* window, bool closeWindow, const QString& details) override;
    void CommunicationError() override;
};
