// Glyph: what the status item shows for a snapshot, the health its dot tells and the ring it is drawn in.
#pragma once

#include "App/Design/DesignSystem.h"
#include "Core/Monitor/Snapshot.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

// The state the status item's dot tells: no sample yet, then green, yellow or red.
enum class Health { reading, stable, attention, critical };

namespace Healths {
Health of(const Snapshot& snapshot);
// "reading", "stable", "attention", "critical".
QString keyWord(Health health);
// What a screen reader says: "reading", "stable", "needs attention", "critical".
QString spoken(Health health);
const RVDynamicColor& color(Health health);
}

// The ring's colours: its ink and, where the tray's own colour is not known, an outline of the
// opposite lightness that parts the ring from a tray of any colour.
struct RingInk {
    QColor ink;
    QColor outline; // invalid: no outline

    bool operator==(const RingInk&) const = default;
};

// What the status item shows for one snapshot.
struct Glyph {
    Health health = Health::reading;
    QString title; // beside the ring: a blank and the readout, or nothing
    QString label; // the accessible label, the tooltip

    static Glyph of(const Snapshot& snapshot);

    // The health's key word, "|", and the title: equal keys draw the same item.
    QString key() const;

    // The ring of `size` pixels square in one colour, with an outline where one is given; made once
    // per size and colours.
    static QImage ring(int size, const QColor& color, const QColor& outline = QColor());
    // The outline's width on each side of the ring, in pixels of an image `size` pixels square: 3
    // units of 64, never under one pixel.
    static qreal outlineWidth(int size);
    // The dot's square inside the image's rectangle, on a grid of 64 units across it.
    static QRectF dotRect(const QRectF& imageRect, bool flipped);
    // The ring in its ink (and outline) with the health dot, `size` pixels square.
    QImage icon(int size, const RingInk& ink, Appearance appearance) const;

    bool operator==(const Glyph&) const = default;
};
