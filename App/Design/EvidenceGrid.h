// EvidenceGrid: the labelled evidence of one finding in two columns, its "Tree" row showing the
// process trees its remedy would end.
#pragma once

#include "App/Design/Tree.h"
#include "App/Design/Words.h"
#include "Core/Monitor/Snapshot.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class EvidenceGrid : public QWidget {
    Q_OBJECT
public:
    // What one row's value shows.
    struct Cell {
        enum class Kind { tree, list, sentence };

        QString label;
        Kind kind = Kind::sentence;
        QStringList pieces;        // list: one mono line each; sentence: the one text
        QList<TreeLine> tree;      // tree: the lines

        bool operator==(const Cell&) const = default;
    };

    EvidenceGrid(const Finding& f, const Snapshot& snap, QWidget* parent = nullptr);

    // The pids of a killTrees remedy; none for any other.
    static QList<int32_t> roots(const Finding& f);
    // The rows of the finding's evidence as the grid shows them, with at most 12 tree lines.
    static QList<Cell> cells(const Finding& f, const Snapshot& snap);
    // The rows given, the tree's lines, and the finding's evidence for a "Tree" row without lines.
    static QList<Cell> cells(const QList<Words::EvidenceRow>& rows, const QList<TreeLine>& lines, const QString& evidence);
    // An "Evidence" or "Started by" value: its pieces between " · ", each in plain words.
    static QStringList pieces(const QString& value);

    const QList<Cell>& shown() const { return cells_; }

private:
    QList<Cell> cells_;
};
