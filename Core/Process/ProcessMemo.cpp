// What was concluded about each process from its own fields, kept while the process lives.
#include "Core/Process/ProcessMemo.h"

ProcessMemo& ProcessMemo::shared()
{
    // Built on the first call; the language makes that initialisation safe when several threads
    // arrive together.
    static ProcessMemo memo;
    return memo;
}

void ProcessMemo::retain(const QList<Proc>& alive)
{
    QMutexLocker locker(&lock_);
    const uint64_t call = ++retained_;
    for (const Proc& proc : alive) {
        const std::pair<int32_t, uint64_t> key{proc.id, proc.startTicks};
        if (auto it = current_.find(key); it != current_.end()) {
            it->kept = call;
        } else if (auto old = previous_.find(key); old != previous_.end()) {
            old->kept = call;
            current_.insert(key, std::move(*old));
            previous_.erase(old);
        }
    }
    // Entries added since the last call still carry 0, which never equals `call` because the
    // counter is incremented before use.
    current_.removeIf([call](const auto& it) { return it.value().kept != call; });
    // After a wave of processes has gone, the table shrinks back: every call walks all of it.
    if (current_.capacity() > 4 * (current_.size() + 256))
        current_.squeeze();
    previous_ = {};
}

bool ProcessMemo::sameOwner(const std::weak_ptr<const DesktopApps>& a, const std::shared_ptr<const DesktopApps>& b)
{
    // Compares ownership, not addresses, so an expired `a` never matches a new object that reuses
    // its memory.
    return !a.owner_before(b) && !b.owner_before(a);
}

// The caller must hold lock_, and the reference lasts only until the tables next change.
ProcessMemo::Entry& ProcessMemo::entry(const Proc& proc)
{
    const std::pair<int32_t, uint64_t> key{proc.id, proc.startTicks};
    auto it = current_.find(key);
    if (it == current_.end()) {
        // At 16384 entries, a new key retires the whole table, discarding whatever previous_ still
        // held.
        if (current_.size() >= limit)
            previous_ = std::exchange(current_, {});
        Entry kept;
        if (auto old = previous_.find(key); old != previous_.end()) {
            kept = std::move(*old);
            previous_.erase(old);
        }
        it = current_.insert(key, std::move(kept));
    }
    Entry& e = *it;
    // An exec keeps pid and start ticks, so the key alone would return answers about the earlier
    // program.
    if (e.command != proc.command || e.name != proc.name || e.uid != proc.uid || e.realUid != proc.realUid) {
        e = Entry();
        e.command = proc.command;
        e.name = proc.name;
        e.uid = proc.uid;
        e.realUid = proc.realUid;
    }
    return e;
}
