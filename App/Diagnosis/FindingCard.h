// FindingCard: one finding as a card beside the memory map: the row's facts stacked, the explanation shown.
#pragma once

#include "App/Diagnosis/FindingValues.h"
#include "Core/Finding.h"
#include "Core/Snapshot.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ClampedLabel;
class IconView;
class InfoButton;
class Nav;
class QAction;
class QLabel;
class QPushButton;

// One finding as a card. Holds no state of its own: the host hands it the finding, the sample,
// `ending`, `selected` (both false by default) and `act`, which runs the remedy. Unlike the row it
// shows whole MB, has no "Review" button, and shows the explanation as text.
class FindingCard : public QWidget {
    Q_OBJECT
public:
    FindingCard(const Finding& f, const Snapshot& snap, bool ending, bool selected, std::function<void()> act,
                Nav* nav, QWidget* parent = nullptr);
    // With ending and selected false, as the memory map builds its cards.
    FindingCard(const Finding& f, const Snapshot& snap, std::function<void()> act, Nav* nav, QWidget* parent = nullptr);

    void set(const Finding& f, const Snapshot& snap);
    void setEnding(bool ending);
    void setSelected(bool selected);
    void setAct(std::function<void()> act);

    const Finding& finding() const { return f_; }
    bool ending() const { return ending_; }
    bool selected() const { return selected_; }

    // The remedy's own label only; none: no button and no menu item.
    static std::optional<QString> buttonLabel(const Finding& f, const Snapshot& snap);

    QPushButton* button() const { return button_; }
    QAction* menuAction() const { return menuAction_; }

signals:
    // A click anywhere on the card.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColors();

    Finding f_;
    Snapshot snap_;
    bool ending_;
    bool selected_;
    std::function<void()> act_;
    std::optional<FindingValues> values_;

    QLayout* top_;
    IconView* icon_;
    ClampedLabel* name_;
    ClampedLabel* sentence_;
    QLabel* amount_;
    QLayout* bottom_;
    QWidget* verdict_ = nullptr;
    QPushButton* button_;
    QAction* menuAction_;
    InfoButton* info_;
    QPointer<Nav> nav_;
};
