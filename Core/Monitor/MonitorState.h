// What the monitor's own sources share (Monitor.cpp, MonitorEnding.cpp, MonitorLeftovers.cpp): its
// state, a chain of remedies, the settings key of the last fix and the log's amounts.
#pragma once

#include "Core/Base/Ticker.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Monitor/SystemStats.h"
#include "Core/Process/ProcessScanner.h"
#include "Platform/Files/UserDefaults.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace MonitorShared {
// The settings key of the last fix.
inline const QString lastFixKey = QStringLiteral("lastFix");

// Whole MiB, as the log's "mb" fields hold them.
inline qint64 mb(uint64_t bytes)
{
    return qint64(bytes >> 20);
}
} // namespace MonitorShared

struct Monitor::Next {
    SampleInput input;
    Engine engine;
    std::optional<QFuture<ShadowRecord>> reading;
    quint64 settings = 0;   // UserDefaults::changes() when it was made
    bool stale = false;     // made before a change the settings file does not show
};

struct Monitor::State {
    Services services;

    Snapshot snapshot;
    QList<SystemStats> history;
    Thresholds thresholds;
    double interval = 5.0;
    // Touched only by the sampling task, one at a time.
    ProcessScanner scanner;
    SystemStatsSampler stats;
    std::unique_ptr<Ticker> ticker;
    QSet<QString> seenFindings;
    // The keep list of the sample in flight or the next one, with what was kept since; and the same
    // for the autopilot's endings on other threads.
    QSet<QString> keep;
    struct SharedKeep {
        QMutex lock;
        QSet<QString> commands;

        QSet<QString> read()
        {
            QMutexLocker locker(&lock);
            return commands;
        }
    };
    std::shared_ptr<SharedKeep> sharedKeep = std::make_shared<SharedKeep>();
    void setKeep(QSet<QString> commands)
    {
        keep = commands;
        QMutexLocker locker(&sharedKeep->lock);
        sharedKeep->commands = std::move(commands);
    }
    quint64 keepRead = 0;   // UserDefaults::changes() when `keep` was read
    // Shared with the ticker's thread: whether a sample is in flight, the ticks that found one, and
    // the next sample's input, left ready when the last was applied.
    struct Ticks {
        QMutex lock;
        bool inFlight = false;
        int skipped = 0;
        std::optional<Monitor::Next> next;
    };
    Ticks ticks;
    // One look at the settings file serves a sample on this thread: from its refresh, or from the
    // start of its apply when a tick started it, to the end of its apply.
    std::optional<UserDefaults::Batch> settingsLook;
    Trend trend;
    uint64_t ramBytes = Monitor::physicalRAM();
    std::optional<LastFix> lastFix;
    // The processes this run has seen in a live agent session's tree, pid → start ticks, while
    // they still run: only these are leftovers the monitor may end without asking.
    QHash<int32_t, uint64_t> sessionMembers;
    bool autoEnding = false;   // an automatic ending of leftovers is under way
    // When the heap is given back after a burst of processes.
    Monitor::Bursts bursts;

    // One thread for sampling, kept between samples; remedies end trees on threads of their own.
    QThreadPool samplingPool;
    QThreadPool remedyPool;
};

// The remedies of several findings, run one after another.
struct Monitor::Chain {
    QList<Finding> findings;
    QList<Proc> named;
    bool cautionConfirmed = false;
    QList<EndResult> results;
    std::function<void(const QList<EndResult>&)> done;
};
