// Switch: its track, knob and focus ring.
#include "App/Design/Switch.h"

#include "App/Design/DesignSystem.h"

#include <QPainter>
#include <QStyleOptionButton>

// Paints a sliding switch on top of QAbstractButton, which supplies the toggling, the signals and
// the keyboard handling. Each paint reads the checked, enabled and focus states afresh and layers
// the track, its edge when off, the knob's shadow, the knob and last the focus ring.
Switch::Switch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    // Tab reaches the switch, but a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool Switch::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool dark = Appearances::of(pal) == Appearance::dark;
    // Centred in whatever size the widget has; the half-pixel inset keeps the one-pixel edge
    // inside the track's bounds and sharp.
    const QRectF track = QRectF(QPointF(0, 0), QSizeF(smallSize))
                             .translated((width() - smallSize.width()) / 2.0, (height() - smallSize.height()) / 2.0)
                             .adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;

    QColor ground;
    if (isChecked()) {
        // The active group is named outright, so the switch keeps its "on" colour in an inactive
        // window.
        ground = pal.color(QPalette::Active, QPalette::Highlight);
    } else {
        ground = RVColor::primary(pal);
        ground.setAlphaF(dark ? 0.22f : 0.12f);
    }
    // Scales the alpha already chosen, so on and off stay distinct when disabled: 0.12 becomes
    // 0.054.
    if (!isEnabled())
        ground.setAlphaF(ground.alphaF() * 0.45f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(track, radius, radius);
    if (!isChecked()) {
        QColor edge = RVColor::primary(pal);
        edge.setAlphaF(isEnabled() ? 0.18f : 0.08f);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track, radius, radius);
    }

    const qreal inset = 1.5;
    // The same inset applies on every side: a track 15 high gets a knob of 12, resting 1.5 from
    // the end it is at.
    const qreal knobSide = track.height() - 2 * inset;
    const qreal knobX = isChecked() ? track.right() - inset - knobSide : track.left() + inset;
    const QRectF knob(knobX, track.top() + inset, knobSide, knobSide);
    QColor shade(0, 0, 0, isEnabled() ? 50 : 20);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    // Half a pixel lower and slightly larger than the knob, so a soft rim shows once the knob
    // covers it.
    painter.drawEllipse(knob.translated(0, 0.5).adjusted(-0.25, -0.25, 0.25, 0.25));
    QColor face(dark ? QColor(0xE8, 0xE8, 0xE8) : QColor(Qt::white));
    if (!isEnabled())
        face = dark ? QColor(0x8A, 0x8A, 0x8A) : QColor(0xF4, 0xF4, 0xF4);
    painter.setBrush(face);
    painter.drawEllipse(knob);

    QStyleOptionButton option;
    option.initFrom(this);
    // Focus alone is not enough: the ring waits until the style reports that focus moves by
    // keyboard.
    if (hasFocus() && (option.state & QStyle::State_KeyboardFocusChange)) {
        painter.setPen(QPen(RVColor::rvSignalText().resolve(pal), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The radius grows by the same 1.5 as the outline, which keeps the ring parallel to the
        // track.
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
    }
}
