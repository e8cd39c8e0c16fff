// The processes table's model: the texts of each cell and the row behind it.
#include "App/Processes/ProcessTableModel.h"

#include "Core/Base/Fmt.h"

#include <QHash>

#include <algorithm>

// Holds the sorted rows behind the table and announces each new list with the lightest change
// signal that fits it. setRows compares ids first, then tells the views of changed cells, of moved
// rows, or of a full reset. The cell texts, the row handed to the delegate and rowOf all read that
// one list, so a row number is good only until the next setRows; the id is what carries over.
ProcessTableModel::ProcessTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

namespace {

// The four-iterator form of std::equal is false for lists of different length, so after a match
// setRows can index both lists with one counter.
bool sameIds(const QList<ProcRow>& a, const QList<ProcRow>& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const ProcRow& x, const ProcRow& y) { return x.id == y.id; });
}

} // namespace

void ProcessTableModel::setRows(QList<ProcRow> rows)
{
    // The same rows in the same order, as from one sample to the next: only the cells that changed
    // are drawn again, and views lay out nothing.
    if (sameIds(rows_, rows)) {
        qsizetype first = -1, last = -1;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (!(rows_.at(i) == rows.at(i))) {
                // One span covers every change: with rows 2 and 5 changed, first is 2 and last is
                // 5, and rows 3 and 4 are redrawn too. With no change first stays -1 and nothing
                // is signalled.
                first = first < 0 ? i : first;
                last = i;
            }
        rows_ = std::move(rows);
        if (first >= 0)
            emit dataChanged(index(int(first), 0), index(int(last), ProcRows::columnCount - 1));
        return;
    }
    // The same rows in another order: views keep their selection and current row by id.
    if (rows.size() == rows_.size()) {
        QHash<QString, int> at;
        at.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            at.insert(rows.at(i).id, int(i));
        // Equal length does not prove equal rows. A repeated id makes the hash smaller than the
        // list; old a, b against new a, c fails at b. Both cases go on to the reset.
        const bool same = at.size() == rows.size()
            && std::all_of(rows_.cbegin(), rows_.cend(), [&](const ProcRow& r) { return at.contains(r.id); });
        if (same) {
            emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
            // Asked for after the signal, since views may save positions as persistent indexes in
            // answer to it, and before rows_ is replaced, since each old row number is turned into
            // its id through the old list.
            const QModelIndexList before = persistentIndexList();
            QModelIndexList after;
            after.reserve(before.size());
            for (const QModelIndex& i : before)
                after.append(index(at.value(rows_.at(i.row()).id), i.column()));
            rows_ = std::move(rows);
            changePersistentIndexList(before, after);
            emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
            return;
        }
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int ProcessTableModel::rowOf(const QString& id) const
{
    return int(ProcRows::indexOf(rows_, id));
}

QString ProcessTableModel::text(const ProcRow& row, ProcRows::Column column)
{
    switch (column) {
    case ProcRows::Column::name:
        // As it is: nothing in a name reorders or hides what is drawn (Fmt::visible).
        return Fmt::visible(row.pid ? ProcRows::shortName(row.command) : row.command);
    case ProcRows::Column::memory:
        // MiB to bytes: 3 becomes 3145728. A negative footprint is raised to 0 first, because the
        // unsigned cast would make it enormous.
        return Fmt::mb(uint64_t(std::max<int64_t>(row.mb, 0)) << 20);
    case ProcRows::Column::runningFor:
        return Fmt::age(row.age);
    case ProcRows::Column::safeToEnd:
        return row.word.value_or(Tones::word(row.tone));
    }
    return {};
}

int ProcessTableModel::rowCount(const QModelIndex& parent) const
{
    // Rows of a table have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(rows_.size());
}

int ProcessTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ProcRows::columnCount;
}

QVariant ProcessTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const ProcRow& row = rows_.at(index.row());
    const auto column = ProcRows::Column(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return text(row, column);
    case Qt::ToolTipRole:
        return column == ProcRows::Column::name ? QVariant(Fmt::visible(row.command)) : QVariant();
    case Qt::TextAlignmentRole:
        if (column == ProcRows::Column::memory || column == ProcRows::Column::runningFor)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case RowRole:
        return QVariant::fromValue(row);
    default:
        return {};
    }
}

QVariant ProcessTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ProcRows::columnCount)
        return {};
    const auto column = ProcRows::Column(section);
    if (role == Qt::DisplayRole)
        return ProcRows::title(column);
    if (role == Qt::TextAlignmentRole && (column == ProcRows::Column::memory || column == ProcRows::Column::runningFor))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}
