// The safety gate: whether a process tree may be ended freely, after confirmation, or never.
#pragma once

#include "Core/ProcessScanner.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Whether a process tree may be ended.
struct Verdict {
    enum class Kind { caution, never, safe };

    Kind kind = Kind::safe;
    QString text;   // caution: what is busy; never: the reason and the process

    static Verdict caution(QString why) { return {Kind::caution, std::move(why)}; }
    static Verdict never(QString why) { return {Kind::never, std::move(why)}; }
    static Verdict safe() { return {}; }

    bool operator==(const Verdict&) const = default;
};

// The safety gate: never, only after confirmation, or freely. Pure functions.
namespace Safety {
// The short word a row shows for such a verdict ("coding session", "terminal session", "desktop",
// "Mirev"); nothing for other verdicts.
std::optional<QString> sessionWord(const Verdict& verdict);
// Every word sessionWord gives.
QStringList sessionWords();

// never for a process the table of known programs leaves alone (Programs::of: Mirev's own, a running
// agent, a detached session, a desktop program, a system process, a never-end name, an installing
// package manager; the first such process of the tree decides); caution when a process uses 5% CPU
// or more; else safe.
Verdict check(const QList<Proc>& tree);
// A verdict per pid, each tree walked once from its root; another user's root is never ("not yours").
QHash<int32_t, Verdict> verdicts(const QList<int32_t>& pids, const QList<Proc>& procs);
}
