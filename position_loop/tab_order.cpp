// The position loop window's keyboard order: Tab walks the controls of the page shown from top to
// bottom and left to right, then the tab row; the pages not shown are passed over.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include "position_loop/position_loop_window.h"
#include "position_loop/signal_settings.h"

void Form3::SetTabOrder() {
    const std::initializer_list<QWidget*> order = {
        // "Parameter": the rows at 360, 720, 840 and 1080 twips, then Start.
        Text1[0], Text1[5], Text1[8], Text1[1], Text1[6], Text1[4], Text1[2], Text1[7], Command1[1],
        // "Internal Pulser".
        Text1[9], Text1[10], Text1[11], Text1[12], Text1[13], Command1[0],
        // "Scope Setting": the position boxes keep their places though nothing enables them.
        Check1[1], Check1[6], Check1[8], Check1[4], Check1[7], Combo1, Command1[2],
        // "Singal Setting": the frames from left to right, each top to bottom.
        Option1[OptionPositive], Option1[OptionNegative], Option1[OptionRising],
        Option1[OptionFalling], Option1[OptionPulseAndDirection], Option1[OptionCwCcw], SSTab1Tabs};
    for (auto it = order.begin(); it + 1 != order.end(); ++it) setTabOrder(*it, *(it + 1));

    for (QRadioButton* option : Option1)
        connect(option, &QRadioButton::toggled, this, [this] { KeepOptionTabStops(); });
    KeepOptionTabStops();
}

// An option group is one tab stop, at its selected button: arriving there writes the settings
// unchanged, where a stop at the other button would write the other setting. A group whose
// selected button is disabled ("CW/CCW") has no stop; a click still reaches every button.
void Form3::KeepOptionTabStops() {
    for (QRadioButton* option : Option1)
        option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}
