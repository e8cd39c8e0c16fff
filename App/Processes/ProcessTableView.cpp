// The processes table: columns, the amber selection, the cell drawing and the kept selection.
#include "App/Processes/ProcessTableView.h"

#include "App/Design/AppIcons.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/FitWidth.h"
#include "App/Design/FocusFrame.h"
#include "App/Design/IconView.h"
#include "App/Design/VerdictMark.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

// Draws the process table and reports what the user picks or asks to sort. New rows enter through
// show(), which passes them to the model, selects by id again and puts the scroll position back,
// while restoring_ keeps those changes from being reported. A header click only sends
// sortRequested; the indicator stays at order_ until setOrder() brings another. The delegate
// paints the cells itself from the model's rows and cached pixmaps, and the widths and row height
// are measured again when the font or style changes.
constexpr int iconSide = 16;
constexpr int iconGap = 6;
constexpr int cellPadding = 6;

// Draws the cells: the selected row's text in the colour for text on amber, an app row's icon
// before its name, and the verdict mark in the last column.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The shared views drawn once into pixmaps, kept per look; a table shows only a few dozen.
    QPixmap verdictMark(const ProcRow& row, bool selected, const QPalette& palette, qreal ratio) const
    {
        // The key names each input that varies the picture: tone, word, selection, look and pixel
        // ratio. A further input to the drawing has to join the key, or a stale pixmap would be
        // returned.
        const QString key = QStringLiteral("%1|%2|%3|%4|%5").arg(Tones::rawValue(row.tone), row.word.value_or(QStringLiteral("-")))
                                .arg(selected).arg(int(Appearances::of(palette))).arg(ratio);
        if (const auto found = cache_.constFind(key); found != cache_.cend())
            return *found;
        VerdictMark mark(row.tone, row.word, selected);
        mark.setPalette(palette);
        mark.setFont(RVFont::rvVerdictWord());
        mark.resize(mark.sizeHint());
        return remember(key, grab(mark, ratio));
    }
    QPixmap icon(const IconRef& ref, const QPalette& palette, qreal ratio) const
    {
        // paint() asks AppIcons for the ref anew each time, so a ref with another kind or text
        // gets its own entry here.
        const QString key = QStringLiteral("icon|%1|%2|%3|%4").arg(int(ref.kind)).arg(ref.text).arg(int(Appearances::of(palette))).arg(ratio);
        if (const auto found = cache_.constFind(key); found != cache_.cend())
            return *found;
        IconView view(ref, iconSide);
        view.setPalette(palette);
        view.resize(iconSide, iconSide);
        return remember(key, grab(view, ratio));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto row = index.data(ProcessTableModel::RowRole).value<ProcRow>();
        const auto column = ProcRows::Column(index.column());
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;

        QStyleOptionViewItem ground = option;
        // This fills in text and icon from the model. Both are removed again, with the focus
        // state, because ground serves for the background only; paint() draws the text itself and
        // the table draws the focus frame.
        initStyleOption(&ground, index);
        ground.text.clear();
        ground.icon = QIcon();
        ground.state &= ~QStyle::State_HasFocus;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        // A selected cell is filled directly, so the style's own highlight plays no part in it.
        if (selected)
            painter->fillRect(option.rect, RVColor::rvSignalFill().resolve(palette));
        else if (style)
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &ground, painter, widget);

        QRect area = option.rect.adjusted(cellPadding, 0, -cellPadding, 0);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        if (column == ProcRows::Column::safeToEnd) {
            const QPixmap mark = verdictMark(row, selected, palette, ratio);
            // The pixmap's size in logical pixels, as the painter counts. A mark of 60 by 32
            // device pixels at ratio 2 measures 30 by 16 and starts 4 below the top of a row 24
            // high.
            const QSizeF size = mark.deviceIndependentSize();
            painter->drawPixmap(QPointF(area.left(), area.top() + (area.height() - size.height()) / 2), mark);
            return;
        }

        const QColor ink = selected ? RVColor::rvOnSignal().resolve(palette) : RVColor::primary(palette);
        // No pid means an app row. Its text area then starts 16 + 6 = 22 pixels further right, and
        // the eliding below counts only the width that is left.
        if (column == ProcRows::Column::name && !row.pid) {
            painter->drawPixmap(QPointF(area.left(), area.top() + (area.height() - iconSide) / 2.0),
                                icon(AppIcons::ref(row.command, {}), palette, ratio));
            area.setLeft(area.left() + iconSide + iconGap);
        }
        const QString text = ProcessTableModel::text(row, column);
        const bool right = column == ProcRows::Column::memory || column == ProcRows::Column::runningFor;
        // The view uses the same painter for the cells that follow, so font and pen are put back
        // afterwards.
        painter->save();
        painter->setFont(option.font);
        painter->setPen(ink);
        painter->drawText(area, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
        painter->restore();
    }

private:
    static QPixmap grab(QWidget& widget, qreal ratio)
    {
        // Allocated in device pixels: a 16-pixel icon at ratio 2 gets 32 by 32. Setting the ratio
        // next lets the widget render in its logical size.
        QPixmap pixmap(widget.size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        widget.setAttribute(Qt::WA_TranslucentBackground);
        widget.setAutoFillBackground(false);
        // DrawChildren without DrawWindowBackground leaves the widget's ground out, so the amber
        // or the alternating row colour shows through the transparent parts.
        widget.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        return pixmap;
    }
    QPixmap remember(const QString& key, const QPixmap& pixmap) const
    {
        // The check comes before the insertion, so the cache holds at most 257 pixmaps. It is then
        // emptied as a whole, and cells fill it again as they are painted.
        if (cache_.size() > 256)
            cache_.clear();
        cache_.insert(key, pixmap);
        return pixmap;
    }

    // Mutable because the delegate's paint() is const.
    mutable QHash<QString, QPixmap> cache_;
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
    // Tab leaves the table for the next control; the arrow keys move in it.
    setTabKeyNavigation(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // An app's icon resolved in the background shows at once.
    connect(AppIcons::notifier(), &AppIconNotifier::resolved, viewport(), qOverload<>(&QWidget::update));

    QHeaderView* header = horizontalHeader();
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // A resize mode for a single section needs that section to exist, so the model must be set
    // before this point.
    header->setSectionResizeMode(int(ProcRows::Column::name), QHeaderView::Stretch);
    header->setSectionResizeMode(int(ProcRows::Column::memory), QHeaderView::Fixed);
    header->setSectionResizeMode(int(ProcRows::Column::runningFor), QHeaderView::Fixed);
    header->setSectionResizeMode(int(ProcRows::Column::safeToEnd), QHeaderView::Fixed);
    setOrder(order_);
    fitColumns();
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        const auto column = ProcRows::Column(section);
        // The header moves its indicator on any click; only the page's order counts.
        setOrder(order_);
        if (ProcRows::sortable(column))
            emit sortRequested(column);
    });
    // setModel() gives the view its selection model, so this connection has to come after it;
    // another setModel() would leave it on the old one.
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
    // Read before the rows change, because a model reset loses the position.
    const int scrolled = verticalScrollBar()->value();
    restoring_ = true;
    model_->setRows(std::move(rows));
    restoring_ = false;
    // select() sets and clears restoring_ itself, so the flag is down once show() returns.
    select(selected);
    // The reset forgets the scroll range until the next layout; lay out now so the position holds.
    updateGeometries();
    // The scroll bar limits the value to its new range: 400 becomes 240 if the shorter list
    // scrolls only that far.
    verticalScrollBar()->setValue(scrolled);
}

void ProcessTableView::select(const std::optional<QString>& id)
{
    restoring_ = true;
    // An id that is no longer among the rows gives -1 and clears the selection, just as no id
    // does. Only the selection changes here, not the current index that paintEvent() frames.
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
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitColumns();
}

int ProcessTableView::columnWidth(ProcRows::Column column, const Measures& measures)
{
    FitWidth::Column fit{0, ProcRows::title(column), {}, cellPadding, 0};
    ProcRow sample;
    switch (column) {
    case ProcRows::Column::name:
        return 0;
    case ProcRows::Column::memory:
        sample.mb = 99999;
        fit.design = memoryWidth;
        fit.cells = {ProcessTableModel::text(sample, column)};
        break;
    case ProcRows::Column::runningFor:
        fit.design = ageWidth;
        // The widest text may come in any unit, so a long age in minutes, in hours and in days is
        // measured.
        for (double seconds : {59 * 60.0, 47 * 3600.0, 999 * 86400.0}) {
            sample.age = seconds;
            fit.cells << ProcessTableModel::text(sample, column);
        }
        break;
    case ProcRows::Column::safeToEnd:
        fit.design = verdictWidth;
        // Marks have their own font, so they are measured apart from the cells. With 6 pixels of
        // padding on each side, a mark 70 wide counts as 82.
        for (const QString& word : ProcRows::words())
            fit.content = std::max(fit.content, VerdictMark::widthFor(word, measures.verdict) + 2 * cellPadding);
        break;
    }
    return FitWidth::column(fit, measures.header, measures.headerChrome, measures.cell);
}

int ProcessTableView::rowHeightFor(const QFont& cell)
{
    // A font line of 14 needs 22, so the row stays at 24; a line of 20 makes it 28.
    return std::max(rowHeight, QFontMetrics(cell).height() + 8);
}

void ProcessTableView::fitColumns()
{
    QHeaderView* header = horizontalHeader();
    constexpr std::array fixed{ProcRows::Column::memory, ProcRows::Column::runningFor, ProcRows::Column::safeToEnd};
    // The header's own measure of each title, less the title: its margins and sort arrow.
    QList<int> sections;
    for (ProcRows::Column column : fixed)
        sections << int(column);
    const int chrome = FitWidth::headerChrome(header, sections);
    const Measures measures{header->font(), font(), RVFont::rvVerdictWord(), chrome};
    for (ProcRows::Column column : fixed)
        header->resizeSection(int(column), columnWidth(column, measures));
    // The vertical header is hidden but still sets the row height, and its Fixed mode gives every
    // row this size.
    verticalHeader()->setDefaultSectionSize(rowHeightFor(font()));
}

void ProcessTableView::restyle()
{
    QPalette p = palette();
    const QColor fill = RVColor::rvSignalFill().resolve(p);
    const QColor on = RVColor::rvOnSignal().resolve(p);
    // setPalette() below sends another PaletteChange, which leads back here through changeEvent().
    // This return ends that round once the colours are in place.
    if (p.color(QPalette::Highlight) == fill && p.color(QPalette::HighlightedText) == on)
        return;
    // Inactive is set too, so the selection keeps its amber while another window is active.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        p.setColor(group, QPalette::Highlight, fill);
        p.setColor(group, QPalette::HighlightedText, on);
    }
    setPalette(p);
}

void ProcessTableView::paintEvent(QPaintEvent* event)
{
    // The cells are painted first, so the frame lies on top of them.
    QTableView::paintEvent(event);
    if (!hasFocus())
        return;
    const QModelIndex current = currentIndex();
    QRect frame = viewport()->rect();
    if (current.isValid()) {
        // A cell's rectangle covers one column; uniting the first and last gives the whole row.
        const QRect first = visualRect(model_->index(current.row(), 0));
        const QRect last = visualRect(model_->index(current.row(), model_->columnCount() - 1));
        frame = first.united(last);
    }
    QPainter painter(viewport());
    FocusFrame::paint(painter, frame, FocusFrame::color(palette()));
}

void ProcessTableView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    // The frame may surround a whole row or the whole list, so the full viewport is repainted, not
    // just the current cell.
    viewport()->update();
}

void ProcessTableView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    // Repainted in full here as well, or parts of the frame could stay behind.
    viewport()->update();
}
