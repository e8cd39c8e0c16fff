// The memory picture: app, quit-only, leftovers and rest segments of one snapshot.
#include "App/Design/MemoryPicture.h"

#include "Core/Base/Fmt.h"
#include "Core/Process/ProcessTree.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace {

// Turns a snapshot into segments and sums them up. The constructor tallies the findings by key,
// gives large groups their segments, then makes quit-only segments and one for leftovers from the
// tallies those groups did not claim, and last adds the rest. The order matters: topNames decides
// which tallies are still open, and covered decides how much is left for the rest. Byte sums go
// through plus(), which stops at the largest value instead of wrapping.
constexpr uint64_t maxBytes = std::numeric_limits<uint64_t>::max();

uint64_t plus(uint64_t a, uint64_t b)
{
    // Comparing with maxBytes - b finds the overflow beforehand; a + b would already have wrapped.
    return a > maxBytes - b ? maxBytes : a + b;
}

uint64_t minus(uint64_t a, uint64_t b)
{
    return a > b ? a - b : 0;
}

// What the findings say about one key (a group name, an app name or "Leftovers").
struct Tally {
    std::optional<uint64_t> free;  // present once a freeable finding counted here
    std::optional<uint64_t> quit;  // present once a quit finding counted here
    QStringList ids;
};

// Tallies in the order their keys first appeared, so that every redraw orders alike.
class Tallies {
public:
    // Creates an empty tally for a new key. The reference holds only until the next new key, as
    // appending may move the entries.
    Tally& operator[](const QString& key)
    {
        auto it = index.constFind(key);
        if (it != index.cend())
            return entries[*it].second;
        index.insert(key, entries.size());
        entries.append({key, Tally{}});
        return entries.last().second;
    }
    const QList<std::pair<QString, Tally>>& inOrder() const { return entries; }
    const Tally* find(const QString& key) const
    {
        auto it = index.constFind(key);
        return it == index.cend() ? nullptr : &entries[*it].second;
    }

private:
    // Maps each key to its position in entries, which stays right when the list grows because
    // nothing is removed.
    QHash<QString, qsizetype> index;
    QList<std::pair<QString, Tally>> entries;
};

} // namespace

MemoryPicture::MemoryPicture(const Snapshot& snapshot, uint64_t ram, int topApps)
    : ram(ram)
    , swap(snapshot.stats.swapUsedBytes)
{
    Tallies tallies;
    for (const Finding& f : snapshot.findings) {
        // Skipped before any lookup, so that a finding without gain does not create a tally.
        if (f.gainBytes == 0)
            continue;
        switch (f.remedy.kind) {
        case Remedy::Kind::killTrees: {
            // The first pid alone decides which group gets the whole gain. Without pids, or when
            // that process is not found, the gain goes to the leftovers key.
            const Proc* first = f.remedy.pids.isEmpty() ? nullptr : ProcessTree::find(snapshot.processes, f.remedy.pids.first());
            Tally& tally = tallies[first ? Classifier::group(*first) : QStringLiteral("Leftovers")];
            // A finding with a caution adds no free bytes, but its id is still listed. A key with
            // only such findings has no free value and so adds nothing to the leftovers.
            if (!f.caution)
                tally.free = plus(tally.free.value_or(0), f.gainBytes);
            tally.ids << f.id;
            break;
        }
        case Remedy::Kind::quitApp: {
            Tally& tally = tallies[f.remedy.text];
            tally.quit = plus(tally.quit.value_or(0), f.gainBytes);
            tally.ids << f.id;
            break;
        }
        case Remedy::Kind::advice:
        case Remedy::Kind::scanDisk:
            break;
        }
    }

    QSet<QString> topNames;
    uint64_t covered = 0;
    int taken = 0;
    for (const AppGroup& g : snapshot.groups) {
        if (taken >= topApps)
            break;
        if (g.id.startsWith(QLatin1Char('[')))
            continue;
        // Counted before the size test, so a group too small to draw still uses up one of the
        // topApps places; bracketed groups do not.
        ++taken;
        if (g.footprintBytes <= ram / 100)
            continue;
        topNames.insert(g.id);
        covered = plus(covered, g.footprintBytes);
        const Tally* tally = tallies.find(g.id);
        Segment s{g.id, g.id, AppIcons::ref(g.id, g.processes), g.footprintBytes, 0, 0, {}};
        if (tally) {
            // Free and quit are each capped at the segment's bytes on their own, so their sum may
            // still exceed them.
            s.freeBytes = std::min(tally->free.value_or(0), s.bytes);
            s.quitBytes = std::min(tally->quit.value_or(0), s.bytes);
            s.findingIDs = tally->ids;
        }
        segments << s;
    }

    for (const auto& [key, tally] : tallies.inOrder()) {
        if (!tally.quit || *tally.quit == 0 || topNames.contains(key))
            continue;
        // The segment is drawn at twice the quit amount: 1 GB to quit makes a 2 GB segment, half
        // of it striped. Free bytes under the same key are counted with the leftovers below.
        segments << Segment{key, key, AppIcons::ref(key, snapshot.processes), plus(*tally.quit, *tally.quit), 0,
                            *tally.quit, tally.ids};
    }

    Segment leftovers{QStringLiteral("leftovers"), {},
                      IconRef::symbol(QStringLiteral("chevron.left.forwardslash.chevron.right")), 0, 0, 0, {}};
    int keys = 0;
    for (const auto& [key, tally] : tallies.inOrder()) {
        if (!tally.free || topNames.contains(key))
            continue;
        // Counts keys, not findings: three findings tallied under one group make one leftover.
        ++keys;
        leftovers.bytes = plus(leftovers.bytes, *tally.free);
        leftovers.findingIDs << tally.ids;
    }
    if (keys > 0) {
        leftovers.label = Fmt::plural(keys, QStringLiteral("leftover"));
        leftovers.freeBytes = leftovers.bytes;
        covered = plus(covered, leftovers.bytes);
        segments << leftovers;
    }

    uint64_t total = 0;
    for (const Proc& p : snapshot.processes)
        total = plus(total, p.footprintBytes);
    used = total;
    if (covered < total) {
        const uint64_t rest = total - covered;
        // rest < 4 × ram without overflowing the product
        const bool belowFourRam = ram > maxBytes / 4 || rest < ram * 4;
        // With 16 GB of ram, the rest shows only above 0.32 GB and below 64 GB. With ram at 0 it
        // never shows.
        if (rest > ram / 50 && belowFourRam)
            segments << Segment{QStringLiteral("rest"), QStringLiteral("Everything else"), std::nullopt, rest, 0, 0, {}};
    }
}

// One field summed over every segment.
static uint64_t total(const QList<MemoryPicture::Segment>& segments, uint64_t MemoryPicture::Segment::*field)
{
    uint64_t sum = 0;
    for (const MemoryPicture::Segment& s : segments)
        sum = plus(sum, s.*field);
    return sum;
}

uint64_t MemoryPicture::held() const
{
    return total(segments, &Segment::bytes);
}

uint64_t MemoryPicture::inUse() const
{
    // The drawn sum can be the larger one, since quit-only segments are drawn at double their quit
    // amount.
    return std::max(used, held());
}

uint64_t MemoryPicture::freeBytes() const
{
    return total(segments, &Segment::freeBytes);
}

uint64_t MemoryPicture::quitBytes() const
{
    return total(segments, &Segment::quitBytes);
}

MemoryPicture MemoryPicture::after() const
{
    MemoryPicture picture;
    picture.ram = ram;
    picture.swap = swap;
    picture.used = minus(minus(used, freeBytes()), quitBytes());
    for (const Segment& s : segments) {
        // Subtracting in two steps that stop at 0 covers overlapping amounts: 5 GB with 3 free and
        // 4 to quit leaves 0, and the segment is dropped.
        const uint64_t left = minus(minus(s.bytes, s.freeBytes), s.quitBytes);
        if (left > 0)
            picture.segments << Segment{s.id, s.label, s.icon, left, 0, 0, {}};
    }
    return picture;
}

QStringList MemoryPicture::quitApps() const
{
    QStringList labels;
    for (const Segment& s : segments) {
        if (s.quitBytes > 0)
            labels << s.label;
    }
    return labels;
}

QString MemoryPicture::summary() const
{
    QString text = QStringLiteral("Apps hold ") + Fmt::gb(inUse()) + QStringLiteral(" GB of ") + Fmt::ram(ram)
        + QStringLiteral(" RAM; ") + Fmt::mb(freeBytes()) + QStringLiteral(" ends with Free");
    const uint64_t quit = quitBytes();
    if (quit > 0)
        text += QStringLiteral(", ") + Fmt::gb(quit) + QStringLiteral(" GB comes back when you quit ")
            + quitApps().join(QStringLiteral(" and "));
    return text + QLatin1Char('.');
}
