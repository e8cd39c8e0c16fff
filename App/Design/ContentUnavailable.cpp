// ContentUnavailable: the symbol, title and description of an empty page.
#include "App/Design/ContentUnavailable.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Symbols.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int symbolSide = 40;
}

ContentUnavailable::ContentUnavailable(const QString& symbol, const QString& title, const QString& description,
                                       QWidget* parent)
    : QWidget(parent)
    , symbol_(symbol)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch(1);
    icon_ = new QLabel(this);
    icon_->setFixedSize(symbolSide, symbolSide);
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    title_ = new QLabel(title, this);
    QFont heading = RVFont::rvHeadline();
    heading.setPointSizeF(heading.pointSizeF() * 1.2);
    title_->setFont(heading);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    description_ = new QLabel(description, this);
    description_->setFont(RVFont::rvCallout());
    description_->setForegroundRole(QPalette::PlaceholderText);
    description_->setAlignment(Qt::AlignHCenter);
    description_->setWordWrap(true);
    column->addWidget(description_);
    column->addStretch(1);
    setAccessibleName(title + QStringLiteral(". ") + description);
    paintSymbol();
}

QString ContentUnavailable::title() const
{
    return title_->text();
}

QString ContentUnavailable::description() const
{
    return description_->text();
}

void ContentUnavailable::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        paintSymbol();
    QWidget::changeEvent(event);
}

void ContentUnavailable::paintSymbol()
{
    icon_->setPixmap(Symbols::pixmap(symbol_, symbolSide, RVColor::secondary(palette()), devicePixelRatioF()));
}
