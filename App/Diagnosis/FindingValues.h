// The values a finding's row, card and sheet compute from the finding and its sample at each redraw.
#pragma once

#include "App/Design/CardFace.h"
#include "App/Design/Tone.h"
#include "Core/Diagnosis/Finding.h"
#include "Core/Monitor/Snapshot.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// What every view of one finding shows, recomputed from the finding and its snapshot each time.
struct FindingValues {
    CardFace face;
    QString name;
    QString sentence;
    Tone tone = Tone::safe;
    uint64_t amountBytes = 0;           // the gain when there is one, else what the subject holds
    // The amount as the row and the card write it: memory, or the free space for the disk finding,
    // which holds no memory ("64 GB free" where memory would read "0 MB").
    QString cardAmount;                 // "1,234 MB"
    QString rowAmount;                  // "1.2 GB"
    // The mark's own word: "kept" for a finding about a process on the keep list; the running work
    // a finding is left alone for ("coding session", "terminal session", "desktop", "Mirev").
    std::optional<QString> markWord;

    FindingValues(const Finding& f, const Snapshot& snap, const QDateTime& now = QDateTime::currentDateTimeUtc());

    // "name. sentence. word. N MB back": what assistive technology reads for a row or a card; the
    // tone's own word, never "kept", and no amount when the finding gives nothing back.
    static QString accessibleName(const Finding& f, const FindingValues& values);
    // A remedy's help: what it does, capitalised, and the key that runs it on a selected finding.
    static QString shortcutHelp(const QString& does);
};
