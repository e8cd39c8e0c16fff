// One complete reading of the machine and its derived amounts; the outcome of ending trees.
#include "Core/Monitor/Snapshot.h"

#include "Core/Base/Fmt.h"
#include "Core/Process/ProcessTree.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace {

// Widens each gain into one 64-bit sum, so an empty list gives 0. The caller chooses which
// findings count.
uint64_t gains(const QList<Finding>& findings)
{
    uint64_t sum = 0;
    for (const Finding& f : findings)
        sum += f.gainBytes;
    return sum;
}

} // namespace

QList<Finding> Snapshot::freeable() const
{
    QList<Finding> list;
    // Both tests must hold: a remedy of another kind is left out, and so is a tree-ending one
    // marked with caution. The ranking order of the findings is kept.
    for (const Finding& f : findings)
        if (f.remedy.kind == Remedy::Kind::killTrees && !f.caution)
            list.append(f);
    return list;
}

uint64_t Snapshot::freeableBytes() const
{
    return gains(freeable());
}

uint64_t Snapshot::reclaimableBytes() const
{
    // Counts findings with caution and other remedies too, so it can exceed freeableBytes(): gains
    // of 300 MB freeable and 200 MB by quitting an app read 500 MB here and 300 MB there.
    return gains(findings);
}

std::optional<QString> Snapshot::readout() const
{
    const uint64_t bytes = reclaimableBytes();
    if (!sampled || bytes == 0)
        return std::nullopt;
    const auto [number, unit] = Fmt::amount(bytes);
    return number + QLatin1Char(' ') + unit;
}

qsizetype EndResult::rootsGone(const QList<int32_t>& roots) const
{
    return std::count_if(roots.cbegin(), roots.cend(), [this](int32_t pid) { return gone.contains(pid); });
}

int64_t EndResult::processesEnded(const QList<int32_t>& roots, const QList<Proc>& named) const
{
    QList<Proc> ends;
    // Trees can overlap when one named root lies under another: roots 10 and 11, with 11 a child
    // of 10, would otherwise count 11 twice.
    QSet<int32_t> seen;
    for (int32_t root : roots) {
        // Nothing of a gone root's tree was signalled.
        if (gone.contains(root))
            continue;
        for (const Proc& p : ProcessTree::tree(root, named))
            if (!seen.contains(p.id)) {
                seen.insert(p.id);
                ends.append(p);
            }
    }
    return processesEnded(ends);
}

int64_t EndResult::processesEnded(const QList<Proc>& ends) const
{
    // A refused or unconfirmed ending has empty survivor and gone lists, so without this test
    // every named process would count as ended.
    if (kind != Kind::ended)
        return 0;
    return std::count_if(ends.cbegin(), ends.cend(), [this](const Proc& p) {
        return p.isMine() && !survivors.contains(p.id) && !gone.contains(p.id);
    });
}

void EndResult::addLogField(QJsonObject& fields) const
{
    switch (kind) {
    case Kind::refused:
        fields.insert(QStringLiteral("refused"), reason);
        break;
    case Kind::needsConfirmation:
        fields.insert(QStringLiteral("needsConfirmation"), reason);
        break;
    case Kind::ended: {
        QJsonArray array;
        for (int32_t pid : survivors)
            array.append(qint64(pid));
        // Written even when empty, unlike "gone" below.
        fields.insert(QStringLiteral("survivors"), array);
        if (!gone.isEmpty()) {
            QJsonArray goneArray;
            for (int32_t pid : gone)
                goneArray.append(qint64(pid));
            fields.insert(QStringLiteral("gone"), goneArray);
        }
        break;
    }
    }
}
