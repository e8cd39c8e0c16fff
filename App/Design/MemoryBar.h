// MemoryBar: a memory picture as one bar of app segments, what Free ends in amber, what quitting gives
// back in stripes, a marker where the installed memory ends, and labels and a caption below.
#pragma once

#include "App/Design/MemoryPicture.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

// Draws a MemoryPicture as wide as it is offered. Every place and size comes from geometry(), a pure
// function; the widget only paints it, and its tooltips hit-test it.
class MemoryBar : public QWidget {
    Q_OBJECT
public:
    // `scale`: the bytes the full width stands for (none: the larger of the picture's ram and held);
    // `height`: the bar's own height; `iconSize`: the app icons inside segments; `highlight`: the id of
    // the segment brought forward, the others dimmed; `labels`: labels and the caption under the bar.
    MemoryBar(MemoryPicture picture, std::optional<uint64_t> scale, qreal height, qreal iconSize,
              std::optional<QString> highlight, bool labels, QWidget* parent = nullptr);

    // Room above and below the bar for the marker, which stands out 4 points each way.
    static constexpr qreal markerOverhang = 4;
    // Under the bar for the labels and caption.
    static constexpr qreal labelsHeight = 18;
    static constexpr qreal spacing = 1.5;
    static constexpr qreal minimumFree = 3;
    static constexpr qreal markerWidth = 1.5;
    static constexpr qreal dimmed = 0.45;
    static constexpr qreal labelRoom = 60;

    // One label placed under the bar: its left edge, the room it is given and its text.
    struct Placed {
        qreal x = 0;
        qreal width = 0;
        QString text;
        bool operator==(const Placed&) const = default;
    };

    // How one segment is drawn, in bar coordinates (the bar's top-left corner at 0, 0).
    struct Segment {
        enum class Ground { rest, icon, data };   // the kept part's colour
        QString id;
        QRectF kept;                    // may be 0 wide
        std::optional<QRectF> quit;     // striped
        std::optional<QRectF> free;     // amber, at least 3 wide
        std::optional<QRectF> icon;     // where the icon stands, centred on the kept part
        Ground ground = Ground::data;
        qreal opacity = 1;
        QString tooltip;
        // From the kept part's left edge to the end of the last part.
        QRectF frame() const;
        bool operator==(const Segment&) const = default;
    };

    struct Geometry {
        qreal width = 0;
        qreal height = 0;
        double scale = 1;                // the bytes the width stands for
        QRectF bar;                      // the dashed outline, and the clip of the segments
        QList<Segment> segments;         // in the picture's order; may run past the bar's end
        std::optional<QRectF> marker;    // none when the picture's ram is unknown (0)
        std::optional<QPointF> caption;  // the caption's top-left corner, when it shows
        QString captionText;
        QList<Placed> labels;

        // The index of the segment drawn at a point of the bar (bar coordinates); none in a gap,
        // outside the bar or past its end.
        std::optional<int> segmentAt(QPointF point) const;
    };

    // Points that `bytes` span on a bar of `width` standing for `scale` bytes.
    static qreal span(uint64_t bytes, double scale, qreal width);
    static Geometry geometry(const MemoryPicture& picture, std::optional<uint64_t> scale, qreal width, qreal height,
                             qreal iconSize, const std::optional<QString>& highlight, bool labels);
    // Labels of the segments that have 60 points of room, stopping 8 points before `limit`.
    static QList<Placed> placed(const MemoryPicture& picture, double scale, qreal width, std::optional<qreal> limit);
    // "Google Chrome 3.4 GB" under the bar (without "Google "), "Everything else 2.1 GB" for the rest.
    static QString labelText(const MemoryPicture::Segment& segment);
    static QString tooltipText(const MemoryPicture::Segment& segment);

    void setPicture(const MemoryPicture& picture);
    void setScale(std::optional<uint64_t> scale);
    const MemoryPicture& picture() const { return picture_; }

    // The geometry at the widget's width, and the widget's y of the bar's top edge.
    Geometry currentGeometry() const;
    qreal barTop() const { return markerOverhang; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    MemoryPicture picture_;
    std::optional<uint64_t> scale_;
    qreal height_;
    qreal iconSize_;
    std::optional<QString> highlight_;
    bool labels_;
};
