// The automatic-leftovers row: its hours field, its switch and what they write.

#include "App/Autopilot/LiveLeftoversRule.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/InfoButton.h"
#include "App/Design/Switch.h"
#include "App/Navigation/Nav.h"
#include "App/Settings/LimitField.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Process/Thresholds.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

// Lets the person edit two of the monitor's thresholds, the automatic ending and its minimum age
// in hours. Each show pulls both into on_ and hours_ through load; a click sends the switch back
// through flip, and a finished edit sends the hours through commitHours. hours_ follows what was
// entered, so it can hold a refused value while the monitor keeps the earlier one, and explain
// puts that difference into words. A change to hours_ therefore has to be followed by explain.
bool LiveLeftoversRule::acceptsHours(double hours)
{
    return hours >= minHours && hours <= maxHours;
}

std::optional<double> LiveLeftoversRule::readHours(const QString& text, const QLocale& locale)
{
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    // Infinity and NaN count as no number too: a NaN kept in hours_ would equal nothing, not even
    // itself, in the comparison commitHours makes.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString LiveLeftoversRule::showHours(double hours, const QLocale& locale)
{
    return locale.toString(hours, 'g', QLocale::FloatingPointShortest);
}

LiveLeftoversRule::LiveLeftoversRule(Monitor* monitor, Nav* nav, Log::Sink log, QWidget* parent)
    : QWidget(parent)
    , monitor_(monitor)
    , log_(std::move(log))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    column->addLayout(row);

    auto* text = new QLabel(QStringLiteral("End AI-tool leftovers older than"), this);
    text->setFont(RVFont::rvBody());
    text->setToolTip(QStringLiteral("Not one of the learning rules above: this works now")
                     + QStringLiteral(", and ends only what passes the safety check."));
    row->addWidget(text);
    row->addStretch(1);

    field_ = new QLineEdit(this);
    field_->setFixedWidth(36);
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setFont(RVFont::rvMonoNumber());
    field_->setAccessibleName(QStringLiteral("Hours"));
    field_->setText(showHours(hours_, locale()));
    // Return and a later loss of focus can both emit this for one edit; the second finds hours_
    // unchanged and does nothing.
    connect(field_, &QLineEdit::editingFinished, this, &LiveLeftoversRule::commitHours);
    row->addWidget(field_);

    auto* unit = new QLabel(QStringLiteral("h"), this);
    QPalette unitPalette = unit->palette();
    unitPalette.setColor(QPalette::WindowText, RVColor::secondary(palette()));
    unit->setPalette(unitPalette);
    row->addWidget(unit);

    info_ = new InfoButton(Info::autopilot(), nav, this);
    row->addWidget(info_);

    switch_ = new Switch(this);
    switch_->setAccessibleName(QStringLiteral("End leftovers from AI tools automatically"));
    switch_->setToolTip(switch_->accessibleName());
    // Only the person's click writes and logs; loading sets the switch with its signals blocked.
    connect(switch_, &Switch::clicked, this, &LiveLeftoversRule::flip);
    row->addWidget(switch_);

    // A refused hours value is explained under the row, as the thresholds pane explains its limits.
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("hoursMessage"));
    message_->setFont(RVFont::rvCaption());
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    message_->hide();
    column->addWidget(message_);
}

void LiveLeftoversRule::explain()
{
    const bool refused = !acceptsHours(hours_);
    // Asked of the monitor because hours_ may be the refused value; 1 is shown when there is no
    // monitor.
    const double inForce = monitor_ ? monitor_->thresholds().autoLeftoverMinHours : 1.0;
    message_->setText(refused ? LimitTexts::message(minHours, maxHours, QStringLiteral("h"), inForce, locale()) : QString());
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText, RVColor::rvNever().resolve(this->palette()));
    message_->setPalette(palette);
    message_->setVisible(refused);
}

void LiveLeftoversRule::showEvent(QShowEvent* event)
{
    // Reloading on each show drops a refused value and picks up thresholds changed elsewhere.
    load();
    QWidget::showEvent(event);
}

void LiveLeftoversRule::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange) {
        field_->setText(showHours(hours_, locale()));
        explain();
    }
    QWidget::changeEvent(event);
}

void LiveLeftoversRule::load()
{
    if (!monitor_)
        return;
    const Thresholds& t = monitor_->thresholds();
    on_ = t.autoEndLeftovers;
    hours_ = t.autoLeftoverMinHours;
    // Blocking the switch is enough: QLineEdit::setText does not emit editingFinished, so filling
    // the field cannot reach commitHours.
    const QSignalBlocker block(switch_);
    switch_->setChecked(on_);
    field_->setText(showHours(hours_, locale()));
    explain();
}

void LiveLeftoversRule::flip(bool on)
{
    on_ = on;
    if (monitor_) {
        // Changes one member of a fresh copy, so the other thresholds go back as they were.
        Thresholds t = monitor_->thresholds();
        t.autoEndLeftovers = on;
        monitor_->setThresholds(t);
    }
    Log::to(log_, QStringLiteral("autopilotRule"), QJsonObject { { QStringLiteral("on"), on } });
}

void LiveLeftoversRule::commitHours()
{
    const auto read = readHours(field_->text(), locale());
    if (!read || *read == hours_)
        return;
    // Kept even when out of range, so that explain sees it: with 1 stored, entering 200 leaves 1
    // in force and shows the message, and entering 2 next stores it and hides the message.
    hours_ = *read;
    if (acceptsHours(hours_) && monitor_) {
        Thresholds t = monitor_->thresholds();
        t.autoLeftoverMinHours = hours_;
        monitor_->setThresholds(t);
    }
    explain();
}
