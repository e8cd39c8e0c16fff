// The autopilot's explanatory sheet: how it learns and what its shadow record holds, and its loader.
#pragma once

#include "Core/Autopilot/ShadowRecord.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

// The sheet's texts, from a record.
namespace AutopilotTexts {
// "Pause idle apps" and the other rule titles.
QString title(Decision::Action action);
// "Pause idle apps — 12 choices, 9 scored, 1 wrong · you said yes 2, no 1".
QString counts(const ShadowRecord::Rule& rule);
// "not scored yet", "wrong" (an outcome starting "regret") or "right".
QString outcomeWord(const std::optional<QString>& outcome);
// "2026-12-13 14:05Z · would pause Firefox · right".
QString choiceLine(const ShadowRecord::Entry& entry);
// The same line for one line `width` wide in `metrics`: the target cut in its middle as far as
// needed; the time, the action and the outcome stay whole.
QString choiceLine(const ShadowRecord::Entry& entry, const QFontMetrics& metrics, int width);
// The rule's last five entries, newest first.
QList<ShadowRecord::Entry> recent(const ShadowRecord& record, Decision::Action action);
// "Firefox (3), Slack (2)"; nothing when the list is empty.
std::optional<QString> mostWrong(const QList<ShadowRecord::TargetCount>& counts);
}

// "How Autopilot learns": five paragraphs, a block per rule, the targets most often wrong about,
// and Close (also Escape).
class AutopilotInfo : public QWidget {
    Q_OBJECT
public:
    AutopilotInfo(const ShadowRecord& record, std::function<void()> close, QWidget* parent = nullptr);
};

// Reads the shadow record from the log off the GUI thread each time it comes on screen, showing a
// progress indicator until the first read is done, then the sheet.
class AutopilotInfoLoader : public QWidget {
    Q_OBJECT
public:
    using Reader = std::function<ShadowRecord()>;
    // reader runs on a pool thread; by default the record of the log folder.
    explicit AutopilotInfoLoader(std::function<void()> close, Reader reader = {}, QWidget* parent = nullptr);

    const std::optional<ShadowRecord>& record() const { return record_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void take(ShadowRecord record);

    std::function<void()> close_;
    Reader reader_;
    std::optional<ShadowRecord> record_;
    QWidget* content_; // the progress indicator, then the sheet
};
