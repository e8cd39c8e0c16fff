// The processes table: columns, the amber selection, the cell drawing and the kept selection.
#include "App/Processes/ProcessTableView.h"

#include "App/Design/AppIcons.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/IconView.h"
#include "App/Design/VerdictMark.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

constexpr int iconSide = 16;
constexpr int iconGap = 6;
constexpr int cellPadding = 6;

// Draws the cells: the selected row's text in the colour for text on amber, an app row's icon
// before its name, and the verdict mark in the last column.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto row = index.data(ProcessTableModel::RowRole).value<ProcRow>();
        const auto column = ProcRows::Column(index.column());
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;

        QStyleOptionViewItem ground = option;
        initStyleOption(&ground, index);
        ground.text.clear();
        ground.icon = QIcon();
        ground.state &= ~QStyle::State_HasFocus;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (selected)
            painter->fillRect(option.rect, RVColor::rvSignalFill().resolve(palette));
        else if (style)
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &ground, painter, widget);

        QRect area = option.rect.adjusted(cellPadding, 0, -cellPadding, 0);
        if (column == ProcRows::Column::safeToEnd) {
            VerdictMark mark(row.tone, row.word, selected);
            mark.setPalette(palette);
            mark.setFont(RVFont::rvVerdictWord());
            const QSize size = mark.sizeHint();
            mark.resize(std::min(size.width(), area.width()), size.height());
            mark.render(painter, QPoint(area.left(), area.top() + (area.height() - size.height()) / 2), QRegion(),
                        QWidget::DrawChildren);
            return;
        }

        const QColor ink = selected ? RVColor::rvOnSignal().resolve(palette) : RVColor::primary(palette);
        if (column == ProcRows::Column::name && !row.pid) {
            IconView icon(AppIcons::ref(row.command, {}), iconSide);
            icon.setPalette(palette);
            icon.resize(iconSide, iconSide);
            icon.render(painter, QPoint(area.left(), area.top() + (area.height() - iconSide) / 2), QRegion(),
                        QWidget::DrawChildren);
            area.setLeft(area.left() + iconSide + iconGap);
        }
        const QString text = ProcessTableModel::text(row, column);
        const bool right = column == ProcRows::Column::memory || column == ProcRows::Column::runningFor;
        painter->save();
        painter->setFont(option.font);
        painter->setPen(ink);
        painter->drawText(area, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
        painter->restore();
    }
};

} // namespace

ProcessTableView::ProcessTableView(QWidget* parent)
    : QTableView(parent)
    , model_(new ProcessTableModel(this))
{
    setObjectName(QStringLiteral("processes.table"));
    setAccessibleName(QStringLiteral("Programs"));
    setModel(model_);
    setItemDelegate(new CellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(24);

    QHeaderView* header = horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSectionResizeMode(int(ProcRows::Column::name), QHeaderView::Stretch);
    header->setSectionResizeMode(int(ProcRows::Column::memory), QHeaderView::Fixed);
    header->setSectionResizeMode(int(ProcRows::Column::runningFor), QHeaderView::Fixed);
    header->setSectionResizeMode(int(ProcRows::Column::safeToEnd), QHeaderView::Fixed);
    header->resizeSection(int(ProcRows::Column::memory), memoryWidth);
    header->resizeSection(int(ProcRows::Column::runningFor), ageWidth);
    header->resizeSection(int(ProcRows::Column::safeToEnd), verdictWidth);
    setOrder(order_);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        const auto column = ProcRows::Column(section);
        // The header moves its indicator on any click; only the page's order counts.
        setOrder(order_);
        if (ProcRows::sortable(column))
            emit sortRequested(column);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (restoring_)
            return;
        const QModelIndexList picked = selectionModel()->selectedRows();
        if (picked.isEmpty())
            emit userSelected(std::nullopt);
        else
            emit userSelected(model_->rows().at(picked.first().row()).id);
    });
    restyle();
}

void ProcessTableView::show(QList<ProcRow> rows, const std::optional<QString>& selected)
{
    const int scrolled = verticalScrollBar()->value();
    restoring_ = true;
    model_->setRows(std::move(rows));
    restoring_ = false;
    select(selected);
    // The reset forgets the scroll range until the next layout; lay out now so the position holds.
    updateGeometries();
    verticalScrollBar()->setValue(scrolled);
}

void ProcessTableView::select(const std::optional<QString>& id)
{
    restoring_ = true;
    const int row = id ? model_->rowOf(*id) : -1;
    if (row < 0)
        selectionModel()->clearSelection();
    else
        selectionModel()->select(model_->index(row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    restoring_ = false;
}

void ProcessTableView::setOrder(const ProcRows::Order& order)
{
    order_ = order;
    horizontalHeader()->setSortIndicator(int(order.column), order.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void ProcessTableView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void ProcessTableView::restyle()
{
    QPalette p = palette();
    const QColor fill = RVColor::rvSignalFill().resolve(p);
    const QColor on = RVColor::rvOnSignal().resolve(p);
    if (p.color(QPalette::Highlight) == fill && p.color(QPalette::HighlightedText) == on)
        return;
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        p.setColor(group, QPalette::Highlight, fill);
        p.setColor(group, QPalette::HighlightedText, on);
    }
    setPalette(p);
}
