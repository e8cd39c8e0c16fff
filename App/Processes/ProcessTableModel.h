// The processes table's model: sorted rows in four columns, updated by difference at each snapshot.
#pragma once

#include "App/Processes/ProcRow.h"

#include <QAbstractTableModel>
#include <QList>

// The rows as the table shows them, already sorted. Each cell's text, the full command line as the
// name's tooltip, and the row itself (RowRole) for the delegate that draws icons and verdict marks.
class ProcessTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int RowRole = Qt::UserRole + 1;

    explicit ProcessTableModel(QObject* parent = nullptr);

    // Takes the rows by difference: the same rows in the same order change only their cells, in
    // another order they move (views keep their selection); other rows replace every row, and views
    // lose their selection and take it back by id (the page does).
    void setRows(QList<ProcRow> rows);
    const QList<ProcRow>& rows() const { return rows_; }
    // The row with that id; -1 when none.
    int rowOf(const QString& id) const;

    // The text of a cell: the short name (an app row's group name), the memory and the age.
    static QString text(const ProcRow& row, ProcRows::Column column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<ProcRow> rows_;
};
