// FindingRow: one finding as a line of the diagnosis list: icon, name, amount, verdict, remedy button, info.
#pragma once

#include "App/Diagnosis/FindingView.h"

#include <optional>

class ClampedLabel;
class IconView;
class QHBoxLayout;
class QLabel;

// One finding as a line of a list, its explanation in the tooltip of its name.
class FindingRow : public FindingView {
    Q_OBJECT
public:
    FindingRow(const Finding& f, const Snapshot& snap, bool ending, bool selected, std::function<void()> act,
               Nav* nav, QWidget* parent = nullptr);

    // The button's label: the remedy's, else "Review" for the sessions finding and a disk finding;
    // none (no button, no menu item) for anything else.
    static std::optional<QString> buttonLabel(const Finding& f, const Snapshot& snap);
    // "Opens Agent sessions", "Opens Disk", or what the remedy does and its key.
    static QString buttonHelp(const Finding& f, const CardFace& face);
    // The number beside the sessions finding's name: the sessions still running.
    static int liveSessions(const Snapshot& snap);

    // The explanation shown under the pointer.
    QString help() const;

    QSize minimumSizeHint() const override;

protected:
    void refresh() override;
    void applyColors() override;
    void paintEvent(QPaintEvent* event) override;

private:
    IconView* icon_;
    QWidget* nameBox_;
    ClampedLabel* name_;
    QLabel* count_;
    QLabel* amount_;
    QWidget* verdictFrame_;
};
