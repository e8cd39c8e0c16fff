// FindingView: what a finding's row and card share: the finding and sample, the host's flags, the
// remedy button and its menu item, the info button, dimming, the outline and a click anywhere.
#pragma once

#include "App/Diagnosis/FindingValues.h"
#include "Core/Diagnosis/Finding.h"
#include "Core/Monitor/Snapshot.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class InfoButton;
class Nav;
class QAction;
class QLabel;
class QLayout;
class QPushButton;
class VerdictMark;

// One finding shown by a row or a card. Holds no state of its own: the host hands it the finding,
// the sample, whether its remedy is running (`ending`) and whether it is selected, and `act` runs
// the remedy. The info button opens the finding's sheet through `nav`. A right-click pops up the
// item's menu on the window; its copy of `act` may run after a sample has replaced the view, so
// `act` holds the finding's id and guarded pointers, never the view.
class FindingView : public QWidget {
    Q_OBJECT
public:
    // A new sample: every text, the icon, the verdict and the button are computed again.
    void set(const Finding& f, const Snapshot& snap);
    // Dimmed to 0.4 with the button disabled; the menu item still runs the remedy.
    void setEnding(bool ending);
    void setSelected(bool selected);

    const Finding& finding() const { return f_; }
    bool ending() const { return ending_; }
    bool selected() const { return selected_; }

    // The remedy button (hidden when the finding has no label) and the context menu's one item.
    QPushButton* button() const { return button_; }
    QAction* menuAction() const { return menuAction_; }

signals:
    // A click anywhere on the view.
    void clicked();

protected:
    FindingView(const Finding& f, const Snapshot& snap, bool ending, bool selected, std::function<void()> act,
                Nav* nav, QWidget* parent);

    // The view's own texts and layout, from f_ and snap_; the subclass's constructor calls it last.
    virtual void refresh() = 0;
    virtual void applyColors() = 0;

    // Swaps in a new verdict mark, inside `within`, when the tone or its word changed.
    void showVerdict(const FindingValues& values, QLayout* within);
    // The button and the menu item with `label`, or neither.
    void showRemedy(const std::optional<QString>& label, const QString& help);
    // Amber when the finding gives memory back, else secondary.
    QColor amountColor() const;
    // A label's text colour whichever role it draws with (Text on a Base ground, WindowText elsewhere).
    static void ink(QLabel* label, const QColor& color);
    // The rounded outline, stroked inside the edge.
    void paintOutline(QPainter& painter, qreal line, const QColor& color) const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

    Finding f_;
    Snapshot snap_;
    bool ending_;
    bool selected_;
    std::function<void()> act_;
    std::optional<FindingValues> values_;
    QPushButton* button_;
    QAction* menuAction_;
    InfoButton* info_;
    VerdictMark* verdict_;

private:
    QPointer<Nav> nav_;
};
