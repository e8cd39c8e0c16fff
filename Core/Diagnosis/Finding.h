// A diagnosed cause of slowness and the remedy it offers.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// What the user can do about a finding.
struct Remedy {
    enum class Kind { killTrees, quitApp, advice, scanDisk };

    Kind kind = Kind::scanDisk;
    QList<int32_t> pids;   // killTrees: the root pids, in order
    QString text;          // quitApp: the app's group name; advice: the sentence

    static Remedy killTrees(QList<int32_t> roots) { return {Kind::killTrees, std::move(roots), {}}; }
    static Remedy quitApp(QString app) { return {Kind::quitApp, {}, std::move(app)}; }
    static Remedy advice(QString sentence) { return {Kind::advice, {}, std::move(sentence)}; }
    static Remedy scanDisk() { return {Kind::scanDisk, {}, {}}; }

    bool operator==(const Remedy&) const = default;
};

// One diagnosed cause of slowness.
struct Finding {
    enum class Severity { info = 0, warn = 1, critical = 2 };
    // Nothing for a raw value outside 0 to 2.
    static std::optional<Severity> severityFromRaw(int raw);

    QString id;                      // a bare kind, or kind:subject
    Severity severity = Severity::info;
    QString title;
    QString evidence;                // parts joined by " · "
    Remedy remedy;
    uint64_t gainBytes = 0;          // memory the remedy would give back
    std::optional<QString> caution;  // the remedy needs its own confirmation
    std::optional<QString> neverReason;
    std::optional<QString> startedBy;

    // The editor extension-host form of a memory holder.
    bool restartsExtensions() const
    {
        return id.startsWith(QLatin1String("holder:")) && evidence.startsWith(QLatin1String("extension host"));
    }

    bool operator==(const Finding&) const = default;
};
