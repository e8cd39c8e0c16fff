// The Autopilot page: what each rule learned in shadow mode, its approval switch, and the rule that works now.
#pragma once

#include "App/Autopilot/AutopilotFigures.h"
#include "Core/Autopilot/ShadowRecord.h"
#include "Core/Log/Log.h"

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class InfoButton;
class LiveLeftoversRule;
class Monitor;
class Nav;
class QStackedLayout;
class QVBoxLayout;
class Readout;
class Switch;
class VerdictMark;

// Reads the shadow record from the log folder off the GUI thread once each time the page is made and
// shown ("Reading what it learned…" meanwhile), and the approved rules once when it is made. Only a
// flip of a rule's switch stores the approvals ("autopilotApproved") and logs "autopilotApproval";
// opening the page stores and logs nothing.
class AutopilotView : public QWidget {
    Q_OBJECT
public:
    AutopilotView(Monitor* monitor, Nav* nav, Log::Sink log = {}, QString logDir = Log::dir(),
                  QWidget* parent = nullptr);

    const std::optional<ShadowRecord>& record() const { return record_; }
    const QSet<Decision::Action>& approved() const { return approved_; }
    // The header's figure and mark and the rows as shown; empty until the record is read.
    AutopilotFigures::Header header() const;
    QList<AutopilotFigures::Row> rows() const;

    // Views tests and the gallery reach.
    InfoButton* infoButton() const { return info_; }
    Switch* approvalSwitch(Decision::Action action) const { return switches_.value(action); }
    LiveLeftoversRule* leftovers() const { return leftovers_; }
    VerdictMark* headerMark() const { return mark_; }
    Readout* readout() const { return readout_; }

    // A rule row's title, figure and mark widths: the design's, or more to hold the longest title
    // in `title`, "100%" or a row's figure in `figure`, and the longest mark in `verdict`.
    struct RowWidths {
        int title = 260;
        int figure = 48;
        int word = 120;
    };
    static RowWidths rowWidths(const QList<AutopilotFigures::Row>& rows, const QFont& title, const QFont& figure,
                               const QFont& verdict);

    // Shows a record as if read from the log (the gallery draws fixed records).
    void take(ShadowRecord record);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void read();
    void build();
    void flip(Decision::Action action, bool on);
    void follow();

    QPointer<Monitor> monitor_;
    QPointer<Nav> nav_;
    Log::Sink log_;
    QString logDir_;
    std::optional<ShadowRecord> record_;
    QSet<Decision::Action> approved_;
    bool reading_ = false;
    bool remeasuring_ = false;

    QStackedLayout* stack_;
    QWidget* waiting_;
    QWidget* content_ = nullptr;
    InfoButton* info_;
    Readout* readout_ = nullptr;
    VerdictMark* mark_ = nullptr;
    QHash<Decision::Action, Switch*> switches_;
    QHash<Decision::Action, QWidget*> rowViews_;
    LiveLeftoversRule* leftovers_ = nullptr;
};
