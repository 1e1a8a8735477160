/*
 * Opens numbered COM ports and passes bytes to whatever stands behind them. A directory shared by
 * the whole process maps each number to a device path or to a function that makes a backend;
 * SerialPort looks its number up there, locks a real device, opens the backend and keeps it only
 * if that worked. Its other calls forward to the backend, and without one they do nothing or
 * return empty values. A device that fails while open is closed inside its backend but still
 * counts as open, with DeviceGone() true, until Close() is called.
 */
#include "platform/serial_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>
#include <cmath>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace {

// A null port_ means closed. A set port_ with dead_ true means the device failed after opening:
// reads then return nothing and writes are dropped.
class DeviceBackend final : public SerialBackend {
  public:
    explicit DeviceBackend(QString device) : device_(std::move(device)) {}

    bool Open(int baud, QString* reason) override {
        port_ = std::make_unique<QSerialPort>();
        port_->setPortName(device_);
        if (!port_->open(QIODevice::ReadWrite)) {
            // The text is taken before the reset, since it belongs to the port object that the
            // reset destroys.
            if (reason) *reason = device_ + ": " + port_->errorString();
            port_.reset();
            return false;
        }
        // The chain stops at the first setting refused, so the error text below is about that one.
        const bool ok = port_->setBaudRate(baud) && port_->setDataBits(QSerialPort::Data8) &&
                        port_->setParity(QSerialPort::NoParity) &&
                        port_->setStopBits(QSerialPort::TwoStop) &&
                        port_->setFlowControl(QSerialPort::NoFlowControl);
        if (!ok) {
            if (reason) *reason = device_ + ": " + port_->errorString();
            port_->close();
            port_.reset();
            return false;
        }
        AskForLowLatency();
        // A vanished device makes the port report errors endlessly: close it and let the
        // exchange fail as on a dead link.
        QObject::connect(port_.get(), &QSerialPort::errorOccurred, port_.get(),
                         [this](QSerialPort::SerialPortError e) {
                             if (e == QSerialPort::NoError) return;
                             if (port_) reason_ = device_ + ": " + port_->errorString();
                             // Other errors, such as a timeout, leave a reason behind but keep the
                             // port in use. The port is closed here and not destroyed, because it
                             // is the object sending this signal; Close() destroys it.
                             if (e == QSerialPort::ReadError || e == QSerialPort::ResourceError)
                                 dead_ = true;
                             if (dead_ && port_ && port_->isOpen()) port_->close();
                         });
        dead_ = false;
        reason_.clear();
        return true;
    }

    QString ErrorReason() const override { return reason_; }

    void Close() override {
        if (port_) port_->close();
        port_.reset();
    }

    // Tests for the port object, not the device, so a dead port stays open to its owner until
    // Close().
    bool IsOpen() const override { return port_ != nullptr; }
    bool Gone() const override { return port_ && dead_; }

    void ClearOutput() override {
        if (Usable()) port_->clear(QSerialPort::Output);
    }
    void ClearInput() override {
        if (Usable()) {
            // Bytes can wait in the driver and in the port's own buffer; clear and readAll
            // together empty both.
            Pull();
            port_->clear(QSerialPort::Input);
            port_->readAll();
        }
    }
    int BytesWaiting() override {
        if (!Usable()) return 0;
        Pull();
        return int(port_->bytesAvailable());
    }
    QByteArray ReadAll() override {
        if (!Usable()) return {};
        Pull();
        return port_->readAll();
    }
    void Write(const QByteArray& bytes) override {
        if (!Usable()) return;
        port_->write(bytes);
        // Passes the bytes to the driver now instead of waiting for the event loop to run.
        port_->flush();
    }

  private:
    bool Usable() const { return port_ && port_->isOpen() && !dead_; }

    // Takes in what the driver holds now, rather than what the last notification delivered.
    void Pull() {
        // Either result will do, as callers look at the buffer next. An error raised in here may
        // close the port, but port_ stays set, so their next call still has an object.
        if (port_->waitForReadyRead(0)) {
        }
    }

    void AskForLowLatency() {
#ifdef Q_OS_LINUX
        // USB adapters otherwise hold received bytes for up to 16 ms; a reply must be complete
        // at its first poll. Devices without the setting (pseudo-terminals) simply refuse.
        serial_struct ss{};
        const int fd = int(port_->handle());
        if (fd >= 0 && ioctl(fd, TIOCGSERIAL, &ss) == 0) {
            // The settings are read first and written back with one flag added, so the others keep
            // their values.
            ss.flags |= ASYNC_LOW_LATENCY;
            ioctl(fd, TIOCSSERIAL, &ss);
        }
#endif
    }

    QString device_;
    std::unique_ptr<QSerialPort> port_;
    bool dead_ = false;
    QString reason_;
};

}  // namespace

PortDirectory::PortDirectory() {
    // Number n sits at index n - 1, which every lookup relies on.
    for (int n = 1; n <= kPorts; ++n) entries_.push_back(PortEntry{n, {}, {}, {}});
#ifdef Q_OS_WIN
    for (auto& e : entries_) e.device = QStringLiteral("COM%1").arg(e.number);
#endif
}

void PortDirectory::Assign(int number, const QString& device) {
    if (number < 1 || number > kPorts) return;
    entries_[number - 1] = PortEntry{number, device, device, {}};
}

void PortDirectory::AssignBackend(int number, const QString& description,
                                  std::function<std::unique_ptr<SerialBackend>()> make) {
    if (number < 1 || number > kPorts) return;
    // With no device path, SerialPort::Open takes no lock for this entry, and FillFromSystem
    // passes it over because make is set.
    entries_[number - 1] = PortEntry{number, {}, description, std::move(make)};
}

namespace {
SystemPortLister systemPortLister;

QStringList SystemPorts() {
    // A lister that has been set replaces the system's list entirely; setting an empty one brings
    // that list back.
    if (systemPortLister) return systemPortLister();
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports << info.systemLocation();
    return ports;
}
}  // namespace

void SetSystemPortLister(SystemPortLister lister) { systemPortLister = std::move(lister); }

void PortDirectory::FillFromSystem() {
    // Entries filled from the system are emptied first, so a device that has been unplugged gives
    // up its number.
    for (PortEntry& e : entries_)
        if (e.fromSystem) e = PortEntry{e.number, {}, {}, {}};
    QStringList ports = SystemPorts();
    // The order is that of text, so ttyUSB10 comes before ttyUSB2 and gets the lower number.
    ports.sort();
    auto taken = [this](const QString& device) {
        return std::any_of(entries_.begin(), entries_.end(),
                           [&](const PortEntry& e) { return e.device == device; });
    };
    auto next = entries_.begin();
    for (const QString& port : ports) {
        if (taken(port)) continue;
        // The search resumes at the entry just filled, which no longer counts as free. With 1 and
        // 3 assigned, new ports get 2, 4, 5 and so on; once no entry is free, the remaining ports
        // get no number.
        next = std::find_if(next, entries_.end(),
                            [](const PortEntry& e) { return e.device.isEmpty() && !e.make; });
        if (next == entries_.end()) break;
        next->device = port;
        next->description = port;
        next->fromSystem = true;
    }
}

const PortEntry& PortDirectory::Entry(int number) const {
    // An out-of-range number gives the nearest entry, so 0 reads as COM1, whereas Assign ignores
    // such a number.
    return entries_[std::clamp(number, 1, kPorts) - 1];
}

PortDirectory& Ports() {
    static PortDirectory directory;
    return directory;
}

// Uses just the first field: "9600,n,8,2" gives 9600, and text that is not a number gives 0. The
// framing is fixed in DeviceBackend::Open whatever the other fields say.
int BaudFromSettings(const QString& settings) {
    bool ok = false;
    const double value = settings.section(',', 0, 0).trimmed().toDouble(&ok);
    return ok ? int(std::nearbyint(value)) : 0;
}

// False means that someone else holds the lock. The lock lasts as long as fd_ stays open, and it
// stops only programs that also use flock.
bool DeviceLock::Take(const QString& device) {
    Release();
#ifdef Q_OS_UNIX
    // Without blocking and without becoming its controlling terminal; the port opens it again.
    const int fd =
        ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A device that cannot be opened is not reported as in use; the port's own open then fails and
    // gives the real reason.
    if (fd < 0) return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before the close, which may change errno. A lock that fails for another reason does
        // not stop the port from being opened.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    fd_ = fd;
#else
    Q_UNUSED(device);
#endif
    return true;
}

void DeviceLock::Release() {
#ifdef Q_OS_UNIX
    if (fd_ >= 0) ::close(fd_);
#endif
    fd_ = -1;
}

bool SerialPort::Open(QString* reason) {
    // Gives up this object's own lock first, as flock would otherwise refuse a second descriptor
    // on the same device.
    Close();
    const PortEntry& entry = Ports().Entry(CommPort);
    std::unique_ptr<SerialBackend> backend;
    if (entry.make) {
        backend = entry.make();
    } else if (!entry.device.isEmpty()) {
        if (!lock_.Take(entry.device)) {
            if (reason) *reason = DeviceName() + " is in use by another program";
            return false;
        }
        backend = std::make_unique<DeviceBackend>(entry.device);
    } else {
        if (reason) *reason = QStringLiteral("COM%1: no such port on this computer.").arg(CommPort);
        return false;
    }
    if (!backend->Open(BaudFromSettings(Settings), reason)) {
        // Does nothing when the backend came from make, since no lock was taken.
        lock_.Release();
        return false;
    }
    backend_ = std::move(backend);
    return true;
}

void SerialPort::Close() {
    // The device is closed before its lock is released, so a program that waits for the lock does
    // not find the port still open here.
    if (backend_) backend_->Close();
    backend_.reset();
    lock_.Release();
}

bool SerialPort::PortOpen() const { return backend_ && backend_->IsOpen(); }

void SerialPort::ClearOutput() {
    if (backend_) backend_->ClearOutput();
}

void SerialPort::ClearInput() {
    if (backend_) backend_->ClearInput();
}

int SerialPort::InBufferCount() { return backend_ ? backend_->BytesWaiting() : 0; }

QByteArray SerialPort::Input() { return backend_ ? backend_->ReadAll() : QByteArray(); }

void SerialPort::Output(const QByteArray& bytes) {
    if (backend_) backend_->Write(bytes);
}

bool SerialPort::DeviceGone() const { return backend_ && backend_->Gone(); }

// Gives "COM3 (/dev/ttyUSB0)", or "COM3" without a description. It follows CommPort as it is now,
// even if another port was opened.
QString SerialPort::DeviceName() const {
    const QString description = Ports().Entry(CommPort).description;
    const QString name = QStringLiteral("COM%1").arg(CommPort);
    return description.isEmpty() ? name : name + " (" + description + ")";
}

// The reason goes with the backend, so it must be asked for before Close().
QString SerialPort::ErrorReason() const { return backend_ ? backend_->ErrorReason() : QString(); }
