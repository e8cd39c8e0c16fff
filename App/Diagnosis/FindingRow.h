// FindingRow: one finding as a line of the diagnosis list: icon, name, amount, verdict, remedy button, info.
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
class QHBoxLayout;
class QLabel;
class QPushButton;

// One finding as a line of a list. Holds no state of its own: the host hands it the finding, the
// sample, whether its remedy is running (`ending`) and whether it is selected, and `act` runs the
// remedy. The info button opens the finding's sheet through `nav`.
class FindingRow : public QWidget {
    Q_OBJECT
public:
    FindingRow(const Finding& f, const Snapshot& snap, bool ending, bool selected, std::function<void()> act,
               Nav* nav, QWidget* parent = nullptr);

    // A new sample: every text, the icon, the verdict and the button are computed again.
    void set(const Finding& f, const Snapshot& snap);
    void setEnding(bool ending);
    void setSelected(bool selected);
    void setAct(std::function<void()> act);

    const Finding& finding() const { return f_; }
    bool ending() const { return ending_; }
    bool selected() const { return selected_; }

    // The button's label: the remedy's, else "Review" for the sessions finding and a disk finding;
    // none (no button, no menu item) for anything else.
    static std::optional<QString> buttonLabel(const Finding& f, const Snapshot& snap);
    // "Opens Agent sessions", "Opens Disk", or what the remedy does and its key.
    static QString buttonHelp(const Finding& f, const CardFace& face);
    // The number beside the sessions finding's name: the sessions still running.
    static int liveSessions(const Snapshot& snap);

    // The remedy button (none when the finding has no label) and the context menu's one item.
    QPushButton* button() const { return button_; }
    QAction* menuAction() const { return menuAction_; }
    // The line under the pointer shows the explanation.
    QString help() const;

    QSize minimumSizeHint() const override;

signals:
    // A click anywhere on the row.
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

    QHBoxLayout* row_;
    IconView* icon_;
    QWidget* nameBox_;
    ClampedLabel* name_;
    QLabel* count_;
    QLabel* amount_;
    QWidget* verdictFrame_;
    QWidget* verdict_ = nullptr;
    QPushButton* button_;
    QAction* menuAction_;
    InfoButton* info_;
    QPointer<Nav> nav_;
};
