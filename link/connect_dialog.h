#pragma once
// Form2, "Connect To Drive": the user picks the serial port, opens it and proves that a drive
// answers; the port is closed here again.
#include <QWidget>
#include <array>
#include <cstdint>

#include "platform/action_gate.h"

class QComboBox;
class QLabel;
class QPushButton;

class Form2 : public QWidget {
    Q_OBJECT

  public:
    Form2();

    QLabel* Label2;
    std::array<QLabel*, 2> Label1{};
    std::array<QComboBox*, 2> combo1{};
    QLabel* DeviceLabel;  // which device the selected COM number opens
    QPushButton* openPort;
    QPushButton* Command1;

    void combo1_Click(int index);
    void openPort_Click();
    void Command1_Click();
    // Open offered again, the port choice enabled.
    void ShowPortClosed();
    // Each COM number's device as the port directory now has it.
    void ShowPortDevices();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ShowDevice();
    void OpenAndTest();
    void TestPresence();

    // Held by the presence test: the dialog deletes itself on close, so a close or Cancel during
    // the test's wait is carried out when the test is over.
    ActionGate gate_{this, ActionGate::WhileBusy::DeferClose};
};

// Shows the connect dialog, loading it on first use; a hidden dialog keeps its state.
void ShowConnectDialog();
// The dialog while it is loaded.
Form2* ConnectDialog();
// The port was closed without the dialog (its device went away): the dialog offers Open again.
void ShowConnectPortClosed();
