/*
 * Offers the simulated drive as a serial port backend within the process. Ports share one drive,
 * created on first use, and look it up at each call, so they follow a reset. Written bytes reach
 * the drive at once; replies wait in its queue until a read, clear or count collects those due.
 */
#include "sim/simulated_port.h"

#include "platform/clock.h"

namespace {
std::unique_ptr<SimDrive> drive;

class SimulatedPort final : public SerialBackend {
  public:
    bool Open(int baud, QString*) override {
        SimulatedDrive().SetBaud(baud);
        open_ = true;
        return true;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    bool Gone() const override { return open_ && SimulatedDrive().AdapterGone(); }
    void ClearOutput() override {}
    void ClearInput() override {
        // Collecting first discards the bytes already due as well; later ones still arrive.
        Collect();
        inbox_.clear();
    }
    int BytesWaiting() override {
        Collect();
        return int(inbox_.size());
    }
    QByteArray ReadAll() override {
        Collect();
        QByteArray bytes = inbox_;
        inbox_.clear();
        return bytes;
    }
    void Write(const QByteArray& bytes) override {
        if (!open_) return;
        SimulatedDrive().Receive(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                 int(bytes.size()), NowMicroseconds());
    }

  private:
    // Moves the reply bytes whose time has come into the receive buffer.
    void Collect() {
        auto& out = SimulatedDrive().Outgoing();
        const int64_t now = NowMicroseconds();
        while (!out.empty() && out.front().dueUs <= now) {
            // A closed port still takes due bytes off the queue, but drops them.
            if (open_) inbox_.append(char(out.front().value));
            out.pop_front();
        }
    }

    bool open_ = false;
    QByteArray inbox_;
};
}  // namespace

SimDrive& SimulatedDrive() {
    if (!drive) drive = std::make_unique<SimDrive>();
    return *drive;
}

// Destroys the previous drive, so references obtained from SimulatedDrive before this must not be
// used again.
void ResetSimulatedDrive() { drive = std::make_unique<SimDrive>(); }

std::unique_ptr<SerialBackend> MakeSimulatedPort() { return std::make_unique<SimulatedPort>(); }
