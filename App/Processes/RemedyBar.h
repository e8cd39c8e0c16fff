// The processes page's remedy bar: Quit, End and Keep for the selected row, and their widget.
#pragma once

#include "App/Processes/ProcRow.h"
#include "Core/Monitor/Snapshot.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

// One button of the bar.
struct RemedyButton {
    enum class Kind { end, quit, keep };

    Kind kind = Kind::end;
    QString title;
    bool enabled = false;
    QString help;

    bool operator==(const RemedyButton&) const = default;
};

namespace RemedyBar {

// "Kept: never in Free or the autopilot".
QString keptLine();
// The help of the Kept button a kept row shows in place of Keep.
QString keptHelp();

// The buttons for the selected row (none: nothing selected, or it is no longer listed; none either
// for a process that has exited and waits to be reaped).
QList<RemedyButton> buttons(const std::optional<ProcRow>& row, const Snapshot& snap);
// The name in the End title: the program of the command line, or "process" when it has none.
QString endName(const QString& command);
// The label handed to the end action: endName, or "process " + pid for a blank command line.
QString endLabel(const ProcRow& row);
// The command line Keep stores: that of the row's process when the same process is one of the
// snapshot's orphans; none otherwise.
std::optional<QString> keepCommand(const ProcRow& row, const Snapshot& snap);

} // namespace RemedyBar

// The bar's buttons, side by side, 12 apart; rebuilt by show(). A click on an enabled button says
// which it was. The bar keeps one width whatever the selection, that of an End button for a
// 20-character name beside Keep, so the page around it never moves when the selection changes; a
// longer name is cut in its middle.
class RemedyBarView : public QWidget {
    Q_OBJECT
public:
    explicit RemedyBarView(QWidget* parent = nullptr);

    void show(const QList<RemedyButton>& buttons);
    const QList<RemedyButton>& shown() const { return shown_; }
    // The push button drawn for a kind; null when the bar has none.
    class QPushButton* button(RemedyButton::Kind kind) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void triggered(RemedyButton::Kind kind);

protected:
    void changeEvent(QEvent* event) override;

private:
    QSize buttonSize(const QString& title) const;
    int budget() const;
    // Cuts the name in the first button's title until the buttons fit the bar's width.
    void fit();

    QList<RemedyButton> shown_;
    QList<class QPushButton*> buttons_;
};
