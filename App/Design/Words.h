// The sentences around the findings: headline, calm state, gap line, remedy labels and evidence rows.
#pragma once

#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Monitor/Snapshot.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The sentences around the findings: the phrase beside the reclaimable amount, the calm state,
// what Free cannot reach, the remedy button's title and the labelled rows of a finding's evidence.
// Pure functions of the finding and snapshot they are given.
namespace Words {

struct Headline {
    QString label;
    std::optional<Finding> quit;   // the app to offer to quit when nothing can be freed

    bool operator==(const Headline&) const = default;
};

struct Calm {
    bool fine = true;
    QString title;
    QString line;

    bool operator==(const Calm&) const = default;
};

// One labelled row of a finding's evidence sheet.
struct EvidenceRow {
    QString label;
    QString text;
    bool named = false;   // the text begins with a program's name, which keeps its case

    bool operator==(const EvidenceRow&) const = default;
};

Headline headline(const Snapshot& snap);
// `ram`: installed memory in bytes.
Calm calm(const Snapshot& snap, uint64_t ram);
QString gapLine(const Snapshot& snap);
// Nothing when the finding gets no button.
std::optional<QString> remedyLabel(const Finding& finding, const Snapshot& snap);
// Three to five rows, in sheet order. The snapshot is not read.
QList<EvidenceRow> evidence(const Finding& finding, const Snapshot& snap);

// Whether the finding is about a process on the user's keep list.
bool kept(const Finding& finding);
// The word of a finding's verdict mark where the tone's own would not say it: "kept" for a kept
// process (its one word on every screen), the running work's own word for one left running as part
// of a session, the desktop or Mirev; none otherwise.
std::optional<QString> markWord(const Finding& finding);

} // namespace Words
