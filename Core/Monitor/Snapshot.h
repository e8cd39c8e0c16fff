// One complete reading of the machine and its derived amounts; the outcome of ending trees.
#pragma once

#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Monitor/SystemStats.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessScanner.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// One complete reading of the machine. Never changed once built.
struct Snapshot {
    SystemStats stats;
    QStringList breaches;
    QList<AppGroup> groups;          // largest footprint first
    QList<Proc> orphans;
    QList<Proc> hogs;                // never an orphan
    QList<AgentSession> sessions;    // the leftovers of ended sessions last
    QList<Proc> processes;           // in scan order
    QList<Finding> findings;         // ranked, most important first
    QDateTime takenAt = QDateTime::currentDateTimeUtc();
    bool sampled = false;            // false only for the empty snapshot

    // Findings that end trees and need no confirmation of their own: what Free ends.
    QList<Finding> freeable() const;
    uint64_t freeableBytes() const;
    // Whether Free has an amount to offer: at least the 1 MB that its button, its question and a
    // notification show; less reads "0 MB", which is no call to action.
    static bool worthFreeing(uint64_t bytes) { return bytes >= (uint64_t(1) << 20); }
    // Memory all findings would give back.
    uint64_t reclaimableBytes() const;
    // The reclaimable amount as the status item shows it; nothing before the first sample or
    // when nothing would come back.
    std::optional<QString> readout() const;

    bool operator==(const Snapshot&) const = default;
};

// The outcome of ending one or more process trees.
struct EndResult {
    enum class Kind { refused, needsConfirmation, ended };

    Kind kind = Kind::ended;
    QString reason;                  // refused, needsConfirmation
    QList<int32_t> survivors;        // ended: still alive after the grace, in ending order
    // ended: the named processes that had already ended, or whose pid names a newer process, when
    // the ending began: none of them was signalled, and nothing of a gone root's tree.
    QList<int32_t> gone;

    static EndResult refused(QString why) { return {Kind::refused, std::move(why), {}, {}}; }
    static EndResult needsConfirmation(QString why) { return {Kind::needsConfirmation, std::move(why), {}, {}}; }
    static EndResult ended(QList<int32_t> survivors, QList<int32_t> gone = {})
    {
        return {Kind::ended, {}, std::move(survivors), std::move(gone)};
    }

    // How many of these roots were gone.
    qsizetype rootsGone(const QList<int32_t>& roots) const;
    // How many processes ending these roots' trees, as `named` lists them, ended: each of the user's
    // own processes of those trees once, less the survivors, the ones gone before and the trees of
    // gone roots. What a question that named the trees counted, as `ps` can check it.
    int64_t processesEnded(const QList<int32_t>& roots, const QList<Proc>& named) const;
    // How many of `ends`, the processes a question named to end (a session with the jobs it
    // detached), ended: the user's own, less the survivors and the ones gone before.
    int64_t processesEnded(const QList<Proc>& ends) const;

    // Adds the result's own log fields: "refused", "needsConfirmation", or "survivors" (and "gone"
    // when a named process was no longer the sampled one).
    void addLogField(QJsonObject& fields) const;

    bool operator==(const EndResult&) const = default;
};
