// Glyph: what the status item shows for a snapshot, the health its dot tells and the ring it is drawn in.
#include "App/Design/Glyph.h"

#include "Platform/Base/PlatformWords.h"

#include <QHash>
#include <QPainter>

#include <algorithm>

namespace Healths {

// Reduces a snapshot to one health, the texts beside the ring and a painted picture. Glyph::of
// takes its health from Healths::of, and key() joins that health's word with the title. icon()
// starts from a ring that ring() paints once and keeps, then stamps the dot where dotRect puts it.
// The kept rings are shared by all glyphs without a lock, so drawing belongs on one thread.
Health of(const Snapshot& snapshot)
{
    // Tested before the findings: an unsampled snapshot without findings would otherwise come out
    // as stable.
    if (!snapshot.sampled)
        return Health::reading;
    bool warn = false;
    for (const Finding& finding : snapshot.findings) {
        // Nothing outranks critical, so it ends the search; a warning must read on, as a warn
        // followed by a critical finding is critical.
        if (finding.severity == Finding::Severity::critical)
            return Health::critical;
        warn = warn || finding.severity == Finding::Severity::warn;
    }
    return warn ? Health::attention : Health::stable;
}

QString keyWord(Health health)
{
    switch (health) {
    case Health::reading: return QStringLiteral("reading");
    case Health::stable: return QStringLiteral("stable");
    case Health::attention: return QStringLiteral("attention");
    case Health::critical: return QStringLiteral("critical");
    }
    // Reached only by a value outside the enum. Without a default case, a compiler can point out
    // an enumerator that is not handled.
    return {};
}

QString spoken(Health health)
{
    return health == Health::attention ? QStringLiteral("needs attention") : keyWord(health);
}

const RVDynamicColor& color(Health health)
{
    switch (health) {
    case Health::reading: return SystemColor::gray();
    case Health::stable: return SystemColor::green();
    case Health::attention: return SystemColor::yellow();
    case Health::critical: return SystemColor::red();
    }
    return SystemColor::gray();
}

} // namespace Healths

Glyph Glyph::of(const Snapshot& snapshot)
{
    Glyph glyph;
    glyph.health = Healths::of(snapshot);
    const std::optional<QString> readout = snapshot.readout();
    // The blank is part of the title, and so of key(); without a readout the title is empty and
    // the key ends in the bar, as in "stable|".
    glyph.title = readout ? QLatin1Char(' ') + *readout : QString();
    // Asked first, so that a missing sample is not announced as nothing to free.
    if (!snapshot.sampled)
        glyph.label = QStringLiteral("Mirev, reading your ") + PlatformWords::computer();
    else if (!readout)
        glyph.label = QStringLiteral("Mirev, nothing to free");
    else
        glyph.label = QStringLiteral("Mirev, ") + *readout + QStringLiteral(" reclaimable");
    return glyph;
}

QString Glyph::key() const
{
    return Healths::keyWord(health) + QLatin1Char('|') + title;
}

qreal Glyph::outlineWidth(int size)
{
    // 64 pixels give 3 and 32 give 1.5; 16 would give 0.75 and is raised to 1.
    return std::max(3.0 * size / 64.0, 1.0);
}

QImage Glyph::ring(int size, const QColor& color, const QColor& outline)
{
    // Entries stay for the life of the process, one for each size and pair of colours asked for.
    static QHash<QPair<int, QPair<QRgb, QRgb>>, QImage> made;
    // An invalid outline keys as 0, a clear colour no outline takes.
    const auto key = qMakePair(size, qMakePair(color.rgba(), outline.isValid() ? outline.rgba() : QRgb(0)));
    const auto found = made.constFind(key);
    if (found != made.constEnd())
        return *found;

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal u = size / 64.0;
    const QPointF centre(32 * u, 32 * u);
    painter.setBrush(Qt::NoBrush);
    if (outline.isValid()) {
        // A wider stroke on the same circle, painted first: at 64 pixels it is 7.5 + 6 = 13.5
        // wide, and the ring's 7.5 leaves 3 showing on each side.
        painter.setPen(QPen(outline, 7.5 * u + 2 * outlineWidth(size)));
        painter.drawEllipse(centre, 23 * u, 23 * u);
    }
    painter.setPen(QPen(color, 7.5 * u));
    painter.drawEllipse(centre, 23 * u, 23 * u);
    painter.end();
    made.insert(key, image);
    return image;
}

QRectF Glyph::dotRect(const QRectF& r, bool flipped)
{
    // The scale comes from the width alone, so the rectangle is taken to be square. For 64 units
    // from the origin, the flipped centre is (13.28, 51.23), at the lower left.
    const qreal u = r.width() / 64.0;
    const qreal d = 19.5 * u;
    const qreal cx = r.left() + 13.28 * u;
    // Unflipped coordinates grow upwards, so the bottom edge is the top's y plus the height.
    const qreal cy = flipped ? r.top() + 51.23 * u : r.bottom() - 51.23 * u;
    return QRectF(cx - d / 2, cy - d / 2, d, d);
}

QImage Glyph::icon(int size, const RingInk& ink, Appearance appearance) const
{
    // Shares its pixels with the kept ring until the painter opens on it; Qt then detaches this
    // copy, so the dot never reaches the cache.
    QImage image = ring(size, ink.ink, ink.outline);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dot = dotRect(QRectF(0, 0, size, size), true);
    // A clear halo parts the dot from the ring so both read at tray size.
    const qreal halo = 3.5 * size / 64.0;
    // Clear erases whatever the brush covers, whatever its colour. SourceOver has to be back
    // before the dot, which would otherwise be erased too.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(dot.adjusted(-halo, -halo, halo, halo));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (ink.outline.isValid()) {
        // The outline rings the dot too, inside the halo: a grey dot on a grey tray still reads.
        const qreal width = std::min(outlineWidth(size), halo);
        // At 16 pixels outlineWidth gives 1 but the halo is 0.875, so the smaller one keeps the
        // outline within the cleared band.
        painter.setBrush(ink.outline);
        painter.drawEllipse(dot.adjusted(-width, -width, width, width));
    }
    painter.setBrush(Healths::color(health).resolve(appearance));
    painter.drawEllipse(dot);
    painter.end();
    return image;
}
