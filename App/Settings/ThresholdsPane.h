// The thresholds tab: the user's limits and the sampling interval, taking effect when committed.
#pragma once

#include "Core/Process/Thresholds.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class LimitField;
class Monitor;

// One row per limit and one for the sampling interval. Accepted limits go to the monitor, which
// stores them; the automatic-leftovers fields are always taken from the monitor. An accepted
// interval restarts sampling and is not stored.
class ThresholdsPane : public QWidget {
    Q_OBJECT
public:
    explicit ThresholdsPane(Monitor* monitor, QWidget* parent = nullptr);
    ~ThresholdsPane() override;

    // Hands the working copy to the monitor when it differs from what is in force.
    void commit();
    // All limits back to their defaults; the interval and the automatic-leftovers fields stay.
    void restoreDefaults();

    const Thresholds& working() const { return t_; }
    double interval() const { return interval_; }
    QList<LimitField*> rows() const { return rows_; }
    LimitField* row(const QString& title) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    LimitField* field(const QString& title, const QString& hint, const QString& unit, double lower, double upper,
                      double Thresholds::*key);
    void saveInterval(double seconds);
    void showValues();

    QPointer<Monitor> monitor_;
    const Thresholds d_;
    Thresholds t_;
    double interval_ = 5.0;
    bool loaded_ = false;
    QList<LimitField*> rows_;
    LimitField* hog_ = nullptr;   // the processor hog's row, titled with the hours in force
    QList<std::function<double()>> values_;
};
