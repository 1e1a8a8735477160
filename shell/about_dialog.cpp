/*
 * Shows a single about box, building it when none exists and bringing back the existing one
 * otherwise. Closing the box deletes it, which clears the guarded pointer, so the next
 * ShowAboutBox builds a new one. The frame is placed first and only then given the event filter
 * that holds it there.
 */
#include "shell/about_dialog.h"

#include <QDate>
#include <QEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>

#include "platform/child_window.h"
#include "platform/dialogs.h"
#include "platform/geometry.h"
#include "shell/icons.h"

namespace {
// Becomes null by itself when the dialog is deleted, so ShowAboutBox never meets a dangling
// pointer.
QPointer<Dialog> aboutBox;

// The about box stays where it opens: a drag of its title bar puts it back.
class StayInPlace : public QObject {
  public:
    // The frame is the parent and owns the filter, so the two are deleted together.
    StayInPlace(QWidget* frame, QPoint where) : QObject(frame), where_(where) {
        frame->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* frame = static_cast<QWidget*>(watched);
        // The comparison also ends the recursion: move() causes another Move event, and by then
        // the position equals where_.
        if (event->type() == QEvent::Move && frame->pos() != where_) frame->move(where_);
        // The event is passed on, so the frame still does its own handling of the move.
        return false;
    }

  private:
    QPoint where_;
};
}  // namespace

QString RightsNotice() {
    return QStringLiteral("Copyright \u00A9 2009-%1 Vantorix Technology")
        .arg(QDate::currentDate().year());
}

Dialog::Dialog() {
    setObjectName("Dialog");
    setWindowTitle(kProductTitle);
    setAttribute(Qt::WA_DeleteOnClose);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(AppIcon().pixmap(TwipsToPixels(480), TwipsToPixels(480)));
    Image1->setGeometry(TwipsRect(240, 240, 480, 480));
    Image1->setAccessibleName("Vantorix Servolyn icon");

    Label1 = new QLabel("Vantorix Servolyn for HVD731", this);
    Label1->setObjectName("Label1");
    QFont title("Arial", 12);
    title.setBold(true);
    Label1->setFont(title);
    Label1->setGeometry(TwipsRect(960, 200, 4080, 400));

    // Entry 1 of Label3 is not filled and stays null, so code that walks the array must test for
    // it.
    Label3[2] = new QLabel("Version: 1.1", this);
    Label3[2]->setObjectName("Label3_2");
    Label3[2]->setGeometry(TwipsRect(960, 680, 4080, 285));

    Label3[0] = new QLabel(RightsNotice(), this);
    Label3[0]->setObjectName("Label3_0");
    Label3[0]->setGeometry(TwipsRect(960, 1010, 4080, 285));

    Command1 = new QPushButton("OK", this);
    Command1->setObjectName("Command1");
    Command1->setAccessibleName("OK");
    Command1->setGeometry(TwipsRect(3720, 1440, 1215, 375));
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &QWidget::close);
}

void ShowAboutBox() {
    if (!aboutBox) {
        aboutBox = new Dialog();
        QMdiSubWindow* frame = AddChildWindow(aboutBox, kFixedDialogFlags, QSizeF(5190, 2280));
        MoveChildWindow(aboutBox, 4000, 1480);
        // Must come after MoveChildWindow, because the position is recorded here and any later
        // move is undone.
        if (frame) new StayInPlace(frame, frame->pos());
    }
    // The frame is shown as well, since a child widget stays invisible while its parent is hidden.
    if (aboutBox->parentWidget()) aboutBox->parentWidget()->show();
    aboutBox->show();
}
