#pragma once
// Where the drive's parameter writes of the moment come from, for the change journal: "current
// loop window", "File > Open good.tpf", "servolyn-cli restore good.tpf", "tuner". Whoever starts
// an action that writes names it for the action's length; the innermost name holds, so the
// tuner's writes from the Tune dialog are the tuner's.
#include <QString>

class WriteSource {
  public:
    explicit WriteSource(QString name);
    ~WriteSource();
    WriteSource(const WriteSource&) = delete;
    WriteSource& operator=(const WriteSource&) = delete;

  private:
    QString previous_;
};

// The innermost name in force; empty when no action named one.
const QString& CurrentWriteSource();
