// The processes table's model: the texts of each cell and the row behind it.
#include "App/Processes/ProcessTableModel.h"

#include "Core/Fmt.h"

ProcessTableModel::ProcessTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void ProcessTableModel::setRows(QList<ProcRow> rows)
{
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
        return row.pid ? ProcRows::shortName(row.command) : row.command;
    case ProcRows::Column::memory:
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
        return column == ProcRows::Column::name ? QVariant(row.command) : QVariant();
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
