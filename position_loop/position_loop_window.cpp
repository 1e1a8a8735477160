/*
 * Builds the position loop tuning window in code, fills it from the drive and routes its keys,
 * option choices and closing. ShowPositionLoopWindow creates the window and has Load run once the
 * link is free. Load reads the parameters and signal settings register by register and switches
 * the pulser off. After that, eventFilter hands Enter to Text1_KeyEnter and option focus to
 * Option1_GotFocus. Two members keep these apart: gate_ is held while the drive is being read, and
 * settings_ tells whether the signal bits are known yet.
 */
#include "position_loop/position_loop_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>

#include "link/exchange.h"
#include "link/link_turns.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/child_window.h"
#include "platform/geometry.h"
#include "platform/numbers.h"
#include "platform/numeric_box.h"
#include "position_loop/parameter_clamps.h"
#include "position_loop/plot_surface.h"
#include "position_loop/position_parameters.h"
#include "position_loop/pulser_entries.h"
#include "position_loop/signal_settings.h"
#include "shell/shared_state.h"
#include "shell/status.h"

namespace {
// Turns null by itself when the closed form is deleted, which lets ShowPositionLoopWindow build a
// new one.
QPointer<Form3> window;

QLabel* PlacedLabel(QWidget* parent, const QString& name, const QString& text, QRect where) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // A caption longer than its place runs on under the control beside it, as it is drawn first.
    where.setWidth(std::max(where.width(), label->sizeHint().width()));
    label->setGeometry(where);
    return label;
}

// Entry box Text1(index) beside its caption, named by it; its keys go through the window's filter.
QLineEdit* EntryBox(QWidget* parent, int index, QLabel* caption, QRect where, QObject* keyFilter) {
    auto* box = new NumericBox(parent);
    box->setObjectName(QStringLiteral("Text1_%1").arg(index));
    box->setAccessibleName(caption->text());
    box->setGeometry(where);
    caption->setBuddy(box);
    // The window's eventFilter sees each key before the box does and finds the box by its pointer
    // in Text1.
    box->installEventFilter(keyFilter);
    return box;
}

// The position loop's trace time list (its own texts, "1s" where the scope says "1000ms"): text
// and trace time in units of 100 ms.
struct PulserTraceTime {
    const char* text;
    int traceTime;
};
constexpr PulserTraceTime kPulserTraceTimes[] = {
    {"100ms", 1}, {"200ms", 2}, {"300ms", 3}, {"400ms", 4}, {"500ms", 5},
    {"600ms", 6}, {"700ms", 7}, {"800ms", 8}, {"900ms", 9}, {"1s", 10},
    {"1.2s", 12}, {"1.5s", 15}, {"2s", 20},   {"2.5s", 25}, {"3s", 30},
};
// An index into the list above, not a trace time: entry 10 is "1.2s" and carries 12.
constexpr int kTraceTimeAtLoad = 10;  // "1.2s"

// Option buttons with the indicator close to its caption, so that "Pulse and Direction" fits
// inside its frame.
class OptionStyle : public QProxyStyle {
  public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // Just this one metric is changed; the rest of the look comes from the base style.
        if (metric == PM_RadioButtonLabelSpacing) return 3;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// In page order: the index of a caption is also the index of its page in SSTab1Pages.
const char* const kTabCaptions[] = {"Parameter", "Internal Pulser", "Scope Setting",
                                    "Singal Setting"};
}  // namespace

Form3::Form3() {
    setObjectName("Form3");
    setWindowTitle("Position Loop Tuning");
    setAttribute(Qt::WA_DeleteOnClose);
    // Never while this window's run, or another window, talks to the drive.
    gate_.RefuseCloseWhen([] { return ProgramLink().LinkIdle == kFalse; });
    // Set before any child exists: the children inherit it, and PlacedLabel measures captions with
    // it.
    QFont font("Arial");
    font.setPointSizeF(8.25);
    setFont(font);
    // The tabbed panel reaches 15 twips below the window's stated height; the window holds it.
    resize(TwipsToPixels(6570), TwipsToPixels(5535));

    BuildStatusBar();
    Picture1 = new PlotSurface(this);
    Picture1->setObjectName("Picture1");
    Picture1->setAccessibleName("Following error, velocity and current traces");
    Picture1->setGeometry(TwipsRect(0, 360, 6555, 3090));
    // The surface reports the pointer in its current scale, so the handlers receive a sample
    // number and a value in the dominant group's unit.
    Picture1->mouseDown = [this](int button, QPointF at) {
        Picture1_MouseDown(button, float(at.x()), float(at.y()));
    };
    Picture1->mouseMove = [this](int button, QPointF at) {
        Picture1_MouseMove(button, float(at.x()), float(at.y()));
    };
    Picture1->mouseUp = [this](int button, QPointF at) {
        Picture1_MouseUp(button, float(at.x()), float(at.y()));
    };
    // The tab order links controls that must already exist, so the pages are built first.
    BuildTabs();
    SetTabOrder();

    DataSource = new QTimer(this);
    DataSource->setObjectName("DataSource");
    // Only the interval is set here; the constructor does not start the timer.
    DataSource->setInterval(3210);
    connect(DataSource, &QTimer::timeout, this, &Form3::DataSource_Timer);
    // Stays set until closeEvent accepts a close.
    Shared().ToolWindowOpen = kTrue;
}

Form3::~Form3() = default;

// Lays nine sunken labels side by side: a narrow status panel, then four pairs of a readout and
// its unit.
void Form3::BuildStatusBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName("StatusBar1");
    bar->setAccessibleName("Pointer readout");
    bar->setGeometry(TwipsRect(0, 0, 6570, 360));
    static const char* const texts[] = {
        "", "", "Cur:", "mA", "Vel:", "r/min", "Pos:", "p", "Time:", "ms"};
    // In twips, with entry 0 unused so that panels count from 1. The widths add up to 6551 and fit
    // the bar's 6570.
    static const int widths[] = {0, 21, 1200, 440, 1200, 550, 1200, 300, 1200, 440};
    static const char* const names[] = {"",
                                        "Status",
                                        "Current under the pointer",
                                        "Current unit",
                                        "Velocity under the pointer",
                                        "Velocity unit",
                                        "Position under the pointer",
                                        "Position unit",
                                        "Time under the pointer",
                                        "Time unit"};
    double left = 0;
    for (int panel = 1; panel <= 9; ++panel) {
        auto* label = new QLabel(texts[panel], bar);
        label->setObjectName(QStringLiteral("StatusBar1_Panel%1").arg(panel));
        label->setAccessibleName(names[panel]);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The running left edge stays in twips and is converted for each panel, so pixel rounding
        // does not add up. Panel 4 starts at 21 + 1200 + 440 = 1661.
        label->setGeometry(TwipsRect(left, 30, widths[panel], 315));
        left += widths[panel];
        StatusBar1[panel] = label;
    }
}

// Stacks a tab row, a raised panel and four pages in one widget. The pages are siblings of the
// panel and are created after it, so they lie on top.
void Form3::BuildTabs() {
    SSTab1 = new QWidget(this);
    SSTab1->setObjectName("SSTab1");
    SSTab1->setAccessibleName("Settings");
    const QRect area = TwipsRect(0, 3480, 6555, 2055);
    SSTab1->setGeometry(area);

    // The tab row is as high as the controls nearest to it allow; positions on the pages are
    // taken from the panel's top-left corner, tab row included.
    const int rowHeight = TwipsToPixels(240);
    auto* panel = new QFrame(SSTab1);
    panel->setObjectName("SSTab1Panel");
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    panel->setGeometry(0, rowHeight, area.width(), area.height() - rowHeight);

    SSTab1Tabs = new QTabBar(SSTab1);
    SSTab1Tabs->setObjectName("SSTab1Tabs");
    SSTab1Tabs->setAccessibleName("Settings tabs");
    SSTab1Tabs->setExpanding(true);
    SSTab1Tabs->setDrawBase(false);
    SSTab1Tabs->setFocusPolicy(Qt::StrongFocus);
    // A style sheet width excludes padding, border and margin, which add 4, 2 and 1 pixels to a
    // tab; the 8 taken from each quarter make room for them. The height likewise leaves a pixel
    // for the top border.
    SSTab1Tabs->setStyleSheet(
        QStringLiteral("QTabBar::tab { height: %1px; width: %2px; padding: 0px 2px; "
                       "border: 1px solid #A0A0A0; border-bottom: none; background: #DCDCDC; "
                       "margin-right: 1px; }"
                       "QTabBar::tab:selected { background: palette(window); }")
            .arg(rowHeight - 1)
            .arg(area.width() / 4 - 8));
    SSTab1Tabs->setUsesScrollButtons(false);
    SSTab1Tabs->setFont(font());  // a style sheet would otherwise give it the desktop's font
    for (const char* caption : kTabCaptions) SSTab1Tabs->addTab(caption);
    SSTab1Tabs->setGeometry(0, 0, area.width(), rowHeight);

    static const char* const pageNames[] = {"SSTab1_Parameter", "SSTab1_InternalPulser",
                                            "SSTab1_ScopeSetting", "SSTab1_SingalSetting"};
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget(SSTab1);
        page->setObjectName(pageNames[i]);
        page->setAccessibleName(kTabCaptions[i]);
        // The page covers the whole area for now, so the builders can use positions measured from
        // the panel's corner.
        page->setGeometry(0, 0, area.width(), area.height());
        SSTab1Pages[size_t(i)] = page;
    }
    BuildParameterTab(SSTab1Pages[0]);
    BuildPulserTab(SSTab1Pages[1]);
    BuildScopeTab(SSTab1Pages[2]);
    BuildSignalTab(SSTab1Pages[3]);
    // The pages cover only the panel below the tab row, so the row keeps its clicks.
    for (QWidget* page : SSTab1Pages) {
        // The page starts lower by the tab row, so its children move up by as much and stay where
        // they were on the window. With a row of 16 pixels, a box at 24 moves to 8.
        page->setGeometry(0, rowHeight, area.width(), area.height() - rowHeight);
        // Only direct children move. The option buttons sit inside frames and travel with them;
        // moving them as well would shift them twice.
        for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->move(child->x(), child->y() - rowHeight);
    }
    // Connected after the tabs are added, because adding the first one already signals a change.
    // The first page is therefore shown by the direct call below.
    connect(SSTab1Tabs, &QTabBar::currentChanged, this, [this](int index) { ShowTab(index); });
    ShowTab(0);
}

void Form3::ShowTab(int index) {
    // Changing the tab signals back into this method; by then the index matches, so the second
    // call goes straight on to the pages.
    if (SSTab1Tabs->currentIndex() != index) SSTab1Tabs->setCurrentIndex(index);
    for (int i = 0; i < 4; ++i) SSTab1Pages[size_t(i)]->setVisible(i == index);
}

// Takes captions from the parameter table, so the labels, registers and limits of a box share one
// source; only the places are given here.
void Form3::BuildParameterTab(QWidget* page) {
    struct Place {
        int index;
        int labelLeft, labelTop, boxLeft, boxTop, boxWidth;
    };
    // Positions and widths in twips, measured from the panel's top-left corner.
    static const Place places[] = {
        {0, 120, 360, 480, 360, 615},   {1, 120, 720, 480, 720, 615},
        {2, 120, 1200, 480, 1080, 615}, {5, 1320, 360, 2760, 360, 735},
        {6, 1320, 720, 2760, 720, 735}, {7, 1200, 1080, 2760, 1080, 735},
        {8, 3600, 360, 5520, 360, 735}, {4, 4200, 840, 5520, 840, 735},
    };
    // All captions are made before any box: later siblings lie on top, so a long caption cannot
    // cover a neighbouring box.
    for (const Place& place : places) {
        // The result is used untested, so each index listed in places needs a row in
        // ParameterRows.
        const ParameterRow* row = ParameterRowOfBox(place.index);
        Label1[size_t(place.index)] = PlacedLabel(
            page, QStringLiteral("Label1_%1").arg(place.index), row->label,
            TwipsRect(place.labelLeft, place.labelTop, place.boxLeft - place.labelLeft, 255));
    }
    for (const Place& place : places)
        Text1[size_t(place.index)] =
            EntryBox(page, place.index, Label1[size_t(place.index)],
                     TwipsRect(place.boxLeft, place.boxTop, place.boxWidth, 315), this);
    // The name, style and click handler of this button are added in BuildScopeTab, which must run
    // after this.
    Command1[1] = new QPushButton("Start", page);
    Command1[1]->setGeometry(TwipsRect(5040, 1200, 975, 375));
}

void Form3::BuildPulserTab(QWidget* page) {
    struct Place {
        int index;
        const char* label;
        int labelLeft, top, boxLeft;
    };
    // The indices 9 to 13 are the ones Text1_KeyEnter and LoadFromDrive pair with the five pulser
    // entries, so the order velocity, acceleration, distance, interval, repeat must agree in all
    // three places.
    static const Place places[] = {
        {9, "Velocity (rpm):", 120, 480, 1320},  {10, "Acceleration:", 2400, 480, 3360},
        {11, "Distance (ps):", 4440, 480, 5520}, {12, "Interval (ms):", 240, 960, 1320},
        {13, "Repeat Times:", 2280, 960, 3360},
    };
    for (const Place& place : places)
        Label1[size_t(place.index)] = PlacedLabel(
            page, QStringLiteral("Label1_%1").arg(place.index), place.label,
            TwipsRect(place.labelLeft, place.top, place.boxLeft - place.labelLeft, 255));
    for (const Place& place : places)
        Text1[size_t(place.index)] = EntryBox(page, place.index, Label1[size_t(place.index)],
                                              TwipsRect(place.boxLeft, place.top, 855, 315), this);
    // Like the parameter page's button, it is completed in BuildScopeTab.
    Command1[0] = new QPushButton("Start", page);
    Command1[0]->setGeometry(TwipsRect(5040, 1080, 975, 375));
}

void Form3::BuildScopeTab(QWidget* page) {
    struct Box {
        int index;
        const char* caption;
        int left, top, width, height;
        bool checked;
    };
    // The last column serves twice: a channel that starts unchecked is also disabled.
    static const Box boxes[] = {
        {1, "Measured Current", 120, 240, 2055, 255, true},
        {6, "Following Error", 2160, 240, 1695, 255, true},
        {8, "Target position", 4440, 240, 1575, 255, false},
        {4, "Measured Velocity", 120, 720, 1935, 240, true},
        {7, "Measured Position", 2160, 720, 1935, 255, false},
    };
    for (const Box& box : boxes) {
        auto* check = new QCheckBox(box.caption, page);
        check->setObjectName(QStringLiteral("Check1_%1").arg(box.index));
        check->setAccessibleName(box.caption);
        check->setGeometry(TwipsRect(box.left, box.top, box.width, box.height));
        check->setChecked(box.checked);
        check->setEnabled(box.checked);  // nothing enables the position boxes
        const int index = box.index;
        // The clicked signal comes from the user's clicks and not from setChecked, so setting a
        // box in code does not run the handler.
        connect(check, &QCheckBox::clicked, this, [this, index] { Check1_Click(index); });
        Check1[size_t(box.index)] = check;
    }
    Label2 = PlacedLabel(page, "Label2", "Trace Time:", TwipsRect(4320, 720, 1095, 255));
    Combo1 = new QComboBox(page);
    Combo1->setObjectName("Combo1");
    Combo1->setAccessibleName("Trace Time:");
    Combo1->setEditable(false);
    Combo1->setGeometry(TwipsRect(5400, 720, 975, 330));
    // The trace time travels as item data, so the text can be worded freely: "1.5s" carries 15.
    for (const PulserTraceTime& item : kPulserTraceTimes)
        Combo1->addItem(item.text, item.traceTime);
    Label2->setBuddy(Combo1);
    Command1[2] = new QPushButton("Start", page);
    Command1[2]->setGeometry(TwipsRect(4920, 1200, 975, 375));

    // Finishes the Start buttons of all three pages. The first two come from the parameter and
    // pulser builders, so this page has to be built after them.
    for (int i = 0; i < 3; ++i) {
        QPushButton* button = Command1[size_t(i)];
        button->setObjectName(QStringLiteral("Command1_%1").arg(i));
        button->setAccessibleName("Start");
        button->setStyleSheet(
            "QPushButton { background-color: #FF8000; border: 1px solid #7F4000; }"
            "QPushButton:pressed { background-color: #E07000; }"
            "QPushButton:focus { border: 2px solid #7F4000; }");
        button->setFont(font());
        connect(button, &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }
}

// Builds three frames with two options each; the option numbers index both the captions and
// Option1.
void Form3::BuildSignalTab(QWidget* page) {
    struct Group {
        const char* name;
        const char* caption;
        int left;
        int upper, lower;
    };
    static const Group groups[] = {
        {"Frame2_1", "Direction Logic", 120, OptionPositive, OptionNegative},
        {"Frame1", "Pulse Active Edge", 2265, OptionRising, OptionFalling},
        {"Frame2_0", "Command Type", 4320, OptionPulseAndDirection, OptionCwCcw},
    };
    // One style object serves all the buttons. setStyle does not take ownership, so the window
    // becomes its parent and deletes it.
    auto* optionStyle = new OptionStyle;
    optionStyle->setParent(this);
    // Indexed by option number, so the order must follow the Option constants and not the layout
    // of the frames.
    static const char* const captions[] = {"Rising", "Falling",  "Pulse and Direction",
                                           "CW/CCW", "Negative", "Positive"};
    for (const Group& group : groups) {
        auto* frame = new QGroupBox(group.caption, page);
        frame->setObjectName(group.name);
        frame->setAccessibleName(group.caption);
        frame->setGeometry(TwipsRect(group.left, 360, 2000, 1095));
        // The caption in blue; the options inside keep the usual text colour.
        QPalette captionColour = frame->palette();
        captionColour.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xC0));
        frame->setPalette(captionColour);
        int top = 360;
        for (int option : {group.upper, group.lower}) {
            // The frame as parent makes its two buttons exclude each other without affecting the
            // other frames.
            auto* button = new QRadioButton(captions[option], frame);
            button->setObjectName(QStringLiteral("Option1_%1").arg(option));
            button->setAccessibleName(captions[option]);
            button->setStyle(optionStyle);
            button->setGeometry(TwipsRect(240, top, 1680, 255));
            button->resize(std::max(button->width(), button->sizeHint().width()), button->height());
            QPalette plain = button->palette();
            // The button would inherit the blue caption colour from the frame. Each state is
            // copied from the page separately, so a disabled option keeps its disabled colour.
            for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                plain.setColor(group, QPalette::WindowText,
                               page->palette().color(group, QPalette::WindowText));
            button->setPalette(plain);
            // The filter watches for the focus arriving, which is what counts as choosing an
            // option.
            button->installEventFilter(this);
            Option1[size_t(option)] = button;
            top += 360;
        }
    }
    Frame2[1] = page->findChild<QGroupBox*>("Frame2_1");
    Frame1 = page->findChild<QGroupBox*>("Frame1");
    Frame2[0] = page->findChild<QGroupBox*>("Frame2_0");
    // The drive may report "CW/CCW"; the user cannot choose it here.
    Option1[OptionCwCcw]->setEnabled(false);
    // Starting values until the drive's settings are read. Checking in code moves no focus, so
    // nothing is written to the drive.
    Option1[OptionRising]->setChecked(true);
    Option1[OptionPositive]->setChecked(true);
    Option1[OptionCwCcw]->setChecked(true);
}

void Form3::Load() {
    if (gate_.Closing()) return;
    // A Start pressed while the boxes are still being filled runs once they are; an option
    // chosen meanwhile is written with the settings the drive reports.
    ActionGate::Hold hold(gate_);
    settings_ = DriveSettings::Reading;
    // The hold ends after this assignment, so an option choice put off until the gate is idle
    // finds Read or NotRead here.
    settings_ = LoadFromDrive() ? DriveSettings::Read : DriveSettings::NotRead;
}

// Reads the eight parameters, then the signal settings, switches the pulser off and shows the
// stored pulser entries. The first exchange that fails ends the load, and what was read before it
// stays stored and shown.
bool Form3::LoadFromDrive() {
    Shared().ToolWindowOpen = kTrue;
    PlotActive = kFalse;
    SetStatusText(kStatusCommunicating);
    // Stays false across all the exchanges, which makes the window refuse to close until the load
    // has finished.
    ProgramLink().LinkIdle = kFalse;
    Combo1->setCurrentIndex(kTraceTimeAtLoad);
    ShowTab(0);

    for (const ParameterRow& row : ParameterRows()) {
        const auto reply = Exchange(ProgramLink(), kReadRegisters, row.reg, 1, kWindowAttempts);
        if (!reply) {
            ReportLinkFailure(this, false);
            return false;
        }
        // The drive's value is shown as it is, without the clamp of the Enter key: a Kp of 0 read
        // here stays 0.
        const uint16_t value = reply->Word();
        *row.stored = value;
        Text1[size_t(row.box)]->setText(QString::number(value));
    }
    const auto settings =
        Exchange(ProgramLink(), kReadRegisters, Reg::SignalSettings, 1, kWindowAttempts);
    if (!settings) {
        ReportLinkFailure(this, false);
        return false;
    }
    PositionSettings().SignalSettings = settings->Word();
    const SignalOptions shown = OptionsForSignalSettings(PositionSettings().SignalSettings);
    // One option per frame; checking it clears its partner. This also works for the disabled
    // CW/CCW button, and no write follows because the focus does not move.
    for (int option : {shown.edge, shown.commandType, shown.directionLogic})
        Option1[size_t(option)]->setChecked(true);

    // Opening the window thus changes the drive as well: the pulser command is set to 0 before the
    // status turns to ready.
    if (!Exchange(ProgramLink(), kWriteRegister, Reg::PulserCommand, 0, kWindowAttempts)) {
        ReportLinkFailure(this, false);
        return false;
    }
    const float entries[] = {
        PositionSettings().PulserEntryVelocity, PositionSettings().PulserEntryAcceleration,
        PositionSettings().PulserEntryDistance, PositionSettings().PulserEntryInterval,
        PositionSettings().PulserEntryRepeat};
    // These values come from this program's settings and not from the drive; entry i belongs to
    // box 9 + i.
    for (int i = 0; i < 5; ++i) Text1[size_t(9 + i)]->setText(ShortestText(entries[i]));
    ProgramLink().LinkIdle = kTrue;
    SetStatusText(kStatusReady);
    return true;
}

// Serves both the entry boxes and the option buttons. Returning true swallows the event, while
// false or the base call lets the widget handle it.
bool Form3::eventFilter(QObject* watched, QEvent* event) {
    for (int i = 0; i < int(Text1.size()); ++i) {
        // Unused places in Text1 are null and never equal the watched object.
        if (watched != Text1[size_t(i)] || event->type() != QEvent::KeyPress) continue;
        auto* key = static_cast<QKeyEvent*>(event);
        // Tab and Shift+Tab move the focus before the box sees a key; they type nothing.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) break;
        // The filter is about typed characters: Ctrl+A, Ctrl+V and the like edit the box.
        if (IsEditingShortcut(key)) break;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter is handled here in full and does not reach the box.
            Text1_KeyEnter(i);
            return true;
        }
        // A key that does not pass is swallowed, so the character never appears in the box.
        return !NumericKeyPasses(key);
    }
    for (int i = 0; i < int(Option1.size()); ++i) {
        if (watched != Option1[size_t(i)] || event->type() != QEvent::FocusIn) continue;
        // The window coming back to the front hands the focus back without a choice by the user.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // The event itself is not swallowed, so the button still takes the focus as usual.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            Option1_GotFocus(i);
    }
    return QWidget::eventFilter(watched, event);
}

void Form3::closeEvent(QCloseEvent* event) {
    // A tune stops first and puts back the pulser and the gains; the close follows it.
    if (tuning_) {
        // The flag remembers the request, since this close event is turned down and will not come
        // again by itself.
        closeAfterTune_ = true;
        event->ignore();
        return;
    }
    // The clean-up below waits for the gate's consent: a refused close must leave the timer
    // running and the window marked as open.
    if (!gate_.MayClose(event)) return;
    DataSource->stop();
    Shared().ToolWindowOpen = kFalse;
    event->accept();
}

void Form3::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    RedrawPositionPlot();
}

// Null while no position loop window exists, so callers must test the result.
Form3* PositionLoopWindow() { return window; }

void ShowPositionLoopWindow() {
    // At most one window exists at a time; a second request raises it without loading again, so
    // entries in progress are kept.
    if (window) {
        BringChildWindowToFront(window);
        return;
    }
    window = new Form3();
    OpenToolWindow(window);
    Form3* form = window;
    // The load may start later. It uses the pointer to this form, because window could by then be
    // null or refer to a newer one.
    WhenLinkFree(ProgramLink(), form, [form] { form->Load(); });
}
