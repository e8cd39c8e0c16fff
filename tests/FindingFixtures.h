// Made-up findings and the snapshots they are shown with, for the wording and picture tests.
#pragma once

#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Monitor/Snapshot.h"
#include "Core/Process/Classifier.h"
#include "Fixtures.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace FindingFixtures {

constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;

inline Finding finding(const QString& id, const Remedy& remedy, uint64_t gain = 0, const QString& title = {},
                       const QString& evidence = {})
{
    Finding f;
    f.id = id;
    f.remedy = remedy;
    f.gainBytes = gain;
    f.title = title;
    f.evidence = evidence;
    return f;
}

inline Proc sized(Proc p, uint64_t bytes)
{
    p.footprintBytes = bytes;
    return p;
}

// A sampled snapshot of these processes, grouped as the classifier groups them.
inline Snapshot snapshot(const QList<Proc>& procs, const QList<Finding>& findings = {})
{
    Snapshot s;
    s.processes = procs;
    s.groups = Classifier::groups(procs);
    s.findings = findings;
    s.takenAt = Fixtures::now;
    s.sampled = true;
    return s;
}

} // namespace FindingFixtures
