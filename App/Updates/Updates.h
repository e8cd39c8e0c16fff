// Updates: the version that ran last. Linux has no updater (the package manager updates Mirev),
// so the settings show no update options.
#pragma once

#include "Core/Log/Log.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace Updates {

using EventSink = Log::Sink;

// The version that ran before this one when the version changed since the last run; none on the
// first run and when the version is the same. Computed once per process.
std::optional<QString> updatedFrom();

// The work of updatedFrom(): stores `current` under "lastRunVersion" and, when another version ran
// last, logs "updated" with "from" and "to" and returns that version.
std::optional<QString> noteRun(const QString& current, const EventSink& log = {});

} // namespace Updates
