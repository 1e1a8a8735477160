#pragma once
// What the link and the config code tell the user goes to standard error. A failed attempt that
// a retry may still mend is not a failure on a terminal: the communication error is said once,
// when the command gives up, with what the windows' Show Details gives (the port, what was asked
// and what went wrong).
#include <QString>
#include <QStringList>
#include <cstdint>

#include "cli/cli_io.h"
#include "link/link_report.h"

class CliSeams final : public LinkReporter {
  public:
    CliSeams(CliIo& io, bool verbose);
    ~CliSeams() override;
    CliSeams(const CliSeams&) = delete;
    CliSeams& operator=(const CliSeams&) = delete;

    void LinkFailed(QWidget*, bool, const QString& details) override;
    // Inside an exchange: a garbled reply, which the next attempt may mend. Outside one: a
    // checked write gave up; the command says which registers were not written once it ends.
    void CommunicationError() override;
    // A transfer's success, said as the windows' box would say it.
    void TransferDone(const QString& text) override { Say(text); }

    void Say(const QString& text);
    // Everything said so far.
    const QStringList& Said() const { return said_; }
    // A message that explains why the command failed (also the JSON "error").
    void SayError(const QString& text);
    // The communication error, once per run, with what went wrong.
    void SayLinkFailure(const QString& details = {});
    bool LinkFailureSaid() const { return linkFailureSaid_; }

    QStringList errors;

  private:
    // Each request: a repeat of the one before after it failed is a retry.
    void OnRequest(uint8_t function, uint16_t reg, uint16_t value);
    // The last exchange as Show Details gives it: "COM1 (/dev/pts/4): reading register 19: no
    // reply after 12 attempts".
    QString Details() const;

    CliIo& io_;
    QStringList said_;
    bool verbose_ = false;
    bool linkFailureSaid_ = false;
    bool garbled_ = false;
    QString gaveUp_;
    uint64_t failedSeen_ = 0;
    uint8_t function_ = 0;
    uint16_t reg_ = 0, value_ = 0;
    int attempts_ = 0;
};
