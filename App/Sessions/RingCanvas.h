// RingCanvas: a square widget that paints ring sectors in the primary colour, read as one picture.
#pragma once

#include "App/Sessions/RingGeometry.h"

#include <QWidget>

class QVBoxLayout;

// Paints its sectors between the outer radius (half the shorter side) and `hole` × that radius,
// with a column of centred children over them. For accessibility it is one graphic with its
// accessible name and no children.
class RingCanvas : public QWidget {
    Q_OBJECT
public:
    const QList<RingGeometry::Sector>& sectors() const { return sectors_; }
    qreal side() const { return size_; }
    void setSide(qreal size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    RingCanvas(qreal size, double hole, QWidget* parent);

    void setSectors(QList<RingGeometry::Sector> sectors);
    // The centre column, spacing 2: hosts add their children between its two stretches.
    void addCentre(QWidget* child);
    void paintEvent(QPaintEvent* event) override;
    // The side changed: hosts resize what stands in the centre.
    virtual void sideChanged() { }

private:
    qreal size_;
    double hole_;
    QList<RingGeometry::Sector> sectors_;
    QVBoxLayout* centre_;
};
