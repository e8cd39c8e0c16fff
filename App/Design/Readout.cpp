// Readout: texts, colours, layout on one baseline and the rolling change of the number.
#include "App/Design/Readout.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {

// Draws a number and its unit on one baseline and rolls the old number out when the value changes.
// Setters that alter the text or its size end in changed(), which renews the accessible name, the
// layout and the picture; prominence affects only the colour and just repaints. Measuring and
// painting take their texts and fonts from the same helpers, so the space asked for matches what
// is drawn. During a roll the animation drives progress_ from 0 to 1, and painting combines it
// with leaving_ to place both numbers.
constexpr int spacing = 2;

// Sizes are the design's points, where body text is 13: here they scale with the body font.
qreal scaled(qreal size)
{
    // A font sized in pixels reports -1 here, so 10 points stand in for it. With a body font of 10
    // points a design size of 26 becomes 20.
    const qreal body = QApplication::font().pointSizeF();
    return size * (body > 0 ? body : 10.0) / 13.0;
}

} // namespace

Readout::Readout(const QString& value, const QString& unit, qreal size, State state, QWidget* parent)
    : QWidget(parent)
    , value_(value)
    , unit_(unit)
    , size_(size)
    , state_(state)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // No setter has run yet, so this gives the widget its first accessible name.
    changed();
}

void Readout::setValue(const QString& value, std::optional<RVAnimation> animation)
{
    if (value == value_)
        return;
    // The roll was started with DeleteWhenStopped, so stopping also disposes of it, and the
    // QPointer clears itself instead of dangling.
    if (roll_)
        roll_->stop();
    // While pending the dash is shown for any value, so there is no change to roll.
    if (animation && state_ != State::pending) {
        // Must be taken before value_ is overwritten below, or both halves of the roll would show
        // the new number.
        leaving_ = value_;
        auto* roll = new QVariantAnimation(this);
        roll->setStartValue(0.0);
        roll->setEndValue(1.0);
        roll->setDuration(animation->durationMs);
        roll->setEasingCurve(animation->curve);
        connect(roll, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            progress_ = v.toReal();
            update();
        });
        connect(roll, &QVariantAnimation::finished, this, [this] {
            leaving_.clear();
            progress_ = 1;
            update();
        });
        roll_ = roll;
        progress_ = 0;
        roll->start(QAbstractAnimation::DeleteWhenStopped);
    }
    value_ = value;
    changed();
}

void Readout::setUnit(const QString& unit)
{
    if (unit == unit_)
        return;
    unit_ = unit;
    changed();
}

void Readout::setPointSize(qreal size)
{
    if (size == size_)
        return;
    size_ = size;
    changed();
}

void Readout::setState(State state)
{
    if (state == state_)
        return;
    state_ = state;
    changed();
}

void Readout::setProminence(Prominence prominence)
{
    if (prominence == prominence_)
        return;
    prominence_ = prominence;
    update();
}

QString Readout::numberText(const QString& value, State state)
{
    return state == State::pending ? QStringLiteral("—") : value;
}

// No unit at all differs from an empty one: with nullopt the gap before the unit is dropped from
// the width too.
std::optional<QString> Readout::unitText(const QString& unit, State state)
{
    if (state == State::pending)
        return std::nullopt;
    return unit;
}

// The order decides: pending outranks prominence, and increased prominence outranks the difference
// between live and resolved.
QColor Readout::colorFor(State state, Prominence prominence, const QPalette& palette)
{
    if (state == State::pending)
        return RVColor::secondary(palette);
    if (prominence == Prominence::increased)
        return RVColor::rvOnSignal().resolve(palette);
    return state == State::live ? RVColor::rvSignalText().resolve(palette) : RVColor::primary(palette);
}

QFont Readout::numberFont() const
{
    QFont font = QApplication::font();
    font.setPointSizeF(scaled(size_));
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont Readout::unitFont() const
{
    return RVFont::rvReadoutUnit(scaled(size_));
}

QSize Readout::sizeHint() const
{
    const QFontMetrics number(numberFont());
    int width = number.horizontalAdvance(numberText(value_, state_));
    int height = number.height();
    if (const auto unit = unitText(unit_, state_)) {
        const QFontMetrics metrics(unitFont());
        width += spacing + metrics.horizontalAdvance(*unit);
        // The unit shares the number's baseline; it may reach below the number's descent.
        height = qMax(height, number.ascent() + metrics.descent());
    }
    return QSize(width, height);
}

void Readout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color());
    const QFont numberFace = numberFont();
    const QFontMetrics number(numberFace);
    const int baseline = number.ascent();
    const QString text = numberText(value_, state_);
    const int numberWidth = number.horizontalAdvance(text);
    painter.setFont(numberFace);
    if (!leaving_.isEmpty() && progress_ < 1) {
        // Counting down: the old number drops out below while the new one drops in from above.
        const int travel = number.ascent();
        painter.save();
        // Wide enough for the longer of the two numbers, so "100" is not cut while "9" comes in.
        // The save and restore around it keep the clip off the unit drawn afterwards.
        painter.setClipRect(QRect(0, 0, qMax(numberWidth, number.horizontalAdvance(leaving_)), height()));
        QColor ink = color();
        // Both fades multiply the colour's own alpha, so a translucent colour never becomes more
        // opaque during the roll.
        const float alpha = ink.alphaF();
        ink.setAlphaF(alpha * float(1 - progress_));
        painter.setPen(ink);
        // With an ascent of 20 and progress at 0.25, the old number stands at 25 with three
        // quarters of its ink and the new one at 5 with one quarter; at 1 the new one rests on the
        // baseline, 20.
        painter.drawText(QPointF(0, baseline + travel * progress_), leaving_);
        ink.setAlphaF(alpha * float(progress_));
        painter.setPen(ink);
        painter.drawText(QPointF(0, baseline - travel * (1 - progress_)), text);
        painter.restore();
    } else {
        painter.drawText(QPointF(0, baseline), text);
    }
    if (const auto unit = unitText(unit_, state_)) {
        painter.setFont(unitFont());
        // Placed by the new number's width even during a roll, so the unit takes its final place
        // at once.
        painter.drawText(QPointF(numberWidth + spacing, baseline), *unit);
    }
}

void Readout::changeEvent(QEvent* event)
{
    // The size hint follows the fonts, so a font change needs a new layout and not just a repaint.
    if (event->type() == QEvent::FontChange)
        changed();
    QWidget::changeEvent(event);
}

void Readout::changed()
{
    const auto unit = unitText(unit_, state_);
    setAccessibleName(unit ? numberText(value_, state_) + QLatin1Char(' ') + *unit : numberText(value_, state_));
    updateGeometry();
    update();
}
