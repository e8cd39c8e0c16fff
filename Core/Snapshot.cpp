/*
 * Derives lists and totals from a snapshot's findings. The freeable ones are those whose remedy
 * ends process trees and that carry no caution; the readout sums every finding instead, and is
 * absent before sampling or when the sum is zero.
 */
#include "Core/Snapshot.h"

#include "Core/Fmt.h"

namespace {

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
