/*
 * Lets the user pick a serial port, opens it and tests whether the drive answers. Each choice is
 * written at once to the shared ProgramLink(), and the test reads it back from there, not from the
 * boxes. The Open button waits for a free link, opens the port and asks the drive. An answer
 * enables the drive commands and hides the dialog, while silence closes the port again. The same
 * button closes a port that is open.
 */
#include "link/connect_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <cmath>

#include "link/link_turns.h"
#include "link/port_opening.h"
#include "link/presence.h"
#include "link/protocol.h"
#include "platform/child_window.h"
#include "platform/geometry.h"
#include "platform/serial_port.h"
#include "shell/shared_state.h"

namespace {
// Goes null by itself when closing deletes the form (WA_DeleteOnClose), so the next
// ShowConnectDialog builds a new one.
QPointer<Form2> dialog;

QLabel* PlacedLabel(QWidget* parent, const char* name, const QString& text, QRect where) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(where);
    return label;
}
}  // namespace

Form2* ConnectDialog() { return dialog; }

void ShowConnectPortClosed() {
    if (dialog) dialog->ShowPortClosed();
}

Form2::Form2() {
    setObjectName("Form2");
    setWindowTitle("Connect To Drive");
    setAttribute(Qt::WA_DeleteOnClose);

    Label2 = PlacedLabel(
        this, "Label2", "Please select the right serial port to connect the drive to your computer",
        TwipsRect(120, 90, 3780, 450));
    Label2->setWordWrap(true);
    Label1[0] =
        PlacedLabel(this, "Label1_0", "Choose Serial Port:", TwipsRect(120, 660, 1740, 300));
    Label1[1] = PlacedLabel(this, "Label1_1", "Choose Baud Rate:", TwipsRect(120, 1260, 1740, 300));

    const char* const comboNames[] = {"combo1_0", "combo1_1"};
    const int comboTops[] = {620, 1220};
    for (int i = 0; i < 2; ++i) {
        combo1[i] = new QComboBox(this);
        combo1[i]->setObjectName(comboNames[i]);
        combo1[i]->setEditable(false);
        combo1[i]->setGeometry(TwipsRect(1920, comboTops[i], 1900, 315));
        combo1[i]->setAccessibleName(Label1[i]->text());
        Label1[i]->setBuddy(combo1[i]);
    }
    // Ports count from 1 and items from 0, so COM3 is item 2 with data 3; combo1_Click reads the
    // data, not the position.
    for (int n = 1; n <= PortDirectory::kPorts; ++n) {
        combo1[0]->addItem(QStringLiteral("COM%1").arg(n), n);
        const QString description = Ports().Entry(n).description;
        if (!description.isEmpty()) combo1[0]->setItemData(n - 1, description, Qt::ToolTipRole);
    }
    for (int baud : {9600, 19200, 38400}) combo1[1]->addItem(QString::number(baud), baud);

    DeviceLabel = PlacedLabel(this, "DeviceLabel", QString(), TwipsRect(1920, 945, 1900, 240));
    QFont small = DeviceLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    DeviceLabel->setFont(small);
    DeviceLabel->setAccessibleName("Serial port device");

    openPort = new QPushButton("Open", this);
    openPort->setObjectName("openPort");
    openPort->setGeometry(TwipsRect(600, 1740, 1215, 375));
    Command1 = new QPushButton("Cancel", this);
    Command1->setObjectName("Command1");
    Command1->setGeometry(TwipsRect(2160, 1740, 1215, 375));
    openPort->setAccessibleName("Open");
    Command1->setAccessibleName("Cancel");

    // Connected only after the boxes are filled, because the first addItem already changes the
    // current index and would run the handler before DeviceLabel exists.
    connect(combo1[0], &QComboBox::currentIndexChanged, this, [this] { combo1_Click(0); });
    connect(combo1[1], &QComboBox::currentIndexChanged, this, [this] { combo1_Click(1); });
    connect(openPort, &QPushButton::clicked, this, &Form2::openPort_Click);
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);

    // Load.
    combo1[0]->setCurrentIndex(0);
    // Item 2 is 38400, so PortSettings becomes "38400,n,8,2"; the box is disabled below, which
    // fixes that rate.
    combo1[1]->setCurrentIndex(2);
    // Called directly because item 0 is already current after filling, so setCurrentIndex(0) emits
    // no signal and the port number would not be stored.
    combo1_Click(0);
    combo1_Click(1);
    combo1[0]->setEnabled(true);
    combo1[1]->setEnabled(false);
    // A form built while the port is already open must start with the button as Close and the port
    // choice locked.
    if (ProgramLink().MSComm1.PortOpen()) {
        openPort->setText("Close");
        openPort->setAccessibleName("Close");
        combo1[0]->setEnabled(false);
    }
}

void Form2::combo1_Click(int index) {
    if (index == 0) {
        ProgramLink().PortNumber = uint8_t(combo1[0]->currentData().toInt());
        ShowDevice();
    } else {
        ProgramLink().PortSettings = combo1[1]->currentText() + ",n,8,2";
    }
}

// Renews only the tooltips; the items stay, and with them the user's selection. An invalid
// QVariant removes the tooltip of a device that has gone.
void Form2::ShowPortDevices() {
    for (int n = 1; n <= PortDirectory::kPorts; ++n) {
        const QString description = Ports().Entry(n).description;
        combo1[0]->setItemData(n - 1, description.isEmpty() ? QVariant() : QVariant(description),
                               Qt::ToolTipRole);
    }
    ShowDevice();
}

void Form2::ShowDevice() {
    const QString description = Ports().Entry(ProgramLink().PortNumber).description;
    DeviceLabel->setText(description.isEmpty() ? QStringLiteral("(no device)") : description);
    DeviceLabel->setToolTip(DeviceLabel->text());
}

// Changes the widgets only; the caller closes the port.
void Form2::ShowPortClosed() {
    openPort->setText("Open");
    openPort->setAccessibleName("Open");
    combo1[0]->setEnabled(true);
}

void Form2::openPort_Click() {
    auto& port = ProgramLink().MSComm1;
    if (port.PortOpen()) {
        port.Close();
        ShowPortClosed();
        EnableDriveCommands(kFalse);
        return;
    }
    // Stays disabled through the wait and the test, so a second click cannot queue another
    // attempt. TestPresence enables it again whether or not the port opens.
    openPort->setEnabled(false);
    WhenLinkFree(ProgramLink(), this, [this] { OpenAndTest(); });
}

void Form2::OpenAndTest() {
    // Held until TestPresence returns, so that closeEvent finds the gate in use and the form is
    // not deleted under a running test.
    ActionGate::Hold hold(gate_);
    TestPresence();
}

// Leaves the port open only if the drive answers. The failure paths need not reset the caption,
// which is still "Open".
void Form2::TestPresence() {
    DriveLink& link = ProgramLink();
    auto& port = link.MSComm1;
    QString reason;
    if (!OpenLinkPort(link, link.PortNumber, link.PortSettings, &reason)) {
        ReportLinkFailure(this, false, reason);
        openPort->setEnabled(true);
        return;
    }
    const bool answers = DriveAnswers(ProgramLink());
    openPort->setEnabled(true);
    if (answers) {
        if (port.PortOpen()) EnableDriveCommands(kTrue);
        openPort->setText("Close");
        openPort->setAccessibleName("Close");
        combo1[0]->setEnabled(false);
        // Hidden, not closed, since closing would delete the form; the parent goes too, or its
        // empty frame would remain.
        if (parentWidget()) parentWidget()->hide();
        hide();
        return;
    }
    port.Close();
    ReportLinkFailure(this, false);
}

void Form2::Command1_Click() { close(); }

void Form2::closeEvent(QCloseEvent* event) {
    if (!gate_.MayClose(event)) return;
    QWidget::closeEvent(event);
}

void ShowConnectDialog() {
    // The system's ports are looked up again each time, so that an adapter plugged in since the
    // start is offered; while a port is open its number keeps its device.
    if (!ProgramLink().MSComm1.PortOpen()) {
        Ports().FillFromSystem();
        if (dialog) dialog->ShowPortDevices();
    }
    if (!dialog) {
        dialog = new Form2();
        AddChildWindow(dialog, kFixedDialogFlags, QSizeF(4020, 2565));
        MoveChildWindow(dialog, 4000, 1480);
    }
    // Undoes the hiding after a successful connection, which covered both the frame and the form.
    if (dialog->parentWidget()) dialog->parentWidget()->show();
    dialog->show();
    if (auto* frame = qobject_cast<QMdiSubWindow*>(dialog->parentWidget()))
        frame->mdiArea()->setActiveSubWindow(frame);
}
