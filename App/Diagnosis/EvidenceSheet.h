// EvidenceSheet: a finding explained: name, sub line, verdict, sentence, the evidence grid, Keep and Close.
#pragma once

#include "Core/Diagnosis/Finding.h"
#include "Core/Monitor/Snapshot.h"

#include <QWidget>

#include <functional>

class QPushButton;

// The sheet the info button opens for a finding, 520 points wide, as tall as its content. Holds no
// state: "Keep this one running" runs `keep` (offered only when given) and Close or Escape runs `close`.
class EvidenceSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 520;
    static constexpr const char* keepHelp = "Never in Free or Autopilot. Undo in Settings \u203A Kept running.";

    EvidenceSheet(const Finding& f, const Snapshot& snap, std::function<void()> keep, std::function<void()> close,
                  QWidget* parent = nullptr);

    QPushButton* keepButton() const { return keepButton_; }   // none without `keep`
    QPushButton* closeButton() const { return closeButton_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> keep_;
    std::function<void()> close_;
    QPushButton* keepButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
};
