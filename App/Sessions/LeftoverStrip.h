// LeftoverStrip: the programs left running after their window closed, with what Free does to each.
#pragma once

#include "App/Design/Tone.h"
#include "Core/Base/Clock.h"
#include "Core/Monitor/Snapshot.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class Nav;
class RowGroup;

// The snapshot's orphans, longest-running first: icon, name, age, memory, a verdict mark of what
// Free does with it and an info button. Rebuilt from each snapshot it is given; no state of its own.
class LeftoverStrip : public QWidget {
    Q_OBJECT
public:
    // One listed process.
    struct Row {
        int32_t id = 0;
        QString label;                    // its group, ": " read as " "
        double age = 0;                   // seconds since it started
        Tone tone = Tone::advice;         // what Free does with it
        bool kept = false;                // on the user's keep list
        uint64_t mb = 0;                  // its footprint in bytes
        std::optional<QString> finding;   // the finding about it
        std::optional<QString> reason;    // why it is left alone: its finding's never reason

        bool operator==(const Row&) const = default;
    };

    // `clock` measures the ages; the wall clock when empty.
    LeftoverStrip(const Snapshot& snap, Nav* nav, Clock clock = {}, QWidget* parent = nullptr);

    // Rebuilds the rows from a new snapshot when what they show has changed.
    void setSnapshot(const Snapshot& snap);
    const QList<Row>& shownRows() const { return rows_; }
    RowGroup* group() const { return group_; }

    // The rows of a snapshot, ages measured to `now`, longest-running first (stable).
    static QList<Row> rows(const Snapshot& snap, const QDateTime& now);
    // A group name with every ": " read as a single space.
    static QString label(const QString& group);
    // The word in the row's verdict mark and the longer one of its tooltip and the strip's name.
    static QString badgeWord(const Row& row);
    static QString longWord(const Row& row);
    // Whether the amount is drawn in the signal colour: Free ends it.
    static bool signalAmount(const Row& row);
    // "vite · 5 h · 640 MB · Ends with Free".
    static QString tooltip(const Row& row);
    // "2 programs left running: vite, 5 h, Ends with Free; node, 3 h, Left alone".
    static QString accessibleLabel(const QList<Row>& rows);

protected:
    void changeEvent(QEvent* event) override;

private:
    void build(const Snapshot& snap);
    void styleHeading();

    Nav* nav_;
    Clock clock_;
    QList<Row> rows_;
    QList<int32_t> ids_;   // the rows drawn, in order: the same ones are updated in place
    RowGroup* group_;
};
