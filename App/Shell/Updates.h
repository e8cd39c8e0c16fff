// Updates: the version that ran last, and the updater the settings show (none on Linux).
#pragma once

#include "Core/Log.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;

// What an updater offers the settings: two options that persist, and a check on request.
class Updater {
public:
    virtual ~Updater() = default;
    virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
    virtual bool automaticallyDownloads() const = 0;
    virtual void setAutomaticallyDownloads(bool on) = 0;
    virtual void checkForUpdates() = 0;
};

namespace Updates {

using EventSink = Log::Sink;

// The one updater, made on first use; none on Linux, where the package manager updates Mirev
// (as for a missing or non-secure feed, or under a test runner).
Updater* controller();

// The version that ran before this one when the version changed since the last run; none on the
// first run and when the version is the same. Computed once per process.
std::optional<QString> updatedFrom();

// The work of updatedFrom(): stores `current` under "lastRunVersion" and, when another version ran
// last, logs "updated" with "from" and "to" and returns that version.
std::optional<QString> noteRun(const QString& current, const EventSink& log = {});

} // namespace Updates

// The settings' update options. Draws nothing without an updater.
class UpdatesRow : public QWidget {
    Q_OBJECT
public:
    explicit UpdatesRow(Updater* updater = Updates::controller(), QWidget* parent = nullptr);

    // The caption under the options.
    static QString caption(bool install);

private:
    Updater* updater_;
    QLabel* caption_ = nullptr;
};
