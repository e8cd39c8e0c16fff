// Test support: what processes hold of the user's session, as a test scripts it.
#pragma once

#include "Platform/Process/Attachments.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

// A reader that answers from a table a test fills, by pid, whatever the start: a pid it does not
// hold holds nothing. In force from construction until the object goes, when the live reader
// comes back.
class ScriptedAttachments : public Attachments::Reader {
public:
    static std::shared_ptr<ScriptedAttachments> install()
    {
        auto scripted = std::make_shared<ScriptedAttachments>();
        Attachments::setReader(scripted);
        return scripted;
    }
    ~ScriptedAttachments() override = default;

    void set(int32_t pid, const Attachments::Held& held)
    {
        QMutexLocker locker(&lock_);
        table_.insert(pid, held);
    }

    std::optional<Attachments::Held> held(int32_t pid, uint64_t, std::optional<Attachments::Moment> = std::nullopt) override
    {
        QMutexLocker locker(&lock_);
        asked_.insert(pid);
        return table_.value(pid);
    }

    // The pids asked about so far.
    QSet<int32_t> asked() const
    {
        QMutexLocker locker(&lock_);
        return asked_;
    }

private:
    mutable QMutex lock_;
    QHash<int32_t, Attachments::Held> table_;
    QSet<int32_t> asked_;
};

// Puts a scripted reader in force for a scope, and the live one back after.
class ScriptedAttachmentsScope {
public:
    ScriptedAttachmentsScope()
        : scripted_(ScriptedAttachments::install())
    {
    }
    ~ScriptedAttachmentsScope() { Attachments::setReader(nullptr); }
    ScriptedAttachments& operator*() const { return *scripted_; }
    ScriptedAttachments* operator->() const { return scripted_.get(); }

private:
    std::shared_ptr<ScriptedAttachments> scripted_;
};
