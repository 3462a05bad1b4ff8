#pragma once
// CSweepView: the picture of a parameter sweep (a curve or a heatmap) on the
// strategy lab page; a click on a point says which point it was. GUI thread.

#include <QWidget>

#include "sweeppainter.h"
#include "sweeppicture.h"

namespace vardane {

class CSweepView : public QWidget {
    Q_OBJECT
public:
    explicit CSweepView(QWidget* parent = nullptr) : QWidget(parent) {}

    void SetPicture(SweepPicture picture);
    const SweepPicture& Picture() const { return m_picture; }
    // The point drawn at `at` (widget coordinates), or -1.
    int PointAt(QPoint at) const;
    // The picture's words in the application's language.
    static const SweepTexts& Texts();

signals:
    void PointClicked(int point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    SweepPicture m_picture;
};

}  // namespace vardane
