#pragma once
// The command line as given: the options every command takes, the command and its arguments.
#include <QString>
#include <QStringList>

struct Invocation {
    QStringList ports;  // --port values in order; none means COM1
    bool simulate = false;
    QString winding;  // --winding: the simulated drive's winding, as hvd731-sim takes it
    bool json = false;
    bool fastLink = false;   // waits end when each reply is complete (see SetFastLink)
    bool verbose = false;    // says each attempt that is made again
    bool noJournal = false;  // the change journal stays off for this run
    bool help = false;
    bool version = false;
    bool man = false;  // prints the manual page (the build makes servolyn-cli.1 with it)
    QString command;
    QStringList args;  // the command's own arguments and options
};

// Splits the arguments (without the program name). The common options may stand before or after
// the command. False with `error` set when an option lacks its value.
bool ParseInvocation(const QStringList& arguments, Invocation& invocation, QString& error);

// The arguments that run `invocation` on `port` alone, with JSON output (for one copy per port).
// An argument that is not UTF-8 is passed in a form that ParseInvocation turns back into its bytes.
QStringList ArgumentsForPort(const Invocation& invocation, const QString& port,
                             const QStringList& args);
