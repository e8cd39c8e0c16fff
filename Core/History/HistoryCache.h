// The history's cache: one file per log day holding that day's aggregate (DayAggregate::encode).
#pragma once

#include "Core/History/History.h"
#include "Platform/Files/OwnFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace HistoryStore {
// The largest cache file read or written. A day's aggregate holds at most 24 hours of the apps the
// ticks' five-app top lists named, the ids of the hour's findings, their titles and the day's
// fixes: tens of kilobytes on a busy machine, a few megabytes for a day of a new name every tick.
// A larger file is not one Mirev wrote: it is moved aside unread and the day folded from the log.
inline constexpr qsizetype maxCacheBytes = 8 * 1024 * 1024;

// Folders::history().
QString cacheDir();
// Whether a name is one of a day's cache file ("yyyy-MM-dd.json"), as load() writes them.
bool isCacheName(const QByteArray& name);
// Removes the new files a cache write left (OwnFile::removeStale) when a run ended before
// renaming them; the folder's other files stay.
void removeStaleWrites(const QString& cacheDir);

// The day's aggregate from its cache file: nothing when there is none or it does not decode. A
// file that is not a regular file (a link is not followed) or is larger than maxCacheBytes is
// moved aside to "<day>.json.unreadable", with a line on standard error.
std::optional<DayAggregate> readCache(const QString& path, const QString& day);
// Writes the aggregate's cache file, owner only; a failure is ignored.
void writeCache(const QString& path, const DayAggregate& aggregate);
// Makes the cache folder (and Mirev's own cache folder above the default one) the owner's alone.
void makePrivate(const QString& cacheDir);
}
