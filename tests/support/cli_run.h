#pragma once
// servolyn-cli run in process, its exit code and both output streams kept for the test.
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include "cli/cli_main.h"

struct CliRun {
    int code = -1;
    QString out;
    QString err;
    QJsonObject Json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
    QStringList Lines() const { return out.split('\n', Qt::SkipEmptyParts); }
};

inline CliRun Cli(const QStringList& args) {
    CliRun run;
    QTextStream out(&run.out), err(&run.err);
    CliIo io{out, err, false};
    run.code = RunCli(args, io, QString());
    out.flush();
    err.flush();
    return run;
}
