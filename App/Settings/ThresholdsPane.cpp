// The thresholds tab: rows for the limits and the interval, commit and restore.
#include "App/Settings/ThresholdsPane.h"

#include "App/Settings/LimitField.h"
#include "App/Settings/SettingsForm.h"
#include "App/Settings/SettingsTexts.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Monitor/MonitorAlerts.h"
#include "Platform/Base/PlatformWords.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

// Builds the rows for the limits and keeps a working copy, t_, between them and the monitor. A
// limit row's callback writes its number into t_ and calls commit, which passes the copy on and
// ends in showValues; the interval goes through saveInterval instead. rows_ and values_ run in
// parallel: showValues puts the result of values_[i] into rows_[i], so a new row must be appended
// to both lists at the same place. The rows start with the built-in defaults, and the first
// showEvent with a monitor replaces them with the values in force.
ThresholdsPane::ThresholdsPane(Monitor* monitor, QWidget* parent)
    : QWidget(parent)
    , monitor_(monitor)
{
    auto* form = SettingsForm::fill(this);

    form->addSection(QStringLiteral("Memory"));
    form->addRow(field(QStringLiteral("Memory spilled to disk, more than"), QStringLiteral(" GB"), QStringLiteral("GB"),
                       1, 128, &Thresholds::swapGB));
    form->addRow(field(QStringLiteral("Spilling to disk faster than"), QStringLiteral(" MB/s"), QStringLiteral("MB/s"), 1,
                       1000, &Thresholds::swapOutMBps));
    // Made by hand because memoryFreePct is an int, while field() takes a pointer to a double
    // member.
    auto* freeMemory = new LimitField(
        QStringLiteral("Free memory below"), QStringLiteral("Default %1 %").arg(d_.memoryFreePct), QStringLiteral("%"), 1,
        99, t_.memoryFreePct, [this](double number) {
            // Drops the fraction, so 12.7 is kept as 12, and commit then shows 12 in the row.
            t_.memoryFreePct = int(std::trunc(number));
            commit();
        });
    rows_ << freeMemory;
    values_ << [this] { return double(t_.memoryFreePct); };
    form->addRow(freeMemory);
    form->addRow(SettingsForm::note(SettingsTexts::alertRule(AlertPolicy(), MonitorAlerts::gapSeconds)));

    form->addSection(QStringLiteral("Disk and workload"));
    form->addRow(field(QStringLiteral("Free disk space below"), QStringLiteral(" GB"), QStringLiteral("GB"), 1, 1000,
                       &Thresholds::diskFreeGB));
    form->addRow(field(PlatformWords::Computer() + QStringLiteral(" busier than"),
                       QStringLiteral(" × its processor cores"), QStringLiteral("× cores"), 0.5, 16,
                       &Thresholds::loadPerCore));

    form->addSection(QStringLiteral("Programs"));
    form->addRow(field(QStringLiteral("Left running after its window closed, for more than"), QStringLiteral(" h"),
                       QStringLiteral("h"), 0.25, 168, &Thresholds::orphanMinHours));
    // Kept in hog_ because its title names hours that can change after the row is made; showValues
    // renames it.
    hog_ = field(SettingsTexts::hogTitle(t_.hogMinHours), QStringLiteral(" %"), QStringLiteral("%"), 5, 800,
                 &Thresholds::hogCPUPercent);
    form->addRow(hog_);
    // The interval is no part of Thresholds, so this row has its own callback and reader and
    // bypasses commit.
    auto* every = new LimitField(QStringLiteral("Check the ") + PlatformWords::computer() + QStringLiteral(" every"),
                                 QStringLiteral("Default 5 s"), QStringLiteral("s"), 1, 60, interval_,
                                 [this](double number) { saveInterval(number); });
    rows_ << every;
    values_ << [this] { return interval_; };
    form->addRow(every);

    form->addSection();
    auto* last = new QWidget;
    auto* lastLine = new QHBoxLayout(last);
    lastLine->setContentsMargins(0, 0, 0, 0);
    lastLine->addWidget(SettingsForm::note(QStringLiteral("Automatic cleanup is set in Autopilot, not here.")), 1);
    auto* restore = new QPushButton(QStringLiteral("Restore these defaults"), last);
    restore->setObjectName(QStringLiteral("restore"));
    connect(restore, &QPushButton::clicked, this, &ThresholdsPane::restoreDefaults);
    lastLine->addWidget(restore);
    form->addRow(last);
    LimitField::align(rows_);
}

// A field losing focus while the window is destroyed must not commit into a pane already gone.
ThresholdsPane::~ThresholdsPane()
{
    // This has to happen in the destructor's body: the callbacks use t_, rows_ and values_, which
    // are already destroyed when QWidget's destructor deletes the child widgets.
    for (auto* row : rows_)
        row->field()->blockSignals(true);
}

// The member pointer is captured by both the callback and the reader, so one function serves every
// limit held as a double. The hint is made from d_, the defaults, and not from the value in force.
LimitField* ThresholdsPane::field(const QString& title, const QString& hint, const QString& unit, double lower,
                                  double upper, double Thresholds::*key)
{
    auto* row = new LimitField(title, LimitTexts::hint(d_.*key, hint), unit, lower, upper, t_.*key,
                               [this, key](double number) {
                                   Thresholds copy = t_;
                                   copy.*key = number;
                                   t_ = copy;
                                   commit();
                               });
    rows_ << row;
    values_ << [this, key] { return t_.*key; };
    return row;
}

// Compares with the present title, so the hog's row is found only under the hours it now names.
// Null when no title matches.
LimitField* ThresholdsPane::row(const QString& title) const
{
    for (auto* r : rows_)
        if (r->title() == title)
            return r;
    return nullptr;
}

void ThresholdsPane::commit()
{
    if (monitor_) {
        Thresholds next = t_;
        // t_ is loaded only once, so its copy of these two fields may be older than the monitor's;
        // sending it would undo a change made elsewhere.
        next.autoEndLeftovers = monitor_->thresholds().autoEndLeftovers;
        next.autoLeftoverMinHours = monitor_->thresholds().autoLeftoverMinHours;
        if (!(next == monitor_->thresholds()))
            monitor_->setThresholds(next);
    }
    // Runs even when nothing was sent, so that the rows show what t_ really holds.
    showValues();
}

void ThresholdsPane::restoreDefaults()
{
    // Also resets limits without a row here, such as hogMinHours, whose title follows through
    // commit.
    Thresholds defaults;
    defaults.autoEndLeftovers = t_.autoEndLeftovers;
    defaults.autoLeftoverMinHours = t_.autoLeftoverMinHours;
    t_ = defaults;
    commit();
}

void ThresholdsPane::saveInterval(double seconds)
{
    // The new interval is set before the stop and start, so the restarted sampling begins with it.
    interval_ = seconds;
    if (monitor_) {
        monitor_->setInterval(seconds);
        monitor_->stop();
        monitor_->start();
    }
    showValues();
}

void ThresholdsPane::showValues()
{
    for (int i = 0; i < rows_.size(); ++i)
        rows_[i]->setValue(values_[i]());
    // The hours are not edited here, but they are in force: stored ones, or the defaults restored.
    hog_->setTitle(SettingsTexts::hogTitle(t_.hogMinHours));
}

void ThresholdsPane::showEvent(QShowEvent* event)
{
    // Only the first showing loads; later ones keep the working copy. Without a monitor loaded_
    // stays false and the defaults stay.
    if (!loaded_ && monitor_) {
        t_ = monitor_->thresholds();
        interval_ = monitor_->interval();
        loaded_ = true;
        showValues();
    }
    QWidget::showEvent(event);
}
