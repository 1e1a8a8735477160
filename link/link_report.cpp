/*
 * Picks who hears of the link's outcomes: the installed reporter, else the fallback, else a silent
 * one kept here. The pointers are not owned, so a reporter has to be replaced before it is
 * destroyed.
 */
#include "link/link_report.h"

#include "link/protocol.h"
#include "shell/status.h"

namespace {
// Frees the link on a failure as every reporter must, and tells nobody.
class SilentLinkReporter : public LinkReporter {
  public:
    void LinkFailed(QWidget*, bool, const QString&) override {
        // The call does not name a link, so the program's own is the one freed.
        ProgramLink().LinkIdle = kTrue;
        SetStatusText(kStatusReady);
    }
    void CommunicationError() override {}
    void TransferDone(const QString&) override {}
};

SilentLinkReporter silentReporter;
LinkReporter* installedReporter = nullptr;
LinkReporter* fallbackReporter = nullptr;
}  // namespace

void SetLinkReporter(LinkReporter* reporter) { installedReporter = reporter; }

void SetFallbackLinkReporter(LinkReporter* reporter) { fallbackReporter = reporter; }

LinkReporter& ActiveLinkReporter() {
    if (installedReporter) return *installedReporter;
    return fallbackReporter ? *fallbackReporter : silentReporter;
}
