// DiagnosisView: the main window's first page — every cause of the current sample as a card with its
// button, or the memory map; the hero with the reclaimable amount and Free; the fixes made from here.
#pragma once

#include "Core/Diagnosis/Finding.h"
#include "Core/Monitor/Snapshot.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class Asker;
class FreeOrQuitButton;
class Hero;
class MemoryMap;
class ModePicker;
class Monitor;
class Nav;
class QScrollArea;
class QShortcut;
class QStackedLayout;
class QVBoxLayout;
class BeforeAfter;
class RowGroup;

namespace Actions {
struct FreeResult;
}

class DiagnosisView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { cards, map };

    // A finding resolved from the page and the line its action returned.
    struct Resolved {
        Finding finding;
        QString line;

        bool operator==(const Resolved&) const = default;
    };

    // One row of the card list: a live finding (no line) or a resolved one.
    struct Row {
        Finding finding;
        std::optional<QString> line;

        bool operator==(const Row&) const = default;
    };

    // The stored mode is read once here; `asker` confirms what the page's actions end.
    DiagnosisView(Monitor* monitor, Nav* nav, Asker* asker, QWidget* parent = nullptr);

    // "Cards" or "Map".
    static QString rawValue(Mode mode);
    // The mode a stored text stands for: anything but "Map" is the cards.
    static Mode mode(const std::optional<QString>& stored);
    static Mode storedMode();
    static void storeMode(Mode mode);
    static constexpr const char* modeKey = "diagnosisMode";

    // The four groups of rows: trees to end without a caution, anything with a caution, apps to
    // quit, the rest (advice and the disk scan).
    static int group(const Finding& f);
    // The snapshot's findings not in `done`, then `done`'s in the order resolved, group by group.
    static QList<Row> rows(const Snapshot& snap, const QList<Resolved>& done);
    // Adds a resolved finding, or gives one already there its new line: one row per id.
    static void resolve(QList<Resolved>& done, const Finding& f, const QString& line);
    // What a Free did to each of the targets drawn: "Ended with Free" for what ended, the refusal's
    // "Left running: …" for what was held back, that finding's own result line for survivors or processes
    // already gone; nothing for a target Free did not work.
    static QList<Resolved> freed(const QList<Finding>& targets, const Actions::FreeResult& result, const Snapshot& snap);
    // "Ending 1 process…", "Ending 3 processes…": the roots of the targets' trees.
    static QString runningText(const QList<Finding>& targets, const QList<Proc>& processes = {});
    // The hero's line: the Free's result, else the alerts-off line when notifications are denied,
    // else the monitor's last fix ("Last fix: " and its line), wherever it was made (the panel, a
    // notification), as the calm state shows it.
    static std::optional<QString> heroLine(const std::optional<QString>& result, const std::optional<bool>& denied,
                                           const std::optional<QString>& lastFix = std::nullopt);
    static QString alertsOffLine();
    static QString toolbarHelp();

    // What the page shows, for tests.
    enum class State { reading, calm, findings };
    State state() const { return state_; }
    Mode currentMode() const { return mode_; }
    void setMode(Mode mode);
    const std::optional<QString>& selected() const { return selected_; }
    void setSelected(const std::optional<QString>& id);
    const QList<Resolved>& done() const { return done_; }
    const QSet<QString>& ending() const { return ending_; }
    const std::optional<QString>& running() const { return running_; }
    const std::optional<QString>& result() const { return result_; }
    const QList<Row>& shownRows() const { return rows_; }
    Hero* hero() const { return hero_; }
    FreeOrQuitButton* freeOrQuit() const { return freeOrQuit_; }
    ModePicker* picker() const { return picker_; }
    MemoryMap* map() const { return map_; }
    QWidget* content() const { return content_; }

    // One finding's remedy, or the page it needs.
    void run(const Finding& f);
    // The remedy of the finding with this id in the snapshot drawn; nothing when it has gone.
    void runID(const QString& id);
    // Free over the freeable findings of the snapshot drawn.
    void free(const Snapshot& drawn);
    // The key that runs the selected finding's remedy (Ctrl+Backspace).
    void runSelected();
    // The hero's button, as Return presses it.
    void pressDefault();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void showReading();
    void showCalm();
    void showFindings();
    void buildRows();
    void buildMapResolved();
    // The rows shown take the next ones in place when they are the same findings with the same
    // resolved lines in the same order; false (nothing touched) otherwise.
    bool updateRows(const QList<Row>& next);
    QWidget* take(QWidget* keep);

    QPointer<Monitor> monitor_;
    QPointer<Nav> nav_;
    QPointer<Asker> asker_;
    Mode mode_;
    std::optional<QString> result_;
    std::optional<QString> running_;
    QSet<QString> ending_;
    QList<Resolved> done_;
    std::optional<QString> selected_;
    QSet<QString> fresh_;   // resolved since the rows were last built: they fade in
    Snapshot drawn_;
    QList<Row> rows_;
    State state_ = State::reading;

    QVBoxLayout* column_;
    QWidget* content_ = nullptr;   // the reading state, the calm state, or the findings
    Hero* hero_ = nullptr;
    FreeOrQuitButton* freeOrQuit_ = nullptr;
    QStackedLayout* modes_ = nullptr;
    QScrollArea* cards_ = nullptr;
    BeforeAfter* bars_ = nullptr;
    RowGroup* group_ = nullptr;
    MemoryMap* map_ = nullptr;
    RowGroup* mapResolved_ = nullptr;
    ModePicker* picker_;
};
