// AmberButton: measures, state colours, hover tracking and painting of the primary button.
#include "App/Design/AmberButton.h"

#include "App/Design/DesignSystem.h"

#include <QEnterEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QTimer>

namespace {
// Paints a push button entirely by itself, with colours taken from its enabled, hovered and
// pressed state and an optional spinner before the text. Setters and event handlers change the
// state and ask for a repaint, and for a new layout where the size depends on it; paintEvent then
// reads the state through look. sizeHint and paintEvent each add up text, spinner and gap, so a
// change to one sum has to be made in the other.
constexpr int spinnerSide = 12;
constexpr int spinnerGap = 8;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}
} // namespace

AmberButtonStyle::Look AmberButtonStyle::look(bool enabled, bool hovered, bool pressed, const QPalette& palette)
{
    Look look;
    // Set before the disabled branch returns, so the grey button keeps its outline.
    look.border = withAlpha(RVColor::primary(palette), 0.14);
    if (!enabled) {
        look.fill = withAlpha(RVColor::primary(palette), 0.08);
        look.label = RVColor::secondary(palette);
        return look;
    }
    look.fill = (hovered || pressed) ? RVColor::rvSignalFillHover().resolve(palette) : RVColor::rvSignalFill().resolve(palette);
    look.label = RVColor::rvOnSignal().resolve(palette);
    look.opacity = pressed ? 0.85 : 1;
    return look;
}

AmberButton::AmberButton(const QString& text, bool large, QWidget* parent)
    : QPushButton(text, parent)
    , large_(!large)
{
    setFont(RVFont::rvLabel());
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    // large_ was initialised to the opposite value, so this call passes the early return in
    // setLarge and sets the size policy.
    setLarge(large);
}

void AmberButton::setLarge(bool large)
{
    if (large == large_)
        return;
    large_ = large;
    setSizePolicy(large ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

void AmberButton::setBusy(bool busy)
{
    if (busy == isBusy())
        return;
    if (busy) {
        // The timer is also the busy flag: isBusy tests this pointer, so it has to be null
        // whenever the button is idle.
        spinner_ = new QTimer(this);
        spinner_->setInterval(80);
        connect(spinner_, &QTimer::timeout, this, [this] {
            // Stays within 0 to 11, one step for each spoke; at 80 ms a step, a full turn takes
            // 960 ms.
            spin_ = (spin_ + 1) % 12;
            update();
        });
        spinner_->start();
    } else {
        delete spinner_;
        spinner_ = nullptr;
    }
    updateGeometry();
    update();
}

AmberButtonStyle::Look AmberButton::look() const
{
    // A disabled widget's palette dims its colours once more; the style greys the button itself.
    QPalette colours = palette();
    colours.setCurrentColorGroup(QPalette::Active);
    return AmberButtonStyle::look(isEnabled(), hover_, isDown(), colours);
}

// A normal busy button with a 60 pixel label needs 60 + 12 + 8 = 80, plus 12 of padding on each
// side, so 104. An empty label drops the gap. The height grows past the minimum when the font is
// taller.
QSize AmberButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int content = metrics.horizontalAdvance(text());
    if (isBusy())
        content += spinnerSide + (text().isEmpty() ? 0 : spinnerGap);
    const AmberButtonStyle measures = this->measures();
    return QSize(content + 2 * measures.horizontalPadding(), qMax(measures.minimumHeight(), metrics.height()));
}

// Equal to the preferred size, so a layout that honours minimum sizes does not squeeze the label.
QSize AmberButton::minimumSizeHint() const
{
    return sizeHint();
}

void AmberButton::paintEvent(QPaintEvent*)
{
    const AmberButtonStyle::Look colours = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(colours.opacity);

    // The half-pixel inset puts the 1-wide border, which is centred on the path, inside the widget
    // instead of cutting it at the edge.
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(edge, AmberButtonStyle::cornerRadius, AmberButtonStyle::cornerRadius);
    painter.fillPath(shape, colours.fill);
    painter.strokePath(shape, QPen(colours.border, 1));

    QStyleOptionButton option;
    option.initFrom(this);
    // initFrom sets this flag for focus moved with the keyboard, so focus gained by a mouse click
    // alone draws no ring.
    if (hasFocus() && (option.state & QStyle::State_KeyboardFocusChange)) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), AmberButtonStyle::cornerRadius - 1,
                            AmberButtonStyle::cornerRadius - 1);
        painter.strokePath(ring, QPen(colours.label, 1.5));
    }

    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int content = textWidth + (isBusy() ? spinnerSide + (text().isEmpty() ? 0 : spinnerGap) : 0);
    int x = (width() - content) / 2;
    if (isBusy()) {
        // Twelve spokes, the brightest one turning.
        const QPointF centre(x + spinnerSide / 2.0, height() / 2.0);
        for (int spoke = 0; spoke < 12; ++spoke) {
            QColor ink = colours.label;
            // Adding 12 keeps the remainder from going negative. With spin_ at 3, spoke 3 gets 0 /
            // 11 and alpha 0.15, while spoke 2 gets 11 / 11 and alpha 1; the spokes behind it fade
            // step by step.
            ink.setAlphaF(float(0.15 + 0.85 * (((spoke - spin_ + 12) % 12) / 11.0)));
            painter.save();
            painter.translate(centre);
            painter.rotate(spoke * 30.0);
            painter.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -spinnerSide / 2.0 + 0.75), QPointF(0, -spinnerSide / 4.0));
            painter.restore();
        }
        x += spinnerSide + spinnerGap;
    }
    painter.setPen(colours.label);
    painter.setFont(font());
    // Aligned left because x already centres spinner and text together.
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void AmberButton::enterEvent(QEnterEvent* event)
{
    hover_ = true;
    update();
    QPushButton::enterEvent(event);
}

void AmberButton::leaveEvent(QEvent* event)
{
    hover_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void AmberButton::changeEvent(QEvent* event)
{
    // The size hint is measured with the font, so layouts have to ask for it again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QPushButton::changeEvent(event);
}
