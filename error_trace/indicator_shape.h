#pragma once
// One indicator of the error grid: a filled circle with a black border, drawn with the mask pen,
// so each pixel is its colour ANDed with the window behind it.
#include <QColor>
#include <QWidget>

class IndicatorShape : public QWidget {
    Q_OBJECT

  public:
    explicit IndicatorShape(QWidget* parent);

    void SetFillColour(QColor colour);
    QColor FillColour() const { return fill_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_;
};
