// The grouped form of the settings panes.
#include "App/Settings/SettingsForm.h"

#include "App/Design/BetaBadge.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Divider.h"
#include "App/Design/Switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SettingsForm::SettingsForm(QWidget* parent)
    : QWidget(parent)
    , layout_(new QVBoxLayout(this))
{
    rvGround(this);
    layout_->setContentsMargins(20, 16, 20, 16);
    layout_->setSpacing(6);
    // Keeps the form's minimum size at that of its content as rows are added, so a parent cannot
    // squeeze the rows together.
    layout_->setSizeConstraint(QLayout::SetMinimumSize);
}

void SettingsForm::addSection(const QString& header)
{
    // There is no group before the first section, so the extra gap comes from the second one on.
    if (group_)
        layout_->addSpacing(10);
    if (!header.isEmpty()) {
        auto* label = new QLabel(header, this);
        label->setFont(RVFont::rvHeadline());
        layout_->addWidget(label);
    }
    // group_ and rows_ point at the newest section, where addRow puts its rows. Earlier groups
    // stay in the layout and belong to the form.
    group_ = new QFrame(this);
    group_->setFrameShape(QFrame::StyledPanel);
    group_->setBackgroundRole(QPalette::AlternateBase);
    group_->setAutoFillBackground(true);
    rows_ = new QVBoxLayout(group_);
    rows_->setContentsMargins(12, 8, 12, 8);
    rows_->setSpacing(8);
    layout_->addWidget(group_);
}

void SettingsForm::addRow(QWidget* row)
{
    // A row added before any section opens one without a header.
    if (!group_)
        addSection();
    // A divider goes before every row but the first, so three rows make five items in the layout.
    if (rows_->count() > 0)
        rows_->addWidget(new Divider(group_));
    // The group takes ownership, so callers can pass a row made without a parent. The row must not
    // be null.
    row->setParent(group_);
    rows_->addWidget(row);
}

QLabel* SettingsForm::addFooter(const QString& text)
{
    // The footer sits below the group in the form's own layout and does not end the section: a row
    // added later still goes into the group above it.
    auto* label = note(text, this);
    layout_->addWidget(label);
    return label;
}

SettingsForm* SettingsForm::fill(QWidget* pane)
{
    // The pane must not have a layout yet, as Qt does not install a second one.
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(pane);
    layout->addWidget(form);
    return form;
}

QLabel* SettingsForm::note(const QString& text, QWidget* parent)
{
    // Without a parent the label belongs to the caller until addRow or a layout takes it in.
    auto* label = new QLabel(text, parent);
    label->setFont(RVFont::rvCallout());
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

QWidget* SettingsForm::switchRow(const QString& label, Switch* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(label, row);
    text->setBuddy(control);
    line->addWidget(text, 1);
    // The row takes over the switch and deletes it with itself, so a pointer the caller keeps is
    // good for as long as the row lives.
    control->setParent(row);
    control->setAccessibleName(label);
    control->setToolTip(label);
    line->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}
