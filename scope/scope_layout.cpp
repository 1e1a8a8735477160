// The scope window's controls at their places (1/1440 inch, relative to the window's client
// area or to their frame).
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "platform/geometry.h"
#include "scope/scope_plot.h"
#include "scope/scope_window.h"

namespace {
// Frame2 with the axes' tick marks, which the plot surface covers where they overlap it.
class TickFrame : public QWidget {
  public:
    using QWidget::QWidget;
    // BuildLayout fills this while the window is being built. Adding a line does not itself cause
    // a repaint, so a later change needs an update() to show.
    std::vector<QLine> ticks;  // pixels

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour comes from the palette at paint time, so the ticks follow a change of
        // palette.
        painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
        for (const QLine& tick : ticks) painter.drawLine(tick);
    }
};

QLine TwipsLine(double x1, double y1, double x2, double y2) {
    return QLine(TwipsToPixels(x1), TwipsToPixels(y1), TwipsToPixels(x2), TwipsToPixels(y2));
}

// Makes one axis label with the placeholder text "0". Its size and accessible name are taken from
// that "0", and neither follows a later setText by itself.
QLabel* AxisLabel(QWidget* parent, const QString& name, double x, double y, const QColor& color,
                  const QString& description) {
    auto* label = new QLabel(QStringLiteral("0"), parent);
    label->setObjectName(name);
    label->move(TwipsToPixels(x), TwipsToPixels(y));
    // A default-constructed QColor is invalid and leaves the inherited text colour; the time axis
    // is built that way.
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    label->setAccessibleName(label->text());
    label->setAccessibleDescription(description);
    label->adjustSize();
    return label;
}

// A caption whose text stays as given, so it serves as the accessible name too and needs no
// separate description.
QLabel* Title(QWidget* parent, const QString& name, const QString& text, double x, double y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAccessibleName(text);
    label->move(TwipsToPixels(x), TwipsToPixels(y));
    label->adjustSize();
    return label;
}
}  // namespace

// Creates the window's controls and stores their pointers in the form's members, so it has to run
// before code that uses those. Frames come before their contents because they are the parents, and
// Qt deletes children along with their parent.
void Form5::BuildLayout() {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Scope"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    // Set before the children exist: they inherit the font, and their adjustSize calls then
    // measure the text in it.
    setFont(font);
    setFixedSize(TwipsToPixels(11970), TwipsToPixels(7725));

    // Frame2: the plot, its axes and their tick marks.
    auto* frame2 = new TickFrame(this);
    Frame2 = frame2;
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setAccessibleName(QStringLiteral("Scope plot and axes"));
    Frame2->setGeometry(TwipsRect(0, 0, 11895, 6975));

    Picture1 = new ScopePlot(Frame2);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setAccessibleName(
        QStringLiteral("Scope traces: measured current, measured velocity, following error"));
    Picture1->setGeometry(TwipsRect(1080, 360, 9015, 6000));
    Picture1->setFont(font);
    Picture1->Clear();

    const QColor red(0xFF, 0x00, 0x00), green(0x00, 0x80, 0x00), pink(0xFF, 0x80, 0xFF);
    static constexpr double kTimeLabelX[11] = {960,  1920, 2880, 3720, 4560, 5400,
                                               6360, 7200, 8160, 9000, 9960};
    // One index serves all four axes, with 0 at the bottom or left, matching the order in
    // ScopeAxisTexts.
    for (int i = 0; i <= 10; ++i) {
        const auto index = size_t(i);
        // Pixel y grows downwards, so the height is subtracted: label 0 lies at 6240, label 5 at
        // 3300 and label 10 at 360, level with the plot's top edge.
        Label3[index] = AxisLabel(Frame2, QStringLiteral("Label3_%1").arg(i), 120, 6240 - 588 * i,
                                  red, QStringLiteral("Current axis, A"));
        Label4[index] = AxisLabel(Frame2, QStringLiteral("Label4_%1").arg(i), kTimeLabelX[i], 6480,
                                  QColor(), QStringLiteral("Time axis, ms"));
        Label6[index] = AxisLabel(Frame2, QStringLiteral("Label6_%1").arg(i), 10440, 6240 - 588 * i,
                                  green, QStringLiteral("Velocity axis, r/min"));
        // Steps of 600 would put label 10 at 6240 - 6000 = 240, above the plot's top edge, so it
        // is placed at 360 like the top labels of the other two vertical axes.
        Label5[index] = AxisLabel(Frame2, QStringLiteral("Label5_%1").arg(i), 11280,
                                  i == 10 ? 360 : 6240 - 600 * i, pink,
                                  QStringLiteral("Position axis, pulses"));
    }
    Label9 = Title(Frame2, QStringLiteral("Label9"), QStringLiteral("Cur (A)"), 0, 120);
    Label8 = Title(Frame2, QStringLiteral("Label8"), QStringLiteral("Time (ms)"), 5040, 6720);
    Label10 = Title(Frame2, QStringLiteral("Label10"), QStringLiteral("Vel (r/min)"), 10200, 120);
    Label11 = Title(Frame2, QStringLiteral("Label11"), QStringLiteral("Pos (p)"), 11160, 120);

    // The two vertical tables run from top to bottom, the reverse of the labels: entry 0 is the
    // tick at the top, beside label 10.
    static constexpr double kLeftTickY[11] = {390,  960,  1575, 2175, 2775, 3375,
                                              3975, 4575, 5175, 5775, 6345};
    static constexpr double kRightTickY[11] = {390,  960,  1560, 2160, 2760, 3360,
                                               3960, 4560, 5160, 5760, 6345};
    static constexpr double kTimeTickX[11] = {1080, 1960, 2880, 3760, 4680, 5560,
                                              6480, 7360, 8280, 9160, 10080};
    for (int i = 0; i <= 10; ++i) {
        // The plot's left edge is at 1080, so the part of the top tick from there to 1120 lies
        // beneath the plot.
        frame2->ticks.push_back(
            TwipsLine(1000, kLeftTickY[i], i == 0 ? 1120 : 1080, kLeftTickY[i]));
        // The plot ends at 1080 + 9015 = 10095 and hides what is left of that. The visible part is
        // 40 units long, or 70 for the top tick.
        frame2->ticks.push_back(
            TwipsLine(9975, kRightTickY[i], i == 0 ? 10165 : 10135, kRightTickY[i]));
        // These hang from the plot's lower edge, 360 + 6000 = 6360, down to the row of time labels
        // at 6480.
        frame2->ticks.push_back(TwipsLine(kTimeTickX[i], 6360, kTimeTickX[i], 6480));
    }
    // Later siblings stack above earlier ones, so the labels made after Picture1 would otherwise
    // cover it wherever they overlap. The ticks are beneath it in any case, since a parent paints
    // before its children.
    Picture1->raise();

    // Frame1: the channel check boxes, the trace time and Start/Stop.
    auto* frame1 = new QGroupBox(this);
    Frame1 = frame1;
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setAccessibleName(QStringLiteral("Capture"));
    Frame1->setGeometry(TwipsRect(0, 7080, 11895, 615));

    // Entry 0 is a filler that lets the tables share Check1's indices 1 to 3. The order matters:
    // Timer1Tick reads box 1 as current, 2 as velocity and 3 as following error.
    const char* captions[4] = {nullptr, "Measured Current", "Measured Velocity", "Following Error"};
    const double checkX[4] = {0, 120, 2400, 4680};
    for (int i = 1; i <= 3; ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(captions[i]), Frame1);
        box->setObjectName(QStringLiteral("Check1_%1").arg(i));
        box->setAccessibleName(box->text());
        box->setChecked(true);
        box->move(TwipsToPixels(checkX[i]), TwipsToPixels(240));
        box->adjustSize();
        Check1[size_t(i)] = box;
    }
    Label2 = new QLabel(QStringLiteral("Trace Time:"), Frame1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAccessibleName(Label2->text());
    Label2->move(TwipsToPixels(6885), TwipsToPixels(277));
    Label2->adjustSize();
    // The list of trace times is still empty when this method returns.
    Combo1 = new QComboBox(Frame1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setAccessibleName(QStringLiteral("Trace Time:"));
    Combo1->setGeometry(TwipsRect(8040, 217, 1455, 300));
    Label2->setBuddy(Combo1);
    Command1 = new QPushButton(QStringLiteral("Start"), Frame1);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAccessibleName(Command1->text());
    Command1->setGeometry(TwipsRect(9720, 173, 1575, 375));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Setting the interval does not start the timer. A tick that arrives while a capture still
    // holds the gate returns at once, so captures may follow one another more slowly than every 50
    // ms.
    Timer1->setInterval(50);
    err = new QTimer(this);
    err->setObjectName(QStringLiteral("err"));
    err->setInterval(1000);
}
