// One limit row of the thresholds pane and the texts it shows.
#include "App/Settings/LimitField.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/FitWidth.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace LimitTexts {

QString number(double value, const QLocale& locale)
{
    // The shortest form that reads back as the same number: 8.0 shows as 8, and 0.5 as 0.5 or 0,5
    // by locale.
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

QString hint(double value, const QString& suffix, const QLocale& locale)
{
    return QStringLiteral("Default ") + number(value, locale) + suffix;
}

QString message(double lower, double upper, const QString& unit, double value, const QLocale& locale)
{
    // One arg call fills the places in a single pass, so a percent sign inside the unit is not
    // taken for a place. %3 stands twice and gets the unit both times.
    return QStringLiteral("Must be between %1 and %2 %3. The last saved value, %4 %3, stays in use.")
        .arg(number(lower, locale), number(upper, locale), unit, number(value, locale));
}

std::optional<double> parse(const QString& text, const QLocale& locale)
{
    bool ok = false;
    // The whole text must be a number in this locale. Spaces around it are dropped, but "8 GB" and
    // an empty field give nothing.
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

bool inRange(double value, double lower, double upper)
{
    // Kept as two comparisons that must hold, since both are false for NaN. Asking instead whether
    // the value lies outside would let NaN through.
    return lower <= value && value <= upper;
}
}

// save must be callable, as commit runs it without a check. The starting value is not checked
// against the range: one outside it shows the message from the start.
LimitField::LimitField(const QString& title, const QString& hint, const QString& unit, double lower, double upper,
                       double value, std::function<void(double)> save, QWidget* parent)
    : QWidget(parent)
    , title_(title)
    , unit_(unit)
    , lower_(lower)
    , upper_(upper)
    , value_(value)
    , save_(std::move(save))
{
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(3);

    auto* line = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    titleLabel_ = new QLabel(title, this);
    titleLabel_->setWordWrap(true);
    auto* hintLabel = new QLabel(hint, this);
    hintLabel->setFont(RVFont::rvCaption());
    hintLabel->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(titleLabel_);
    texts->addWidget(hintLabel);
    line->addLayout(texts, 1);

    block_ = new QWidget(this);
    auto* blockLine = new QHBoxLayout(block_);
    blockLine->setContentsMargins(0, 0, 0, 0);
    blockLine->setSpacing(unitGap);
    field_ = new QLineEdit(block_);
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setFont(RVFont::rvMonoNumber());
    field_->setAccessibleName(title);
    unitLabel_ = new QLabel(unit, block_);
    unitLabel_->setForegroundRole(QPalette::PlaceholderText);
    blockLine->addWidget(field_);
    blockLine->addWidget(unitLabel_);
    blockLine->addStretch(1);
    line->addWidget(block_, 0, Qt::AlignVCenter);
    rows->addLayout(line);

    message_ = new QLabel(this);
    message_->setFont(RVFont::rvCallout());
    message_->setWordWrap(true);
    rows->addWidget(message_);

    // Qt sends this on Return and when the field loses focus, so both ways of finishing lead to
    // commitText.
    connect(field_, &QLineEdit::editingFinished, this, &LimitField::commitText);
    refresh();
    fit();
}

void LimitField::setTitle(const QString& title)
{
    title_ = title;
    titleLabel_->setText(title);
    field_->setAccessibleName(title);
}

int LimitField::fieldWidth(const QStringList& numbers, const QFont& font, int chrome)
{
    return FitWidth::atLeast(fieldLeast, numbers, font, chrome);
}

int LimitField::blockWidth(int field, const QString& unit, const QFont& unitFont)
{
    // With a field of 60 and a unit 20 wide the sum is 86, so the least width of 124 holds. With
    // 90 and 40 it is 136, which wins.
    return std::max(blockLeast, field + unitGap + FitWidth::advance(unit, unitFont));
}

void LimitField::fit()
{
    // The line edit's own room beside its text: its hint is 17 "x" wide plus frame and margins.
    const int chrome = std::max(0, field_->sizeHint().width() - field_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 17);
    // The range's ends, the value in force, and a number with a decimal near the top.
    const QStringList numbers{LimitTexts::number(lower_), LimitTexts::number(upper_), LimitTexts::number(value_),
                              LimitTexts::number(upper_ - 0.5)};
    const int field = fieldWidth(numbers, field_->font(), chrome);
    field_->setFixedWidth(field);
    // This row's own need is kept apart from the shared width, so align can compare rows by what
    // they need and not by what they were last given. alignedBlock_ is 0 until align has run, and
    // the own width then decides.
    ownBlock_ = blockWidth(field, unit_, unitLabel_->font());
    block_->setFixedWidth(std::max(ownBlock_, alignedBlock_));
}

void LimitField::align(const QList<LimitField*>& rows)
{
    // Finds the widest need first, then gives it to all: 124, 136 and 130 become 136 each. Because
    // it starts from ownBlock_, a later call can also make the blocks narrower.
    int most = 0;
    for (const LimitField* row : rows)
        most = std::max(most, row->ownBlock_);
    for (LimitField* row : rows) {
        row->alignedBlock_ = most;
        row->block_->setFixedWidth(std::max(row->ownBlock_, most));
    }
}

void LimitField::setValue(double value)
{
    // The draft is left alone. After commit(200) in a range of 1 to 128, setValue(16) keeps 200 in
    // the field and changes the message to name 16 as the value in use.
    value_ = value;
    refresh();
}

void LimitField::commit(double number)
{
    // Set before save_, which may lead straight back to setValue; the refresh there must already
    // show the new number. value_ is not touched here and changes through setValue alone.
    draft_ = number;
    if (LimitTexts::inRange(number, lower_, upper_))
        save_(number);
    refresh();
}

bool LimitField::outOfRange() const
{
    // Judges the number on show, which is the draft once there is one and the value in force
    // before that.
    return !LimitTexts::inRange(draft_.value_or(value_), lower_, upper_);
}

void LimitField::commitText()
{
    // Return leaves the focus in the field, and refresh does not overwrite a focused, modified
    // text. Clearing the mark first lets it put "8.0" into the plain form 8. Text that is not a
    // number commits nothing and leaves the draft as it was.
    field_->setModified(false);
    if (const auto number = LimitTexts::parse(field_->text()))
        commit(*number);
}

void LimitField::refresh()
{
    const QString shown = LimitTexts::number(draft_.value_or(value_));
    // Text being typed is not replaced under the user's hands. Equal text is not set again either,
    // which would move the cursor.
    if (field_->text() != shown && !(field_->hasFocus() && field_->isModified()))
        field_->setText(shown);
    const bool out = outOfRange();
    message_->setText(out ? LimitTexts::message(lower_, upper_, unit_, value_) : QString());
    QPalette palette = message_->palette();
    // Resolved again at each refresh, because the colour depends on the pane's palette and
    // changeEvent comes here when that changes. Setting the label's palette does not send the
    // event back to this widget.
    palette.setColor(QPalette::WindowText, RVColor::rvNever().resolve(this->palette()));
    message_->setPalette(palette);
    // A hidden label takes no room in the layout, so a row in range closes up.
    message_->setVisible(out);
}

void LimitField::changeEvent(QEvent* event)
{
    // A new locale changes the separators in the number and the message, and a new palette changes
    // the message colour.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange)
        refresh();
    // The widths are fixed numbers, so whatever alters the measured text or the field's frame
    // needs a new fit.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::StyleChange)
        fit();
    QWidget::changeEvent(event);
}
