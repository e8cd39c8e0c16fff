// A monitor's sampler for tests: hands out the snapshots the test queues, paced as the test says.
#include "support/ScriptedSampler.h"

#include <QMutexLocker>
#include <QtGlobal>

ScriptedSampler::ScriptedSampler(WhenEmpty whenEmpty, Pace pace)
    : whenEmpty_(whenEmpty)
    , pace_(pace)
    , held_(pace == Pace::onePerPush)
{
}

// The returned function holds a bare pointer to this sampler, which must outlive whatever calls
// it.
std::function<Snapshot(const Monitor::SampleInput&)> ScriptedSampler::service()
{
    return [this](const Monitor::SampleInput& input) { return next(input); };
}

void ScriptedSampler::push(Snapshot s)
{
    {
        QMutexLocker lock(&mutex_);
        queue_.append(std::move(s));
    }
    // Released after the snapshot is queued, so the sample it wakes finds one.
    if (pace_ == Pace::onePerPush)
        gate_.release();
}

Snapshot ScriptedSampler::next(const Monitor::SampleInput& input)
{
    // Waits in 50 ms slices to notice held_ being cleared, and before taking the mutex, so push()
    // can still queue meanwhile.
    while (held_ && !gate_.tryAcquire(1, 50)) { }
    QMutexLocker lock(&mutex_);
    ++calls_;
    inputs_.append(input);
    if (!queue_.isEmpty())
        return queue_.takeFirst();
    if (whenEmpty_ == WhenEmpty::fail)
        qFatal("a sample nobody scripted");
    Snapshot s;
    s.sampled = true;
    return s;
}

int ScriptedSampler::calls()
{
    QMutexLocker lock(&mutex_);
    return calls_;
}

Monitor::SampleInput ScriptedSampler::lastInput()
{
    QMutexLocker lock(&mutex_);
    // Needs at least one sample taken; input() instead gives a default value for an index out of
    // range.
    return inputs_.last();
}

Monitor::SampleInput ScriptedSampler::input(int index)
{
    QMutexLocker lock(&mutex_);
    return inputs_.value(index);
}

void ScriptedSampler::hold()
{
    held_ = true;
}

void ScriptedSampler::release(int n)
{
    gate_.release(n);
}

void ScriptedSampler::open()
{
    // Cleared first, so later samples skip the gate while the permits wake those already waiting.
    held_ = false;
    gate_.release(1000);
}
