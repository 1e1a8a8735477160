#pragma once
// Dialog: the about box, a fixed child window with the product's name, version and notice.
#include <QWidget>
#include <array>

class QLabel;
class QPushButton;

class Dialog : public QWidget {
    Q_OBJECT

  public:
    Dialog();

    QLabel* Image1;
    QLabel* Label1;
    std::array<QLabel*, 3> Label3{};  // 0: notice of rights, 2: version
    QPushButton* Command1;
};

// The notice of rights, ending with the current year.
QString RightsNotice();

void ShowAboutBox();
