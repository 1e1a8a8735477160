#pragma once
// Form4, the error tracing window: the drive's error history as a grid of indicators (six error
// kinds down, ten records across), the red indicators of the newest record blinking, and two
// buttons that clear the current error or the whole history in the drive.
#include <QWidget>
#include <array>
#include <cstdint>

#include "error_trace/error_records.h"
#include "platform/action_gate.h"

class IndicatorShape;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

class Form4 : public QWidget {
    Q_OBJECT

  public:
    Form4();

    std::array<QLabel*, kErrorKinds> Label1{};              // row captions
    std::array<QLabel*, kErrorRecords + 1> Label2{};        // "0".."9" and "Error Counter"
    std::array<IndicatorShape*, kIndicatorSlots> Shape1{};  // null where a slot has no indicator
    std::array<QFrame*, 14> Line1{};                        // nine vertical, then five horizontal
    std::array<QPushButton*, 2> Command1{};
    QTimer* Timer1;

    // Reads the history as soon as the link is free.
    void Form_Load();
    // 0: "Clear Current Error", 1: "Clear All". Runs as soon as the link is free.
    void Command1_Click(int index);
    // One blink pass over the red indicators of record 0.
    void Timer1_Timer();

    bool Busy() const { return busy_; }
    bool ClosePending() const { return gate_.ClosePending(); }
    const IndicatorColours& Colours() const { return colours_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    bool ReadHistory();
    void ClearHistory(int index);
    void CloseForLinkFailure();
    void ShowColours(const IndicatorColours& colours);

    IndicatorColours colours_{};
    // The window's described busy mark: set by a read and by a blink pass, and kept from a read to
    // the end of the next pass, though no handler waits in between; a close meanwhile is deferred.
    bool busy_ = false;
    // Counts the handlers that may wait; a close while one does is carried out when it ends.
    ActionGate gate_{this, ActionGate::WhileBusy::DeferClose};
};

// The error tracing window while it is open.
Form4* ErrorTracingWindow();

// Tool > Error Tracing: shows the error tracing window, loading it first if needed.
void ShowErrorTracingWindow();
