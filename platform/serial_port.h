#pragma once
// The serial port the main window owns (the tool's one link to the drive), and the backends that
// carry it: a real serial device, or the simulated drive in this process.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// The operations the link uses. Bytes waiting must count what has arrived, even inside a nested
// wait.
class SerialBackend {
  public:
    virtual ~SerialBackend() = default;
    virtual bool Open(int baud, QString* reason) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual void ClearOutput() = 0;
    virtual void ClearInput() = 0;
    virtual int BytesWaiting() = 0;
    virtual QByteArray ReadAll() = 0;
    virtual void Write(const QByteArray& bytes) = 0;
    // The device behind the port has disappeared (an adapter pulled out, the other end of a
    // pseudo-terminal closed): nothing will arrive until the port is opened again.
    virtual bool Gone() const { return false; }
    // The system's word on the port's last error ("...: Input/output error"), where it gave one.
    virtual QString ErrorReason() const { return {}; }
};

// What each port number COM1..COM12 opens.
struct PortEntry {
    int number = 0;       // 1..12
    QString device;       // device path or system port name; empty when nothing is behind it
    QString description;  // what the dialog shows beside the COM name
    std::function<std::unique_ptr<SerialBackend>()> make;  // set for in-process ports
    bool fromSystem = false;  // filled in from the system's list, which may change
};

// The system's serial ports as device paths or names (QSerialPortInfo unless a test puts a list
// in its place; an empty function restores it).
using SystemPortLister = std::function<QStringList()>;
void SetSystemPortLister(SystemPortLister lister);

class PortDirectory {
  public:
    static constexpr int kPorts = 12;
    PortDirectory();
    // COMn opens `device` (a path such as /dev/ttyUSB0 or a system port name).
    void Assign(int number, const QString& device);
    // COMn opens an in-process backend (the simulated drive).
    void AssignBackend(int number, const QString& description,
                       std::function<std::unique_ptr<SerialBackend>()> make);
    // Fills the numbers nothing was assigned to with the ports the system reports now, in name
    // order; ports an earlier call found are looked up again (an adapter plugged in or pulled).
    void FillFromSystem();
    const PortEntry& Entry(int number) const;

  private:
    std::vector<PortEntry> entries_;
};

PortDirectory& Ports();

// A lock of this program's own on a device, taken on the device itself (its inode), so that a
// second copy of the tools reaching the same device under another name (a symbolic link) is
// refused at open, while a program still holding a pseudo-terminal that has gone away never
// stands in the way of a new one that took its number.
class DeviceLock {
  public:
    DeviceLock() = default;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock() { Release(); }
    // False when another program holds the device; a device that cannot be opened here is not
    // locked (its open then fails with the system's reason).
    bool Take(const QString& device);
    void Release();

  private:
    int fd_ = -1;
};

// The port control of a link: port number, settings text ("38400,n,8,2"), open state.
class SerialPort {
  public:
    int CommPort = 1;
    QString Settings = "38400,n,8,2";

    // Opens the port; false with the system's reason when it cannot be opened, or "COM1
    // (/dev/pts/4) is in use by another program" when a copy of the tools holds its device.
    bool Open(QString* reason);
    void Close();
    bool PortOpen() const;
    void ClearOutput();
    void ClearInput();
    int InBufferCount();
    QByteArray Input();
    void Output(const QByteArray& bytes);
    // The open port's device has disappeared.
    bool DeviceGone() const;
    // What the port opens, for messages: "COM3 (/dev/ttyUSB0)".
    QString DeviceName() const;
    // The system's word on the open port's last error; empty when it gave none.
    QString ErrorReason() const;

  private:
    std::unique_ptr<SerialBackend> backend_;
    DeviceLock lock_;
};

// Parses "38400,n,8,2" style settings; 0 when the leading number is missing.
int BaudFromSettings(const QString& settings);
