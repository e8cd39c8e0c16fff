/*
 * Keeps the monitor's values in one private struct and hands them out, mostly by reference; after
 * construction the two setters change them, each storing first and then emitting its signal.
 * Remedy calls end no process: they answer with a refusal, or an empty list for several findings,
 * and a callback runs before the call returns.
 */
#include "Core/Monitor.h"

#include "Platform/MachineStats.h"

// References from the getters point in here, so they last as long as the monitor and show later
// changes.
struct Monitor::State {
    Services services;
    Snapshot snapshot;
    QList<SystemStats> history;
    Thresholds thresholds;
    double interval = 5.0;
    QList<Decision> shadow;
    QList<Decision> suggestions;
    std::optional<LastFix> lastFix;
    std::optional<bool> notificationsDenied;
    uint64_t ramBytes = Monitor::physicalRAM();
    int skipped = 0;
};

Monitor::Monitor(Services services, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<State>())
{
    d->services = std::move(services);
}

// Defaulted here because unique_ptr can delete State only where its definition is complete.
Monitor::~Monitor() = default;

uint64_t Monitor::physicalRAM()
{
    // The first call reads the figure, under the language's thread-safe initialisation; later
    // calls reuse it, even a 0.
    static const uint64_t bytes = MachineStats().memTotalBytes();
    return bytes;
}

Snapshot Monitor::sample(ProcessScanner&, SystemStatsSampler&, const Thresholds&, uint64_t, const QSet<QString>&,
                         const Trend&, const std::function<QDateTime()>&)
{
    return {};
}

Snapshot Monitor::build(const QList<Proc>&, const SystemStats&, const QSet<int32_t>&, const Thresholds&, uint64_t,
                        const QSet<QString>&, const Trend&, const QDateTime&)
{
    return {};
}

EndResult Monitor::end(const QList<int32_t>&, const QList<Proc>&, bool)
{
    return EndResult::refused(QStringLiteral("nothing to run"));
}

const Snapshot& Monitor::snapshot() const { return d->snapshot; }
const QList<SystemStats>& Monitor::history() const { return d->history; }
const Thresholds& Monitor::thresholds() const { return d->thresholds; }
void Monitor::setThresholds(const Thresholds& t)
{
    // Stored before the signal, so a directly connected slot already reads the new limits; an
    // equal value is announced too.
    d->thresholds = t;
    emit thresholdsChanged();
}
double Monitor::interval() const { return d->interval; }
void Monitor::setInterval(double seconds)
{
    d->interval = seconds;
    emit intervalChanged();
}
const QList<Decision>& Monitor::shadow() const { return d->shadow; }
const QList<Decision>& Monitor::suggestions() const { return d->suggestions; }
const std::optional<LastFix>& Monitor::lastFix() const { return d->lastFix; }
const std::optional<bool>& Monitor::notificationsDenied() const { return d->notificationsDenied; }
uint64_t Monitor::ramBytes() const { return d->ramBytes; }
int Monitor::skippedTicks() const { return d->skipped; }
bool Monitor::sampling() const { return false; }

void Monitor::start() {}
void Monitor::stop() {}
void Monitor::refresh() {}
void Monitor::save() {}

void Monitor::apply(const Finding&, bool, Done done)
{
    // Calling an empty std::function throws, hence the test.
    if (done)
        done(EndResult::refused(QStringLiteral("nothing to run")));
}

void Monitor::applyAll(const QList<Finding>&, bool, std::function<void(const QList<EndResult>&)> done)
{
    // Three findings still give zero results, so results can't be matched to findings by index.
    if (done)
        done({});
}

EndResult Monitor::kill(int32_t, bool)
{
    return EndResult::refused(QStringLiteral("nothing to run"));
}

void Monitor::recordFix(const QString&) {}
void Monitor::keepRunning(const QString&) {}
void Monitor::checkNotifications() {}
void Monitor::watchFocus() {}
void Monitor::releaseAllLive() {}
