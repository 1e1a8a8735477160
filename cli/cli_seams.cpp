/*
 * Turns what the link reports into messages on standard error. While the object lives it is the
 * link's reporter and watches every request: OnRequest keeps the last request and its attempt
 * count, CommunicationError the kind of failure, and SayLinkFailure joins them into one message.
 * It must therefore exist before the first exchange it is to describe.
 */
#include "cli/cli_seams.h"

#include "link/protocol.h"
#include "link/registers.h"
#include "platform/serial_port.h"
#include "shell/status.h"

CliSeams::CliSeams(CliIo& io, bool verbose)
    : io_(io), verbose_(verbose), failedSeen_(LinkCounters(ProgramLink()).failedReplies) {
    SetLinkReporter(this);
    ObserveRequests(ProgramLink(), [this](uint8_t function, uint16_t reg, uint16_t value) {
        OnRequest(function, reg, value);
    });
}

CliSeams::~CliSeams() {
    // The observer holds `this`, so it is taken away before the object goes.
    ObserveRequests(ProgramLink(), nullptr);
    SetLinkReporter(nullptr);
}

void CliSeams::LinkFailed(QWidget*, bool, const QString& details) {
    SayLinkFailure(details);
    ProgramLink().LinkIdle = kTrue;
    SetStatusText(kStatusReady);
}

// When a write is given up the details are taken at once, because later requests overwrite the
// register and attempt count they are made from.
void CliSeams::CommunicationError() {
    if (LinkInExchange(ProgramLink()))
        garbled_ = true;
    else
        gaveUp_ = Details();
}

void CliSeams::Say(const QString& text) {
    said_ << text;
    io_.ClearProgress();
    io_.err << text << Qt::endl;
}

void CliSeams::SayError(const QString& text) {
    errors << text;
    Say(text);
}

void CliSeams::SayLinkFailure(const QString& details) {
    if (linkFailureSaid_) return;
    linkFailureSaid_ = true;
    QString what = gaveUp_.isEmpty() ? Details() : gaveUp_;
    if (!details.isEmpty()) what = details + "; " + what;
    SayError(QString("%1 (%2)").arg(kCommunicationErrorText, what));
}

void CliSeams::OnRequest(uint8_t function, uint16_t reg, uint16_t value) {
    // A retry is a request equal to the last one, made after the count of failed replies has
    // moved. The same read repeated after a good reply starts again at attempt 1.
    const uint64_t failed = LinkCounters(ProgramLink()).failedReplies;
    const bool lastFailed = failed != failedSeen_;
    failedSeen_ = failed;
    const bool repeat = function == function_ && reg == reg_ && value == value_;
    if (lastFailed && repeat) {
        ++attempts_;
        if (verbose_) Say(QString("retrying register %1").arg(reg));
    } else {
        attempts_ = 1;
    }
    function_ = function;
    reg_ = reg;
    value_ = value;
    garbled_ = false;
}

QString CliSeams::Details() const {
    const SerialPort& port = ProgramLink().MSComm1;
    QString fault;
    if (port.DeviceGone())
        fault = "the device is gone (unplugged, or its other end closed)";
    else if (garbled_)
        fault = "the reply was garbled (wrong address or check sum)";
    else if (ProgramLink().LinkErrorCount >= 12)
        fault = "no reply";
    else
        fault = "an incomplete or wrong reply";
    // No request was seen yet, so there is no register to name.
    if (function_ == 0) return QString("%1: %2").arg(port.DeviceName(), fault);
    return QString("%1: %2 register %3: %4 after %5 attempt%6")
        .arg(port.DeviceName(), function_ == kWriteRegister ? "writing" : "reading")
        .arg(reg_)
        .arg(fault)
        .arg(attempts_)
        .arg(attempts_ == 1 ? "" : "s");
}
