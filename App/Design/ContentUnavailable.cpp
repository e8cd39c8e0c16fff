// ContentUnavailable: a page's empty or failed state.
#include "App/Design/ContentUnavailable.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Symbols.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Stacks a symbol, a title, a wrapped description and an optional button in a centred column. The
// constructor builds the whole column once and ends with restyle(), which draws the symbol and so
// needs image_ to exist. A click on the button is passed on as triggered(); the widget itself does
// nothing more with it.
ContentUnavailable::ContentUnavailable(const QString& label, const QString& symbol, const QString& description,
                                       const QString& action, QWidget* parent)
    : QWidget(parent)
    , label_(label)
    , symbol_(symbol)
    , description_(description)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    // This stretch and the equal one at the end share the spare height, which keeps the column in
    // the middle.
    column->addStretch(1);
    image_ = new QLabel(this);
    image_->setAlignment(Qt::AlignHCenter);
    column->addWidget(image_);
    column->addSpacing(4);
    auto* title = new QLabel(label, this);
    title->setObjectName(QStringLiteral("unavailable.label"));
    QFont titleFont = RVFont::rvHeadline();
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("unavailable.description"));
    // Shown as given: never read as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setText(description);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    text->setFont(RVFont::rvBody());
    text->setForegroundRole(QPalette::PlaceholderText);
    // Wrapped at a readable width, at most the page's.
    text->setMaximumWidth(460);
    // A wrapping label may otherwise settle for less width than its text could use. Text 200
    // pixels wide gets a minimum of 208, text of 900 gets 460. The font must be set before this
    // line, as the text is measured with it.
    text->setMinimumWidth(std::min(460, text->fontMetrics().horizontalAdvance(description) + 8));
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column->addWidget(text, 0, Qt::AlignHCenter);
    // Without an action neither the button nor its spacing is added, and button_ keeps its null.
    if (!action.isEmpty()) {
        column->addSpacing(4);
        button_ = new QPushButton(action, this);
        connect(button_, &QPushButton::clicked, this, &ContentUnavailable::triggered);
        column->addWidget(button_, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    setAccessibleName(label + QStringLiteral(". ") + description);
    restyle();
}

void ContentUnavailable::changeEvent(QEvent* event)
{
    // The symbol's colour is fixed in its pixmap, so a new palette needs a new drawing; the
    // description follows through its palette role.
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

void ContentUnavailable::restyle()
{
    image_->setPixmap(Symbols::pixmap(symbol_, 44, RVColor::secondary(palette()), devicePixelRatioF()));
}
