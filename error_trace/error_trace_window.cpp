#include "error_trace/error_trace_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "error_trace/error_history.h"
#include "error_trace/indicator_shape.h"
#include "link/exchange.h"
#include "link/link_turns.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "link/write_source.h"
#include "platform/child_window.h"
#include "platform/clock.h"
#include "platform/geometry.h"
#include "shell/shared_state.h"

namespace {
QPointer<Form4> form4;

constexpr int kBlinkIntervalMs = 200;
constexpr int kBlinkDarkMs = 200;
constexpr int kClearCurrentError = 0;
constexpr int kClearAll = 1;

QFont Arial9() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    return font;
}

QLabel* PlacedLabel(QWidget* parent, const QString& name, const QString& text, QRect where,
                    Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(where);
    label->setAlignment(alignment);
    label->setFont(Arial9());
    label->setAccessibleName(text);
    return label;
}

// A line control: one pixel wide, black, from (x1, y1) to (x2, y2) in 1/1440 inch.
QFrame* PlacedLine(QWidget* parent, int index, double x1, double y1, double x2, double y2) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("Line1_%1").arg(index));
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Qt::black);
    line->setPalette(palette);
    const int left = TwipsToPixels(x1), top = TwipsToPixels(y1);
    line->setGeometry(left, top, std::max(1, TwipsToPixels(x2) - left),
                      std::max(1, TwipsToPixels(y2) - top));
    line->setAccessibleName(QStringLiteral("Separator"));
    return line;
}

QString IndicatorName(int row, int column) {
    return QStringLiteral("%1, record %2")
        .arg(QString::fromLatin1(kErrorKindCaptions[row]))
        .arg(column);
}
}  // namespace

Form4::Form4() {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Error Tracing"));
    setAccessibleName(QStringLiteral("Error Tracing"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(TwipsToPixels(6360), TwipsToPixels(3255));

    for (int row = 0; row < kErrorKinds; ++row)
        Label1[row] = PlacedLabel(this, QStringLiteral("Label1_%1").arg(row),
                                  QString::fromLatin1(kErrorKindCaptions[row]),
                                  TwipsRect(0, 120 + 360 * row, 1335, 255),
                                  Qt::AlignRight | Qt::AlignVCenter);

    for (int column = 0; column < kErrorRecords; ++column) {
        auto* caption =
            PlacedLabel(this, QStringLiteral("Label2_%1").arg(column), QString::number(column),
                        TwipsRect(1560 + 480 * column, 2280, 255, 255), Qt::AlignCenter);
        caption->setAutoFillBackground(true);
        QPalette palette = caption->palette();
        palette.setColor(QPalette::Window, QColor::fromRgb(kColumnCaptionColour));
        caption->setPalette(palette);
        Label2[column] = caption;
    }
    Label2[kErrorRecords] =
        PlacedLabel(this, QStringLiteral("Label2_10"), QStringLiteral("Error Counter"),
                    TwipsRect(0, 2280, 1335, 255), Qt::AlignRight | Qt::AlignVCenter);

    for (int k = 0; k <= 8; ++k)
        Line1[k] = PlacedLine(this, k, 1920 + 480 * k, 120, 1920 + 480 * k, 2520);
    const int rowsY[] = {420, 780, 1140, 1500, 1860};
    for (int k = 0; k < 5; ++k)
        Line1[9 + k] = PlacedLine(this, 9 + k, 1440, rowsY[k], 6240, rowsY[k]);

    for (int column = 0; column < kErrorRecords; ++column) {
        for (int row = 0; row < kErrorKinds; ++row) {
            const int index = IndicatorIndex(row, column);
            auto* shape = new IndicatorShape(this);
            shape->setObjectName(QStringLiteral("Shape1_%1").arg(index));
            shape->setGeometry(TwipsRect(1560 + 480 * column, 120 + 360 * row, 255, 255));
            shape->setAccessibleName(IndicatorName(row, column));
            Shape1[index] = shape;
        }
    }
    // Before the first read every indicator is green.
    ShowColours(IndicatorColours{});

    const char* const captions[] = {"Clear Current Error", "Clear All"};
    const QRect places[] = {TwipsRect(960, 2760, 2175, 375), TwipsRect(4200, 2760, 1695, 375)};
    for (int index = 0; index < 2; ++index) {
        auto* button = new QPushButton(QString::fromLatin1(captions[index]), this);
        button->setObjectName(QStringLiteral("Command1_%1").arg(index));
        button->setGeometry(places[index]);
        button->setFont(Arial9());
        button->setAccessibleName(button->text());
        connect(button, &QPushButton::clicked, this, [this, index] { Command1_Click(index); });
        Command1[index] = button;
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(kBlinkIntervalMs);
    connect(Timer1, &QTimer::timeout, this, &Form4::Timer1_Timer);

    // A close while the busy mark is set waits for the pass or read that ends it.
    gate_.DeferCloseWhen([this] { return busy_; });
}

void Form4::Form_Load() {
    // Busy from the start: a close that comes before the read is carried out when it ends.
    busy_ = true;
    Shared().ToolWindowOpen = kTrue;
    WhenLinkFree(ProgramLink(), this, [this] {
        ActionGate::Hold hold(gate_);
        if (gate_.ClosePending()) {
            // Closed before the read could start: the gate closes the window as this ends.
            busy_ = false;
            return;
        }
        ReadHistory();
    });
}

bool Form4::ReadHistory() {
    busy_ = true;
    Shared().ToolWindowOpen = kTrue;
    const auto records = ReadErrorHistory(ProgramLink());
    if (!records) {
        CloseForLinkFailure();
        return false;
    }
    ShowColours(ColourIndicators(*records));
    Timer1->start(kBlinkIntervalMs);
    if (gate_.ClosePending()) {
        // Closed during the read: the gate closes the window once no handler of it waits.
        busy_ = false;
        return false;
    }
    // The busy mark stays until the end of the next blink pass.
    return true;
}

void Form4::Command1_Click(int index) {
    WhenLinkFree(ProgramLink(), this, [this, index] { ClearHistory(index); });
}

void Form4::ClearHistory(int index) {
    if (gate_.ClosePending() || gate_.Closing()) return;
    ActionGate::Hold hold(gate_);
    const WriteSource source("error tracing window");
    if (!ClearErrorHistory(ProgramLink(), index == kClearCurrentError ? ErrorClear::CurrentError
                                                                      : ErrorClear::WholeHistory)) {
        CloseForLinkFailure();
        return;
    }
    if (gate_.ClosePending()) {
        // Closed during the write: the history need not be read again.
        busy_ = false;
        return;
    }
    if (!ReadHistory()) return;
    if (index == kClearCurrentError) ReadHistory();
}

void Form4::Timer1_Timer() {
    // No pass inside another pass or inside a read or clear of this window, none once the window
    // is closing, and none in the middle of another window's exchange.
    if (gate_.Busy() || gate_.Closing() || LinkInExchange(ProgramLink())) return;
    ActionGate::Hold hold(gate_);
    busy_ = true;
    for (int row = 0; row < kErrorKinds; ++row) {
        const int index = IndicatorIndex(row, 0);
        // The colour is looked at when the pass reaches the indicator: a clear run during the
        // pass recolours the ones still to come.
        if (colours_[index]) {
            Shape1[index]->hide();
            Pause(kBlinkDarkMs);
            Shape1[index]->show();
        }
        if (gate_.ClosePending()) {
            // The gate closes the window as this pass ends.
            busy_ = false;
            return;
        }
    }
    busy_ = false;
}

void Form4::CloseForLinkFailure() {
    // The link stayed dead: the window closes once no handler of it waits (a blink pass this
    // clear interrupted finishes its indicator first). The close is asked before the report, so
    // that nothing more starts while its message is open; the report asks it again.
    busy_ = false;
    close();
    ReportLinkFailure(this, true);
}

void Form4::ShowColours(const IndicatorColours& colours) {
    colours_ = colours;
    for (int index = 0; index < kIndicatorSlots; ++index) {
        if (!Shape1[index]) continue;
        Shape1[index]->SetFillColour(
            QColor::fromRgb(colours[index] ? kRecordedColour : kNotRecordedColour));
        Shape1[index]->setAccessibleDescription(colours[index] ? QStringLiteral("recorded")
                                                               : QStringLiteral("not recorded"));
    }
}

void Form4::closeEvent(QCloseEvent* event) {
    if (!gate_.MayClose(event)) return;
    Timer1->stop();
    Shared().ToolWindowOpen = kFalse;
    event->accept();
}

Form4* ErrorTracingWindow() { return form4; }

void ShowErrorTracingWindow() {
    if (form4) {
        BringChildWindowToFront(form4);
        return;
    }
    auto* form = new Form4();
    // The close button of a child window comes with its system menu.
    if (!AddChildWindow(form, kFixedDialogFlags)) {
        delete form;
        return;
    }
    form4 = form;
    MoveChildWindow(form, 0, 0);
    form->parentWidget()->show();
    form->show();
    if (auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        frame->mdiArea()->setActiveSubWindow(frame);
    form->Form_Load();
}
