// Glyph: what the status item shows for a snapshot, the health its dot tells and the ring it is drawn in.
#pragma once

#include "App/Design/DesignSystem.h"
#include "Core/Snapshot.h"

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

// What the status item shows for one snapshot.
struct Glyph {
    Health health = Health::reading;
    QString title; // beside the ring: a blank and the readout, or nothing
    QString label; // the accessible label, the tooltip

    static Glyph of(const Snapshot& snapshot);

    // The health's key word, "|", and the title: equal keys draw the same item.
    QString key() const;

    // The ring of `size` pixels square in one colour, made once per size and colour.
    static QImage ring(int size, const QColor& color);
    // The dot's square inside the image's rectangle, on a grid of 64 units across it.
    static QRectF dotRect(const QRectF& imageRect, bool flipped);
    // The ring in `ringColor` with the health dot, `size` pixels square.
    QImage icon(int size, const QColor& ringColor, Appearance appearance) const;

    bool operator==(const Glyph&) const = default;
};
