// The position loop plot: the traces of the last capture, each group on its own scale, the
// channel check boxes, the pointer readout in the window's status bar and the zoom.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPen>
#include <cmath>

#include "analysis/kept_runs.h"
#include "link/protocol.h"
#include "platform/area_picture.h"
#include "platform/clock.h"
#include "platform/mouse_buttons.h"
#include "platform/numbers.h"
#include "platform/picture_frame.h"
#include "platform/serial_port.h"
#include "position_loop/parameter_clamps.h"
#include "position_loop/plot_surface.h"
#include "position_loop/position_loop_window.h"
#include "scope/trace_state.h"

namespace {
struct DrawnChannel {
    int bit;
    int16_t WindowTrace::*flag;
    ScaleGroupIndex group;
    QColor colour;
};

const DrawnChannel kChannels[] = {
    {0, &WindowTrace::TraceFollowingError, GroupPosition, QColor(0x00, 0x00, 0xFF)},
    {4, &WindowTrace::TraceMeasuredVelocity, GroupVelocity, QColor(0x00, 0xFF, 0x00)},
    {7, &WindowTrace::TraceMeasuredCurrent, GroupCurrent, QColor(0xFF, 0x00, 0x00)},
};

// A reference trace in a pale tint of its channel's colour; the cursors in colours no trace has.
const QColor kReferenceColours[] = {QColor(0x99, 0x99, 0xFF), QColor(0x99, 0xDD, 0x99),
                                    QColor(0xFF, 0x99, 0x99)};
const QColor kCursorA(0xFF, 0x80, 0x00);
const QColor kCursorB(0x80, 0x00, 0xFF);

// The record's channels in the order of kChannels, and the units the plot draws them in.
const ChannelRole kRoles[] = {ChannelRole::FollowingError, ChannelRole::Velocity,
                              ChannelRole::Current};
const char* const kUnits[] = {"pulses", "r/min", "mA"};
const char* const kLegendNames[] = {"following error (pulses)", "velocity (r/min)", "current (mA)"};

void SetGroupScale(PlotSurface& plot, const PositionPlotView& view, ScaleGroupIndex group, int l) {
    switch (group) {
        case GroupPosition:
            plot.SetVerticalScale(view.PositionTop[size_t(l)], view.PositionHeight[size_t(l)]);
            break;
        case GroupVelocity:
            plot.SetVerticalScale(view.VelocityTop[size_t(l)], view.VelocityHeight[size_t(l)]);
            break;
        case GroupCurrent:
            plot.SetVerticalScale(view.CurrentTop[size_t(l)], view.CurrentHeight[size_t(l)]);
            break;
    }
}

int LevelShown(const PositionPlotView& view) {
    return std::clamp<int>(view.ViewLevel, 0, kViewLevels - 1);
}
}  // namespace

void Form3::RedrawPositionPlot() {
    if (!Picture1) return;
    Picture1->Cls();
    const float left = Picture1->ScaleLeft();
    const float top = Picture1->ScaleTop();
    const float right = left + Picture1->ScaleWidth();
    const float bottom = top + Picture1->ScaleHeight();
    Picture1->PlaceLine(0, left, bottom, left, top);
    Picture1->PlaceLine(1, left, top, right, top);
    Picture1->PlaceLine(2, right, top, right, bottom);
    Picture1->PlaceLine(3, left, bottom, right, bottom);
    // Before the first capture only kept runs can be shown.
    if (PlotActive == kFalse && overlays_.empty()) return;

    const int l = LevelShown(View);
    // Before the first scales there is nothing to draw against.
    if (View.ViewWidth[size_t(l)] <= 0 || View.ViewHeight[size_t(l)] == 0) return;
    Picture1->SetHorizontalScale(View.ViewLeft[size_t(l)], View.ViewWidth[size_t(l)]);
    const int first = View.ViewLeft[size_t(l)];
    const int last = first + View.ViewWidth[size_t(l)] - 1;
    for (size_t i = 0; i < overlays_.size(); ++i) {
        const QColor colour = OverlayColour(int(i), false);
        DrawKeptRun(overlays_[i].trace, l, {colour, colour, colour});
    }
    if (reference_) DrawKeptRun(*reference_, l, kReferenceColours);
    for (const DrawnChannel& channel : kChannels) {
        if (Trace.*channel.flag == kFalse) continue;
        SetGroupScale(*Picture1, View, channel.group, l);
        const std::vector<float>& trace = Trace.ChannelTraces[size_t(channel.bit)];
        // A zoomed view can reach one sample past the end; its last segment is left out.
        std::vector<QPointF> points;
        for (int i = std::max(first, 0); i <= last && i + 1 < int(trace.size()); ++i) {
            if (points.empty()) points.emplace_back(float(i), trace[size_t(i)]);
            points.emplace_back(float(i + 1), trace[size_t(i + 1)]);
        }
        Picture1->DrawSegments(points, QPen(channel.colour, 1));
    }
    Picture1->SetVerticalScale(View.ViewTop[size_t(l)], View.ViewHeight[size_t(l)]);
    if (CursorsOn()) DrawCursors(l);
}

void Form3::DrawKeptRun(const TraceRecord& run, int l, const QColor (&colours)[3]) {
    const int first = std::max<int>(View.ViewLeft[size_t(l)], 0);
    const int last = View.ViewLeft[size_t(l)] + View.ViewWidth[size_t(l)] - 1;
    for (size_t c = 0; c < std::size(kChannels); ++c) {
        if (Trace.*kChannels[c].flag == kFalse) continue;
        const std::vector<float> r = ChannelValuesIn(run, kRoles[c], kUnits[c]);
        // Physical units on today's scale of the group, so it stays true through zooms.
        SetGroupScale(*Picture1, View, kChannels[c].group, l);
        std::vector<QPointF> points;
        for (int i = first; i <= last && i + 1 < int(r.size()); ++i) {
            if (points.empty()) points.emplace_back(float(i), r[size_t(i)]);
            points.emplace_back(float(i + 1), r[size_t(i + 1)]);
        }
        Picture1->DrawPolyline(points, colours[c]);
    }
}

void Form3::DrawCursors(int l) {
    const float top = View.ViewTop[size_t(l)];
    const float bottom = top + View.ViewHeight[size_t(l)];
    if (cursors_.a)
        Picture1->DrawLine(float(*cursors_.a), top, float(*cursors_.a), bottom, kCursorA);
    if (cursors_.b)
        Picture1->DrawLine(float(*cursors_.b), top, float(*cursors_.b), bottom, kCursorB);
}

void Form3::KeepCapture() {
    TraceRecord trace;
    // A sample lasts the trace time in drive ticks of 0.5 ms.
    trace.sampleMs = TraceSettings().TraceTime * 0.5;
    const auto channel = [this](int bit) {
        std::vector<float> values = Trace.ChannelTraces[size_t(bit)];
        const size_t samples = size_t(kTraceSamples);
        values.resize(samples, 0.0f);
        return values;
    };
    // Named as the window's readout panels name them, in whole units.
    trace.channels = {
        {ChannelRole::Current, "current_mA", "mA", channel(7), {"I", "mA", 0}},
        {ChannelRole::Velocity, "velocity_rpm", "r/min", channel(4), {"V", "r/min", 0}},
        {ChannelRole::FollowingError, "position_p", "pulses", channel(0), {"P", "p", 0}}};
    trace.port = ProgramLink().MSComm1.DeviceName();
    trace.taken = QDateTime::fromMSecsSinceEpoch(WallClockMs());
    // The loop's parameters as the drive holds them, then the pulser's as Start sent them (its
    // boxes stay disabled while the run lasts), each under the label the window gives it.
    const auto label = [this](int box) {
        QString text = Label1[size_t(box)] ? Label1[size_t(box)]->text() : QString();
        return text.endsWith(':') ? text.chopped(1) : text;
    };
    // A kept run is told apart by the gains (boxes 0 to 2) and the pulser's settings.
    std::vector<RunSetting> compared;
    for (const ParameterRow& row : ParameterRows()) {
        trace.settings.push_back({label(row.box), ShortestText(*row.stored)});
        if (row.box <= 2) compared.push_back({label(row.box), *row.stored, {}});
    }
    for (int box = 9; box <= 13; ++box)
        if (Text1[size_t(box)]) {
            const double value = LeadingNumber(Text1[size_t(box)]->text());
            trace.settings.push_back({label(box), ShortestText(value)});
            compared.push_back({label(box), value, {}});
        }
    OfferShownCapture(MakeRun(RunWindow::PositionLoop, std::move(compared), trace));
    lastTrace_ = std::move(trace);
    NotifyTraceChanged(this);
}

QImage Form3::PlotPicture(const PictureRequest& request) const {
    return FramePicture(PictureParts(request), request.scale);
}

FramedPlot Form3::PictureParts(const PictureRequest& request) const {
    const int scale = std::max(1, request.scale);
    FramedPlot parts;
    parts.plot = PictureOfArea(const_cast<Form3*>(this), Picture1->geometry(), scale);
    const int l = LevelShown(View);
    if ((PlotActive != kFalse || !overlays_.empty()) && View.ViewWidth[size_t(l)] > 0) {
        const double left = View.ViewLeft[size_t(l)], right = left + View.ViewWidth[size_t(l)];
        // A sample lasts the trace time in drive ticks of 0.5 ms.
        const double sampleMs = TraceSettings().TraceTime * 0.5;
        parts.across = {{"samples", left, right}, {"ms", left * sampleMs, right * sampleMs}};
        const float tops[] = {View.PositionTop[size_t(l)], View.VelocityTop[size_t(l)],
                              View.CurrentTop[size_t(l)]};
        const float heights[] = {View.PositionHeight[size_t(l)], View.VelocityHeight[size_t(l)],
                                 View.CurrentHeight[size_t(l)]};
        // The axis of the group whose scale the surface keeps lies beside the plot.
        for (size_t c = 0; c < std::size(kChannels); ++c) {
            if (Trace.*kChannels[c].flag == kFalse) continue;
            const size_t g = size_t(kChannels[c].group);
            const PictureAxis axis{kUnits[c], double(tops[g] + heights[g]), double(tops[g]),
                                   kChannels[c].colour};
            if (kChannels[c].group == View.ScaleGroup)
                parts.up.insert(parts.up.begin(), axis);
            else
                parts.up.push_back(axis);
        }
        for (size_t c = 0; c < std::size(kChannels); ++c)
            if (Trace.*kChannels[c].flag != kFalse)
                parts.legend.push_back({kLegendNames[c], kChannels[c].colour});
        if (reference_) parts.legend.push_back({"reference (paler)", kReferenceColours[0]});
    }
    for (size_t i = 0; i < overlays_.size(); ++i)
        parts.legend.push_back({overlays_[i].name, OverlayColour(int(i), false)});
    parts.caption = PictureCaption(windowTitle(), lastTrace_ ? lastTrace_->port : QString(),
                                   TakenOrNow(lastTrace_));
    return parts;
}

void Form3::SetOverlays(std::vector<TraceOverlay> overlays) {
    overlays_ = std::move(overlays);
    View.OverlayPeak = {};
    for (const TraceOverlay& overlay : overlays_)
        for (size_t c = 0; c < std::size(kChannels); ++c)
            for (float v : ChannelValuesIn(overlay.trace, kRoles[c], kUnits[c]))
                if (std::isfinite(v))
                    View.OverlayPeak[size_t(kChannels[c].group)] =
                        std::max(View.OverlayPeak[size_t(kChannels[c].group)], std::fabs(v));
    // The full view again, widened for the overlays (or back to the trace's own).
    // Before the first capture the scales come from the overlays alone.
    if (PlotActive != kFalse || !overlays_.empty()) SetPlotScales(View, Trace);
    RedrawPositionPlot();
}

void Form3::SetReference(bool keep) {
    if (keep && lastTrace_)
        reference_ = lastTrace_;
    else
        reference_.reset();
    RedrawPositionPlot();
    NotifyTraceChanged(this);
}

void Form3::Check1_Click(int index) {
    const int16_t shown = Check1[size_t(index)]->isChecked() ? kTrue : kFalse;
    switch (index) {
        case 1:
            Trace.TraceMeasuredCurrent = shown;
            break;
        case 4:
            Trace.TraceMeasuredVelocity = shown;
            break;
        case 6:
            Trace.TraceFollowingError = shown;
            break;
        default:
            return;
    }
    SetPlotScales(View, Trace);
    RedrawPositionPlot();
}

void Form3::Picture1_MouseDown(int button, float x, float y) {
    if (ProgramLink().LinkIdle == kFalse || PlotActive == kFalse) return;
    if (button == kLeftButton && CursorsOn()) {
        // Cursors take the left button from the zoom while they are on.
        (Picture1->PressModifiers() & Qt::ShiftModifier ? cursors_.b : cursors_.a) = x;
        RedrawPositionPlot();
        NotifyTraceChanged(this);
        return;
    }
    if (button == kLeftButton) {
        if (View.ViewLevel < kViewLevels) {
            Drag.DragStartX = x;
            Drag.DragStartY = y;
        }
    } else if (button == kRightButton) {
        View.ViewLevel = 0;
    } else {
        return;
    }
    const int l = LevelShown(View);
    Picture1->SetVerticalScale(View.ViewTop[size_t(l)], View.ViewHeight[size_t(l)]);
    RedrawPositionPlot();
}

void Form3::Picture1_MouseMove(int button, float x, float y) {
    if (ProgramLink().LinkIdle == kFalse || PlotActive == kFalse) return;
    if (button == kNoButton) {
        const PlotReadout readout = ReadoutAt(View, x, y, TraceSettings().TraceTime);
        // Whole numbers, halves away from zero, as the display formats round.
        StatusBar1[2]->setText("I:" + FormatFixed(readout.current, 0));
        StatusBar1[4]->setText("V:" + FormatFixed(readout.velocity, 0));
        StatusBar1[6]->setText("P:" + FormatFixed(readout.position, 0));
        StatusBar1[8]->setText("T:" + FormatFixed(readout.timeMs, 0));
    } else if (button == kLeftButton && !CursorsOn()) {
        Drag.DragEndX = x;
        Drag.DragEndY = y;
        const DragRectangle& d = Drag;
        Picture1->PlaceLine(0, d.DragStartX, d.DragStartY, d.DragEndX, d.DragStartY);
        Picture1->PlaceLine(1, d.DragEndX, d.DragEndY, d.DragStartX, d.DragEndY);
        Picture1->PlaceLine(2, d.DragStartX, d.DragStartY, d.DragStartX, d.DragEndY);
        Picture1->PlaceLine(3, d.DragEndX, d.DragStartY, d.DragEndX, d.DragEndY);
    }
}

void Form3::Picture1_MouseUp(int button, float x, float y) {
    if (ProgramLink().LinkIdle == kFalse || PlotActive == kFalse || button != kLeftButton ||
        CursorsOn())
        return;
    ReleaseZoom(View, Drag, x, y);
    const int l = LevelShown(View);
    Picture1->SetVerticalScale(View.ViewTop[size_t(l)], View.ViewHeight[size_t(l)]);
    RedrawPositionPlot();
}
