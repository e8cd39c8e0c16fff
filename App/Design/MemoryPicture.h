// The memory picture: where the memory is and what Free and quitting would give back.
#pragma once

#include "App/Design/AppIcons.h"
#include "Core/Monitor/Snapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Where the memory is: one segment per large app, one per app only quitting would shrink, one for
// the freeable leftovers outside those apps and one for everything else, each with what Free
// and quitting would give back. Built from a snapshot whenever a view draws; never stored.
struct MemoryPicture {
    struct Segment {
        QString id;                  // an app group's name, "leftovers" or "rest"
        QString label;
        std::optional<IconRef> icon; // none for the rest
        uint64_t bytes = 0;
        uint64_t freeBytes = 0;      // never above bytes
        uint64_t quitBytes = 0;      // never above bytes, but free + quit may be
        QStringList findingIDs;

        bool operator==(const Segment&) const = default;
    };

    QList<Segment> segments;         // top apps, quit-only apps, leftovers, rest
    uint64_t ram = 0;
    uint64_t swap = 0;
    // What every sampled process holds, drawn or not: segments under their thresholds are left out
    // of the picture, never out of this amount.
    uint64_t used = 0;

    MemoryPicture() = default;
    // `ram`: installed memory in bytes; `topApps`: how many of the largest groups may get a segment.
    MemoryPicture(const Snapshot& snapshot, uint64_t ram, int topApps);

    // The sum of the segments drawn.
    uint64_t held() const;
    // The memory in use as every amount reads it: what the processes hold, never less than what
    // is drawn.
    uint64_t inUse() const;
    uint64_t freeBytes() const;
    uint64_t quitBytes() const;
    // Once Free has run and the apps were quit: each segment less its free and quit bytes (never
    // below 0), the emptied ones dropped, and the memory used less both.
    MemoryPicture after() const;
    // The labels of the segments quitting would shrink, in segment order.
    QStringList quitApps() const;
    // One sentence for accessibility labels.
    QString summary() const;

    bool operator==(const MemoryPicture&) const = default;
};
