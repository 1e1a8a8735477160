#include "link/link_report.h"

#include <QWidget>

#include "link/protocol.h"
#include "platform/dialogs.h"
#include "shell/status.h"

namespace {
class PlainLinkReporter : public LinkReporter {
  public:
    void LinkFailed(QWidget* window, bool closeWindow, const QString& details) override {
        ShowMessage(kCommunicationErrorText, kCommunicationErrorTitle, MessageIcon::Error,
                    MessageButtons::Ok, details);
        LinkIdle = kTrue;
        SetStatusText(kStatusReady);
        if (closeWindow && window) window->close();
    }
    void CommunicationError() override {
        ShowMessage(kCommunicationErrorText, kCommunicationErrorTitle, MessageIcon::Error);
    }
};

PlainLinkReporter plainReporter;
LinkReporter* installedReporter = nullptr;
}  // namespace

void SetLinkReporter(LinkReporter* reporter) { installedReporter = reporter; }

LinkReporter& ActiveLinkReporter() {
    return installedReporter ? *installedReporter : plainReporter;
}
