// Divider: fills its rectangle with the separator colour.
#include "App/Design/Divider.h"

#include "App/Design/DesignSystem.h"

#include <QPainter>

Divider::Divider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), RVColor::rvSeparator(palette()));
}
