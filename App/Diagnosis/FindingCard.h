// FindingCard: one finding as a card beside the memory map: the row's facts stacked, the explanation shown.
#pragma once

#include "App/Diagnosis/FindingView.h"

#include <optional>

class ClampedLabel;
class IconView;
class QLabel;

// One finding as a card. Unlike the row it shows whole MB, has no "Review" button, and shows the
// explanation as text.
class FindingCard : public FindingView {
    Q_OBJECT
public:
    FindingCard(const Finding& f, const Snapshot& snap, bool ending, bool selected, std::function<void()> act,
                Nav* nav, QWidget* parent = nullptr);
    // With ending and selected false, as the memory map builds its cards.
    FindingCard(const Finding& f, const Snapshot& snap, std::function<void()> act, Nav* nav, QWidget* parent = nullptr);

    // The remedy's own label only; none: no button and no menu item.
    static std::optional<QString> buttonLabel(const Finding& f, const Snapshot& snap);

protected:
    void refresh() override;
    void applyColors() override;
    void paintEvent(QPaintEvent* event) override;

private:
    IconView* icon_;
    ClampedLabel* name_;
    ClampedLabel* sentence_;
    QLabel* amount_;
};
