// What the Autopilot page shows, worked out from the shadow record and the approved rules: the
// header's figure and mark, each rule row's percentage, word, switch and sentences, the track's scale.
#pragma once

#include "App/Design/Tone.h"
#include "Core/Autopilot/ShadowRecord.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace AutopilotFigures {

// The line a rule must stay under, in percent.
inline constexpr double gatePercent = 5;

// pause, demote, restart, end: the page's rule order.
const QList<Decision::Action>& order();

// 10 or more without decimals (10.6 → "11"); below, cut to tenths first (4.96 → "4.9", never
// "5.0"); with `sign` the "%" follows.
QString percent(double value, bool sign);
// The verdict word and its tone; the end rule "suggests only" whatever its standing.
std::pair<Tone, QString> word(const std::optional<ShadowRecord::Standing>& standing, Decision::Action action);
// "too often wrong", "needs more data", "ready in 2 days", "ready to turn on".
QString status(const ShadowRecord::Standing& standing);

// The header: the share of all scored choices that were wrong (em dash with no unit before any
// was scored), and the mark "learning" / "N rules on" with its tooltip.
struct Header {
    QString value;
    QString unit;
    QString word;
    QString help;
};
// The regret percentage over every rule's scored choices; nothing before one was scored.
std::optional<double> overall(const ShadowRecord& record);
Header header(const ShadowRecord& record, const QSet<Decision::Action>& approved);

// The right end of every row's track: the largest regret percentage of a rule with a scored choice
// plus 8, at least 25 (also 25 with none).
double trackTop(const ShadowRecord& record);

// One rule's row.
struct Row {
    Decision::Action action = Decision::Action::pause;
    QString title;
    std::optional<ShadowRecord::Standing> standing;  // nothing: the record has no rule for it
    std::optional<double> regretPercent;              // shown and drawn; nothing while it needs data
    bool over = false;                                // at the 5 % line or above
    QString percentText;                              // "4.2%", or "–"
    Tone tone = Tone::advice;
    QString word;
    bool approved = false;
    bool canApprove = false;                          // ready, and not the end rule
    bool switchEnabled = false;                       // may be turned on, or is on and may be turned off
    QString statusSentence;                           // the switch's tooltip
    QString accessibleName;                           // "Pause idle apps: 4.2% wrong, ready"
};
Row row(const ShadowRecord& record, Decision::Action action, const QSet<Decision::Action>& approved);
// The four rows in the page's order.
QList<Row> rows(const ShadowRecord& record, const QSet<Decision::Action>& approved);
// Whether the rules are listed: the record holds at least one decision; else "Still learning".
bool showsRules(const ShadowRecord& record);

// Where percentage p sits on a track `width` wide whose right end stands for `top`.
double trackX(double p, double top, double width);
// The bar's width: the position of p, at least one bar height (6).
double barWidth(double p, double top, double width);

} // namespace AutopilotFigures
