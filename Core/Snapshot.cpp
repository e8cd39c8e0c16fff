#include "Core/Snapshot.h"

#include "Core/Fmt.h"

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
    uint64_t sum = 0;
    for (const Finding& f : freeable())
        sum += f.gainBytes;
    return sum;
}

uint64_t Snapshot::reclaimableBytes() const
{
    uint64_t sum = 0;
    for (const Finding& f : findings)
        sum += f.gainBytes;
    return sum;
}

std::optional<QString> Snapshot::readout() const
{
    const uint64_t bytes = reclaimableBytes();
    if (!sampled || bytes == 0)
        return std::nullopt;
    const auto [number, unit] = Fmt::amount(bytes);
    return number + QLatin1Char(' ') + unit;
}
