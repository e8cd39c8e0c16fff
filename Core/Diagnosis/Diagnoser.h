// Turning one classified sample into ranked findings with remedies.
#pragma once

#include "Core/Diagnosis/Finding.h"
#include "Core/Process/ProcessScanner.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct Snapshot;
struct Thresholds;
struct Trend;
namespace Programs {
class Sample;
}

// Turns one classified sample into ranked findings with remedies. Pure functions and read-only tables.
namespace Diagnoser {
// Group names of web browsers.
const QSet<QString>& browsers();
// Process names of the file indexers and media analysers.
const QSet<QString>& indexers();
// Group names of editors whose extensions run in an extension host.
const QSet<QString>& editorsWithExtensionHosts();

// A group name holding one of Programs::virtualMachines.
bool isVirtualMachine(const QString& group);

// The sample's findings, gated and ranked. Ages are measured to now; busy times and growth to the
// sample's takenAt. The trend is the one recorded before this sample.
QList<Finding> diagnose(const Snapshot& s, const Thresholds& t, uint64_t ramBytes, const QSet<QString>& keep,
                        const Trend& trend, const QDateTime& now);
// The same, asking what each process is of `programs`: the sample of s.processes with no keep list
// that classified them.
QList<Finding> diagnose(const Snapshot& s, const Programs::Sample& programs, const Thresholds& t, uint64_t ramBytes,
                        const QSet<QString>& keep, const Trend& trend, const QDateTime& now);

// The kept form when every root is on the keep list, the never form when the safety gate refuses
// the trees, the gate's caution when they are busy; other remedies pass unchanged.
Finding gate(const Finding& f, const Snapshot& s, const QSet<QString>& keep);
// Stable: higher severity first, then larger gain.
QList<Finding> ranked(QList<Finding> findings);
// The free disk space as the disk finding shows it: "64 GB free" (whole GiB).
QString diskFreeText(uint64_t freeBytes);
// The disk finding's evidence for the limit in force: "below the limit of 15 GB free · …".
QString diskEvidence(double limitGB);
// A limit as the settings field holds it: whole ("15"), or to its one decimal ("12.5").
QString limitText(double limit);

// The never reason of a process on the user's keep list.
const QString& keptReason();
// A duration: minutes under an hour, hours under 48 h, then days; "0 min" for a non-finite value.
QString hours(double seconds);
// "2nd", "3rd", otherwise the number and "th".
QString ordinal(int64_t n);
// The advice for stopping a database server. Shown to the user only, never run.
// A server that a systemd service runs is stopped through its manager.
QString stopCommand(const Proc& p, const std::optional<ServiceUnit>& unit = std::nullopt);
// The script a process runs ("tsserver.js"), else its name.
QString script(const Proc& p);
}
