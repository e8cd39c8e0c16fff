// What the diagnosis rules look up in one snapshot, each built on first use.
#include "Core/Diagnosis/DiagnosisLookups.h"

#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Process/ProcessTree.h"
#include "Platform/Desktop/DesktopApps.h"

#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace Diagnoser {
namespace {

// Which groups are virtual machines', kept per group name from one diagnosis to the next for the
// groups of the last one: a name is searched once while its group lives, however long it is.
QList<bool> virtualMachineGroupsOf(const QList<AppGroup>& groups)
{
    static QMutex lock;
    static QHash<QString, bool> known;
    QMutexLocker locker(&lock);
    QHash<QString, bool> next;
    next.reserve(groups.size());
    QList<bool> answers;
    answers.reserve(groups.size());
    for (const AppGroup& g : groups) {
        const auto was = known.constFind(g.id);
        const bool vm = was != known.constEnd() ? *was : Diagnoser::isVirtualMachine(g.id);
        next.insert(g.id, vm);
        answers.append(vm);
    }
    known = std::move(next);
    return answers;
}

} // namespace

const Programs::Sample& Lookups::programs()
{
    if (given_)
        return *given_;
    if (!programs_)
        programs_.emplace(s_.processes);
    return *programs_;
}

bool Lookups::isVirtualMachine(qsizetype group)
{
    if (!vm_)
        vm_ = virtualMachineGroupsOf(s_.groups);
    return vm_->at(group);
}

const DesktopApps& Lookups::apps()
{
    if (!apps_)
        apps_ = DesktopApps::installed();
    return *apps_;
}

QList<int32_t> Lookups::descendants(int32_t root)
{
    if (!children_)
        children_ = ProcessTree::children(s_.processes);
    return ProcessTree::descendants(root, *children_);
}

} // namespace Diagnoser
