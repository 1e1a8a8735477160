/*
 * Handles the commands that probe a drive, read or write single registers, and list the serial
 * ports. The Plan functions turn the arguments into numbers in the Plan, so that RunRead and
 * RunWrite can each make one Exchange without checking them again. Results are built twice, as
 * tab-separated or plain text lines and as JSON. Listing the ports needs no drive and works on the
 * Ports() directory alone.
 */
#include <QJsonArray>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <map>

#include "cli/commands.h"
#include "cli/option_parsing.h"
#include "link/exchange.h"
#include "link/protocol.h"
#include "platform/serial_port.h"

namespace {
constexpr int kMaxReadCount = 1635;  // the longest read whose wait fits the link's 16 bits

// Padded to at least four digits. toUpper() also changes the prefix, which is then put back: 255
// goes from 0x00ff to 0X00FF to 0x00FF.
QString Hex4(uint32_t value) {
    return QString("0x%1").arg(value, 4, 16, QChar('0')).toUpper().replace("0X", "0x");
}
}  // namespace

void PlanNoArguments(const Invocation& inv, Plan& plan, CliSeams&) {
    if (!inv.args.isEmpty()) plan.error = inv.command + " takes no arguments";
}

// The size tests stand first so that an argument is looked at only if it exists. Without COUNT,
// plan.count keeps the value the Plan starts with; a COUNT of 0 parses but is refused.
void PlanRead(const Invocation& inv, Plan& plan, CliSeams&) {
    const QStringList& args = inv.args;
    if (args.isEmpty() || args.size() > 2 || !ParseUnsigned(args[0], 65535, plan.reg) ||
        (args.size() == 2 &&
         (!ParseUnsigned(args[1], kMaxReadCount, plan.count) || plan.count == 0)))
        plan.error =
            QString("read expects REG (0..65535) and an optional COUNT (1..%1)").arg(kMaxReadCount);
}

void PlanWrite(const Invocation& inv, Plan& plan, CliSeams&) {
    const QStringList& args = inv.args;
    if (args.size() != 2 || !ParseUnsigned(args[0], 65535, plan.reg) ||
        !ParseUnsigned(args[1], 65535, plan.value))
        plan.error = "write expects REG and VALUE, both 0..65535";
}

// RunCommand has already had an answer from the drive before calling this, so there is nothing
// left to ask.
Result RunProbe(CommandRun& run) {
    Result r;
    r.json["answers"] = true;
    r.lines << QString("%1: a drive answers").arg(run.port);
    return r;
}

Result RunRead(CommandRun& run) {
    const uint32_t reg = run.plan.reg, count = run.plan.count;
    const auto reply =
        Exchange(ProgramLink(), kReadRegisters, float(reg), float(count), kWindowAttempts);
    if (!reply) return LinkFailed();
    Result r;
    QJsonArray registers;
    for (uint32_t i = 0; i < count; ++i) {
        // Values start at byte 4 of the reply, two bytes each with the high byte first: bytes 1
        // and 44 give 1 * 256 + 44 = 300. The second register is at bytes 6 and 7.
        const uint32_t value = reply->frame[4 + 2 * i] * 256u + reply->frame[5 + 2 * i];
        registers.append(QJsonObject{{"register", int(reg + i)}, {"value", int(value)}});
        r.lines << QString("%1\t%2\t%3").arg(reg + i).arg(value).arg(Hex4(value));
    }
    r.json["registers"] = registers;
    return r;
}

// What is reported is the value sent; the register is not read back.
Result RunWrite(CommandRun& run) {
    const uint32_t reg = run.plan.reg, value = run.plan.value;
    if (!Exchange(ProgramLink(), kWriteRegister, float(reg), float(value), kWindowAttempts))
        return LinkFailed();
    Result r;
    r.json["register"] = int(reg);
    r.json["value"] = int(value);
    r.lines << QString("%1 = %2 (%3)").arg(reg).arg(value).arg(Hex4(value));
    return r;
}

// The COM numbers as the windows offer them; --port N=DEVICE entries among them. No port opens.
Result RunPorts(CommandRun& run) {
    static const QRegularExpression assigned("^([0-9]+)=(.+)$");
    for (const QString& port : run.invocation.ports)
        if (const auto m = assigned.match(port); m.hasMatch())
            Ports().Assign(m.captured(1).toInt(), m.captured(2));
    Ports().FillFromSystem();
    // Keyed by system location, the full device path, so that it can be matched with an entry's
    // device.
    std::map<QString, QString> descriptions;
    for (const auto& info : QSerialPortInfo::availablePorts())
        descriptions[info.systemLocation()] = info.description();
    Result r;
    QJsonArray list;
    for (int n = 1; n <= PortDirectory::kPorts; ++n) {
        const PortEntry& e = Ports().Entry(n);
        // A number with neither a device nor a backend is free and is left out. An entry with a
        // backend shows "-" for its device in the text and brings its own description.
        if (e.device.isEmpty() && !e.make) continue;
        const QString description = e.make                         ? e.description
                                    : descriptions.count(e.device) ? descriptions[e.device]
                                                                   : "";
        list.append(QJsonObject{
            {"com", QString("COM%1").arg(n)}, {"device", e.device}, {"description", description}});
        r.lines << QString("COM%1\t%2\t%3").arg(n).arg(e.make ? "-" : e.device, description);
    }
    // The hint is for the text output only; the JSON has an empty list instead.
    if (list.isEmpty()) r.lines << "no serial ports (pseudo-terminals are given with --port)";
    r.json["ports"] = list;
    return r;
}

QString SummarizeProbe(const QJsonObject&) { return "a drive answers"; }
