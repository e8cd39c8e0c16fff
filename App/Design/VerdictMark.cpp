// VerdictMark: shape, word, colour and accessible name of a verdict.
#include "App/Design/VerdictMark.h"

#include "App/Design/DesignSystem.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr int shapeSide = 8;
constexpr int spacing = 5;
constexpr qreal outline = 1.5;
}

VerdictMark::VerdictMark(Tone verdict, std::optional<QString> word, bool onAmber, QWidget* parent)
    : QWidget(parent)
    , verdict_(verdict)
    , word_(std::move(word))
    , onAmber_(onAmber)
{
    setFont(RVFont::rvVerdictWord());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Verdict: ") + shownWord());
}

QString VerdictMark::shownWord() const
{
    return word_.value_or(Tones::word(verdict_));
}

void VerdictMark::setProminence(Prominence prominence)
{
    if (prominence_ == prominence)
        return;
    prominence_ = prominence;
    update();
}

QColor VerdictMark::colorFor(Tone verdict, bool onAmber, Prominence prominence, const QPalette& palette)
{
    if (onAmber || prominence == Prominence::increased)
        return RVColor::rvOnSignal().resolve(palette);
    return Tones::color(verdict, palette);
}

void VerdictMark::setInk(std::optional<RVDynamicColor> ink)
{
    if (ink_ == ink)
        return;
    ink_ = std::move(ink);
    update();
}

QColor VerdictMark::color() const
{
    if (ink_ && !onAmber_ && prominence_ == Prominence::standard)
        return ink_->resolve(palette());
    return colorFor(verdict_, onAmber_, prominence_, palette());
}

void VerdictMark::setWord(std::optional<QString> word)
{
    if (word_ == word)
        return;
    word_ = std::move(word);
    setAccessibleName(QStringLiteral("Verdict: ") + shownWord());
    updateGeometry();
    update();
}

int VerdictMark::widthFor(const QString& word, const QFont& font)
{
    return shapeSide + spacing + QFontMetrics(font).horizontalAdvance(word);
}

QSize VerdictMark::sizeHint() const
{
    return QSize(widthFor(shownWord(), font()), qMax(shapeSide, fontMetrics().height()));
}

void VerdictMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = color();
    const QRectF frame(0, (height() - shapeSide) / 2.0, shapeSide, shapeSide);
    const QRectF inside = frame.adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2);
    switch (verdict_) {
    case Tone::safe:
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(frame);
        break;
    case Tone::caution:
        painter.setPen(QPen(ink, outline));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(inside);
        break;
    case Tone::never:
        painter.setPen(QPen(ink, outline));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(inside);
        break;
    case Tone::advice: {
        QColor faded = ink;
        faded.setAlphaF(faded.alphaF() * 0.6f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded);
        painter.drawEllipse(frame);
        break;
    }
    }
    painter.setPen(ink);
    painter.drawText(QRect(shapeSide + spacing, 0, width() - shapeSide - spacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, shownWord());
}

void VerdictMark::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
