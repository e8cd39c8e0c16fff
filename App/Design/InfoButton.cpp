// InfoButton: the symbol, the help texts and the sheet it opens.
#include "App/Design/InfoButton.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Symbols.h"

#include <QPainter>
#include <QPointer>
#include <QStyleOptionButton>

namespace {
// The symbol at the system font's size 15.
constexpr int side = 16;
}

// Draws a small symbol that, when clicked, hands its info to the Nav to show. The constructor
// wires the click, and paintEvent draws the symbol and, for keyboard users, a focus ring.
InfoButton::InfoButton(Info info, Nav* nav, QWidget* parent)
    : QAbstractButton(parent)
    , info_(std::move(info))
    , nav_(nav)
{
    setToolTip(QStringLiteral("More about this"));
    setAccessibleName(QStringLiteral("More information"));
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The lambda holds a guarded pointer, which turns null when the Nav is destroyed; a click then
    // does nothing.
    const QPointer<Nav> target(nav);
    connect(this, &QAbstractButton::clicked, this, [this, target] {
        if (target)
            target->show(info_);
    });
}

QSize InfoButton::sizeHint() const
{
    return QSize(side, side);
}

void InfoButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPixmap symbol = Symbols::pixmap(QStringLiteral("info.circle"), side, RVColor::secondary(palette()),
                                           devicePixelRatioF());
    // Centred, as the widget may be given a rectangle larger than its hint.
    painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), symbol);
    QStyleOptionButton option;
    option.initFrom(this);
    // Focus gained by a mouse click alone shows no ring.
    if (hasFocus() && (option.state & QStyle::State_KeyboardFocusChange)) {
        painter.setPen(QPen(RVColor::rvSignalText().resolve(palette()), 1.5));
        // Inset by half the 1.5 pen, so the stroke is not clipped at the widget's edge.
        painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
}
