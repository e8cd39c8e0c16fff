// What the diagnosis rules look up in one snapshot, each built on first use.
#pragma once

#include "Core/Monitor/Snapshot.h"
#include "Core/Process/ProcessScanner.h"
#include "Core/Process/ProgramSample.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <cstdint>
#include <memory>
#include <optional>

class DesktopApps;

namespace Diagnoser {

// Lookups over one sample for the rules: what each process is and its trees (Programs::Sample),
// which groups are virtual machines', the installed applications.
class Lookups {
public:
    explicit Lookups(const Snapshot& s, const Programs::Sample* programs = nullptr)
        : s_(s)
        , given_(programs)
    {
    }

    const Snapshot& snapshot() const { return s_; }

    // What each process is. The keep list is the findings' own rule (gateIn): only their roots.
    const Programs::Sample& programs();
    // The first process with this id.
    const Proc* find(int32_t pid) { return programs().find(pid); }
    // Whether the group at this index of the sample's groups is a virtual machine's.
    bool isVirtualMachine(qsizetype group);
    // The processes that adopt orphans.
    const QSet<int32_t>& adopters() { return programs().adopters(); }
    // The installed desktop applications, read once per diagnosis.
    const DesktopApps& apps();
    // Every descendant of root, root excluded (ProcessTree::descendants).
    QList<int32_t> descendants(int32_t root);
    // The root and its descendants, in list order, as the safety gate walks them.
    QList<Proc> tree(int32_t root) { return programs().tree(root); }

private:
    const Snapshot& s_;
    const Programs::Sample* given_;
    std::optional<Programs::Sample> programs_;
    std::optional<QHash<int32_t, QList<int32_t>>> children_;
    std::optional<QList<bool>> vm_;
    std::shared_ptr<const DesktopApps> apps_;
};

} // namespace Diagnoser
