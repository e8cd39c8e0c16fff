// Switch: the small on/off toggle drawn as a capsule with a knob, without a visible label.
#pragma once

#include <QAbstractButton>

// A checkable button drawn as a switch in the small control size: the knob at the trailing end and
// the track in the window's accent colour when on. A disabled switch draws faded and takes no clicks.
// Space toggles it when it has the focus; its accessible name stands for the missing label.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);

    static constexpr QSize smallSize { 30, 18 };

    QSize sizeHint() const override { return smallSize; }
    QSize minimumSizeHint() const override { return smallSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};
