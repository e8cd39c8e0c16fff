// What was concluded about each process from its own fields, kept while the process lives.
#pragma once

#include "Core/Process/ProcessReads.h"
#include "Core/Process/ProcessScanner.h"
#include "Core/Process/Programs.h"
#include "Platform/Desktop/DesktopApps.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

// What the classifier concluded about one process from its own fields, kept by its identity (pid
// and start ticks) while every field the answers read stays the same. Two generations of at most
// `limit` entries: a process not looked up during a whole generation is forgotten. One for the
// whole program (shared()); any thread.
class ProcessMemo {
public:
    struct Entry {
        CommandLine command;
        QString name;
        uint32_t uid = 0;
        std::optional<uint32_t> realUid;
        std::optional<QString> group;
        std::optional<bool> systemProgram;
        std::optional<Program> program;                  // what the table of known programs says
        std::optional<bool> insideApp;
        std::optional<bool> leftover;                    // isAgentLeftover()
        std::optional<bool> systemCommand;               // isSystemCommand()
        std::optional<bool> automationCommand;           // a browser run with a throwaway profile
        std::optional<std::optional<QString>> executable; // Programs::executablePath()
        std::optional<Programs::Origin> origin;          // Programs::origin()
        std::optional<bool> ownExecutable;               // runs Mirev's program file (Programs::setOwnExecutable)
        uint64_t ownExecutableOf = 0;                    // the naming of that file it was answered for
        uint64_t kept = 0;                               // the retain() that last kept it
        std::weak_ptr<const DesktopApps> insideOf;   // the applications insideApp was answered for
        std::optional<std::optional<DesktopApp>> app;
        std::weak_ptr<const DesktopApps> appOf;      // the applications `app` was answered for
    };

    static ProcessMemo& shared();

    // Calls answer with the process's entry, under the lock: answer must not use the memo again.
    template <typename Answer>
    auto with(const Proc& proc, Answer answer)
    {
        QMutexLocker locker(&lock_);
        return answer(entry(proc));
    }

    // The answer kept in the process's entry at `slot`, worked out by `answer` the first time.
    template <typename T>
    static T remembered(const Proc& proc, std::optional<T> Entry::*slot, T (*answer)(const Proc&))
    {
        return shared().with(proc, [&](Entry& e) {
            if (!(e.*slot))
                e.*slot = answer(proc);
            return *(e.*slot);
        });
    }

    // Keeps the entries of these processes only: those of the current generation in place, marked
    // with the number of this call, the rest taken over from the previous one.
    void retain(const QList<Proc>& alive);

    // Whether an answer kept for one set of installed applications holds for another.
    static bool sameOwner(const std::weak_ptr<const DesktopApps>& a, const std::shared_ptr<const DesktopApps>& b);

private:
    static constexpr qsizetype limit = 16384;

    Entry& entry(const Proc& proc);

    QMutex lock_;
    uint64_t retained_ = 0;
    QHash<std::pair<int32_t, uint64_t>, Entry> current_;
    QHash<std::pair<int32_t, uint64_t>, Entry> previous_;
};
