// The row that switches the automatic ending of AI-tool leftovers and sets their minimum age.
#pragma once

#include "Core/Log/Log.h"

#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class Monitor;
class Nav;
class InfoButton;
class Switch;
class QLabel;
class QLineEdit;

// One row: the text, the minimum age in hours, "h", the info button and the switch. It edits
// autoEndLeftovers and autoLeftoverMinHours of the monitor's thresholds, which store themselves.
// Coming on screen only loads the stored values: nothing is stored or logged until the person
// flips the switch ("autopilotRule" with "on") or commits an hours value (stored, never logged).
class LiveLeftoversRule : public QWidget {
    Q_OBJECT
public:
    static constexpr double minHours = 0.25;
    static constexpr double maxHours = 168;

    // The hours the rule may be given: 0.25 to 168, both included.
    static bool acceptsHours(double hours);
    // The field's text read as a number in locale; nothing for text that is not one.
    static std::optional<double> readHours(const QString& text, const QLocale& locale);
    // How the field shows hours in locale (1.5 in English, 1,5 with a decimal comma).
    static QString showHours(double hours, const QLocale& locale);

    LiveLeftoversRule(Monitor* monitor, Nav* nav, Log::Sink log = {}, QWidget* parent = nullptr);

    bool on() const { return on_; }
    double hours() const { return hours_; }
    Switch* toggle() const { return switch_; }
    InfoButton* infoButton() const { return info_; }
    QLineEdit* field() const { return field_; }
    // Under the row while the field shows a refused value: the range and the value in force.
    QLabel* messageLabel() const { return message_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Takes both values from the thresholds; stores nothing, logs nothing.
    void load();
    void flip(bool on);
    void commitHours();
    void explain();

    QPointer<Monitor> monitor_;
    Log::Sink log_;
    bool on_ = false;
    double hours_ = 1.0;
    Switch* switch_;
    InfoButton* info_;
    QLineEdit* field_;
    QLabel* message_;
};
