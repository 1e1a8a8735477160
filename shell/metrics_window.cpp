/*
 * Shows lines of metrics in a read-only box and edits the one stored number beside them. The spin
 * box holds the working value: it is loaded from the settings at construction, and a change, typed
 * or made through SetSamplePeriodUs, is saved at once and then reported through
 * samplePeriodChanged.
 */
#include "shell/metrics_window.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QSettings>
#include <QVBoxLayout>

#include "platform/accessible_window.h"
#include "shell/program_state.h"

double StoredSamplePeriodUs() {
    return ProgramSettings().value(kSamplePeriodSetting, 0.0).toDouble();
}

MetricsWindow::MetricsWindow(QWidget* parent) : QWidget(parent, Qt::Tool) {
    // Before anything is told to assistive technology, which would fix the role at once.
    ExposeAsWindow(this);
    setObjectName("MetricsWindow");
    setWindowTitle("Metrics");
    setAccessibleName("Metrics");

    samplePeriod = new QDoubleSpinBox(this);
    samplePeriod->setObjectName("SamplePeriod");
    samplePeriod->setAccessibleName("Current loop sample period (us)");
    samplePeriod->setRange(0, 1e6);
    samplePeriod->setDecimals(3);
    samplePeriod->setSuffix(" us");
    // Qt shows this text at the range's minimum, so a stored 0 reads "not set".
    samplePeriod->setSpecialValueText("not set");
    // Loaded before the connection below, so opening the window does not write the setting back.
    samplePeriod->setValue(StoredSamplePeriodUs());
    connect(samplePeriod, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        ProgramSettings().setValue(kSamplePeriodSetting, value);
        // Called after the setting is stored, so a listener that reads StoredSamplePeriodUs gets
        // the new value.
        if (samplePeriodChanged) samplePeriodChanged();
    });

    readout = new QPlainTextEdit(this);
    readout->setObjectName("MetricsReadout");
    readout->setAccessibleName("Metrics of the active window's trace");
    readout->setReadOnly(true);
    readout->setMinimumSize(460, 220);

    auto* form = new QFormLayout;
    form->addRow("Current loop sample period:", samplePeriod);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(readout);
}

double MetricsWindow::SamplePeriodUs() const { return samplePeriod->value(); }

void MetricsWindow::SetSamplePeriodUs(double microseconds) { samplePeriod->setValue(microseconds); }

void MetricsWindow::ShowLines(const QStringList& lines) { readout->setPlainText(lines.join('\n')); }

QStringList MetricsWindow::Lines() const { return readout->toPlainText().split('\n'); }
