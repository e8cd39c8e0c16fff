// DiskRing: how full the disk is, as a ring of the used share with the percent free in its middle.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>

class DiskRing : public QWidget {
    Q_OBJECT
public:
    // The opacities of the primary colour: the used arc and the track (the legend's "Used" and "Free").
    static constexpr double usedOpacity = 0.28;
    static constexpr double freeOpacity = 0.08;

    // Everything the ring draws, for a space of `size`.
    struct Figures {
        double side = 0;            // the smaller of the width and height
        QRectF circle;              // the stroke's centre line: 0.89 × side across, centred
        double lineWidth = 0;       // 0.11 × side
        double used = 0;            // the used share, 0 to 1
        // The used arc in QPainter's sixteenths of a degree, counter-clockwise from 3 o'clock: it
        // starts at 12 o'clock (90°) and runs clockwise (negative span). A span of 0 draws no arc.
        int startAngle = 90 * 16;
        int spanAngle = 0;
        int percentFree = 100;
        double percentPixelSize = 0;  // 0.14 × side
        QString percentText;          // "19%"
        QString caption;              // "free of 536.9 GB"
        QString accessibleLabel;      // "Disk: 19 percent free of 536.9 GB"

        bool operator==(const Figures&) const = default;
    };

    // (capacity − free) / capacity while free is below capacity, else 0.
    static double usedShare(uint64_t free, uint64_t capacity);
    // The integer part of (1 − used) × 100.
    static int percentFree(double used);
    static Figures figures(uint64_t free, uint64_t capacity, QSizeF size);

    DiskRing(uint64_t free, uint64_t capacity, QWidget* parent = nullptr);

    void set(uint64_t free, uint64_t capacity);
    uint64_t free() const { return free_; }
    uint64_t capacity() const { return capacity_; }

    QSize sizeHint() const override { return { 320, 320 }; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return qMin(width, 320); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint64_t free_;
    uint64_t capacity_;
};
