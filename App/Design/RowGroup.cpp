// RowGroup and RowDivider: their ground and their rule.
#include "App/Design/RowGroup.h"

#include "App/Design/DesignSystem.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// Stacks rows edge to edge on a faint rounded ground, and supplies the one-pixel rule to set
// between them. Both widgets read the palette at each paint and keep no colour of their own.
RowGroup::RowGroup(QWidget* parent)
    : QWidget(parent)
{
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
}

void RowGroup::addRow(QWidget* row)
{
    rows_->addWidget(row);
}

void RowGroup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = RVColor::primary(palette());
    // At 4 % the primary colour is only a tint, darkening a light page and lightening a dark one.
    ground.setAlphaF(0.04f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, ground);
}

RowDivider::RowDivider(int inset, QWidget* parent)
    : QWidget(parent)
    , inset_(inset)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

void RowDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // The inset is cut from the leading side: at width 300 and inset 60 the rule runs from 60 to
    // the right edge, or from 0 for 240 when the layout is right to left.
    const QRect rule = rightToLeft ? QRect(0, 0, width() - inset_, 1) : QRect(inset_, 0, width() - inset_, 1);
    painter.fillRect(rule, RVColor::rvSeparator(palette()));
}
