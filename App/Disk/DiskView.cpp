// DiskView: the header, the content of each phase, and the table of found folders with its tick boxes.
#include "App/Disk/DiskView.h"

#include "App/Design/AmberButton.h"
#include "App/Design/ChartLegend.h"
#include "App/Design/ContentUnavailable.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/FitWidth.h"
#include "App/Design/Hero.h"
#include "App/Design/InfoButton.h"
#include "App/Disk/DiskRing.h"
#include "App/Info/InfoText.h"
#include "Core/Base/Fmt.h"
#include "Core/Monitor/Monitor.h"
#include "Platform/Base/Decimal.h"
#include "Platform/Process/MachineStats.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Derives everything on the disk page from a DiskModel and a Monitor. Static functions turn the
// phase, items and counts into header texts, a page choice, progress figures and column widths
// without touching a widget, and refresh() applies the results. Changed items rebuild the table
// before refresh() runs, changed ticks go through followChecks() first, and the other model
// changes and new snapshots need refresh() alone. A user's tick travels the other way, from the
// table's itemChanged to the model, so code that writes table items must block the table's
// signals. Column widths pass from measureColumns() through fixedWidths() to fitColumns(), which
// can run again by itself when only the room changes.
constexpr uint64_t GiB = uint64_t(1) << 30;

// Cuts its column's text as elideMode() says.
class Elided : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call fills the option from the index; the elide mode set after it replaces the
    // view-wide mode that came in with the option.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = DiskView::elideMode(index.column());
    }
};

// The values are the table's column indices, 0 to 4. The header labels and the array from
// columnWidths() follow the same order, so a column moved here must move there too.
enum Column { tickColumn, sizeColumn, whatColumn, whereColumn, whyColumn };

} // namespace

QString DiskView::freeValue(uint64_t free)
{
    // free() also returns 0 when there is no monitor, so that case shows the dash as well.
    if (free == 0)
        return QStringLiteral("—");
    // The result carries no unit. header() leaves Header's default "GB" beside it, which fits the
    // divisor: 250 * 2^30 bytes gives 250.
    return Decimal::fixed(double(free) / double(GiB), 0);
}

// Asks content() instead of the phase alone, so a finished scan that found nothing gets the
// free-space header and not a table header with a zero. It reads nothing but its arguments, so
// equal input gives an equal Header.
DiskView::Header DiskView::header(const DiskModel::Phase& phase, const QList<Reclaimable>& items, bool anyChecked,
                                  const std::optional<QString>& trashed, uint64_t free)
{
    using Kind = DiskModel::Phase::Kind;
    Header h;
    if (content(phase, items) == Content::table) {
        // Only what can be ticked can be freed: a folder that must stay is listed, not counted.
        uint64_t total = 0;
        for (const Reclaimable& item : items)
            if (item.blocked.isEmpty())
                total += item.bytes;
        // The number and its unit come as a pair, and both must be taken: the default "GB" would
        // be wrong for a total shown in a smaller unit.
        const auto amount = Fmt::amount(total);
        h.value = amount[0];
        h.unit = amount[1];
        h.live = true;
        h.label = QStringLiteral("you can free on disk");
        h.line = trashed.value_or(QStringLiteral("Tick what to move to the Trash. You can put it back."));
        h.scanTitle = QStringLiteral("Scan again");
        h.scanAmber = false;
        h.moveShown = true;
        h.moveEnabled = anyChecked;
        return h;
    }
    // From here unit, live, scanAmber, moveShown and moveEnabled keep Header's defaults: "GB", not
    // live, an amber scan button and no move button.
    h.value = freeValue(free);
    h.label = QStringLiteral("free on your disk");
    h.line = trashed.value_or(QStringLiteral("A scan finds caches and old build folders you can delete."));
    h.scanTitle = phase.kind == Kind::idle ? QStringLiteral("Scan") : QStringLiteral("Scan again");
    // The button stays visible but disabled during a scan, so it cannot start a second one on top
    // of the first.
    h.scanEnabled = phase.kind != Kind::scanning;
    return h;
}

DiskView::Content DiskView::content(const DiskModel::Phase& phase, const QList<Reclaimable>& items)
{
    // The items count only once the phase is done. A list still held from an earlier scan
    // therefore cannot bring the table up while a new scan runs or after it fails.
    switch (phase.kind) {
    case DiskModel::Phase::Kind::idle: return Content::idle;
    case DiskModel::Phase::Kind::scanning: return Content::scanning;
    case DiskModel::Phase::Kind::failed: return Content::failed;
    case DiskModel::Phase::Kind::done: break;
    }
    return items.isEmpty() ? Content::nothingFound : Content::table;
}

QString DiskView::caption(int done, int total)
{
    // Without this case the start of a scan would read "0 of 0 folders".
    if (total == 0)
        return QStringLiteral("Looking for folders…");
    return QString::number(done) + QStringLiteral(" of ") + QString::number(total) + QStringLiteral(" folders");
}

std::pair<int, int> DiskView::progress(int done, int total)
{
    // A QProgressBar with the range 0 to 0 shows a busy animation. Raising the maximum to 1 makes
    // progress(0, 0) return {0, 1}, a plain empty bar.
    return { done, std::max(total, 1) };
}

Qt::TextElideMode DiskView::elideMode(int column)
{
    return column == whereColumn ? Qt::ElideLeft : Qt::ElideRight;
}

DiskView::Fixed DiskView::fixedWidths(const Measures& m)
{
    // A default-constructed Fixed holds the design's widths, which serve as the lower bound of
    // each fit below.
    const Fixed design;
    const auto fit = [&](int least, const QString& title, const QStringList& cells, int content = 0) {
        return FitWidth::column({least, title, cells, m.cellPadding, content}, m.header, m.headerChrome, m.cell);
    };
    Fixed f;
    // The tick column has no title and no text, so its content is the box plus padding on both
    // sides: a box of 16 with padding 3 asks for 22, which is under the design's 24.
    f.tick = fit(design.tick, QString(), {}, m.indicator + 2 * m.cellPadding);
    // The sample text is measured along with the real cells, so a list of small sizes, or an empty
    // one, still leaves room for "999.9 GB".
    f.size = fit(design.size, QStringLiteral("Size"), m.size + QStringList{QStringLiteral("999.9 GB")});
    f.what = fit(design.what, QStringLiteral("What"), m.what);
    f.whyLeast = fit(design.whyLeast, QStringLiteral("Why"), {});
    // The ideal is never below the least. columnWidths() hands both to std::clamp, whose behaviour
    // is undefined when the lower bound exceeds the upper.
    f.whyIdeal = std::max(f.whyLeast, fit(design.whyIdeal, QStringLiteral("Why"), m.why));
    return f;
}

// With the default Fixed the first three columns take 264. At 700 available, 316 would be left for
// "Why", clamped to 260, and "Where" gets 176. At 600 "Why" shrinks to 216 and "Where" holds its
// minimum of 120. At 500 "Why" stops at 200 and "Where" drops to 36.
std::array<int, 5> DiskView::columnWidths(int available, const Fixed& fixed)
{
    const int taken = fixed.tick + fixed.size + fixed.what;
    const int why = std::clamp(available - taken - whereMinimum, fixed.whyLeast, fixed.whyIdeal);
    // When even the least widths do not fit, the difference is negative: 400 - 264 - 200 is -64,
    // and "Where" becomes 0.
    const int where = std::max(0, available - taken - why);
    return { fixed.tick, fixed.size, fixed.what, where, why };
}

uint64_t DiskView::capacity()
{
    static const uint64_t bytes = MachineStats().diskCapacityBytes();
    return bytes;
}

// Builds all the widgets first, then connects the model and the monitor, then fills the table and
// refreshes once. ringPage() already reads capacity_, monitor_ and sections_, so these are set in
// the initialiser list.
DiskView::DiskView(DiskModel* disk, Monitor* monitor, Nav* nav, SectionsFor sections, std::optional<uint64_t> capacity,
                   QWidget* parent)
    : QWidget(parent)
    , disk_(disk)
    , monitor_(monitor)
    , sections_(std::move(sections))
    , capacity_(capacity.value_or(DiskView::capacity()))
{
    setObjectName(QStringLiteral("page.disk"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* trailing = new QWidget;
    auto* buttons = new QHBoxLayout(trailing);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    // The two scan buttons differ in style, not in action. refresh() gives both the same title and
    // enabled state and shows one of them, as Header::scanAmber says.
    plainScan_ = new QPushButton(QStringLiteral("Scan again"), trailing);
    plainScan_->setObjectName(QStringLiteral("disk.scanAgain"));
    amberScan_ = new AmberButton(QStringLiteral("Scan"), false, trailing);
    amberScan_->setObjectName(QStringLiteral("disk.scan"));
    move_ = new AmberButton(QStringLiteral("Move to Trash…"), false, trailing);
    move_->setObjectName(QStringLiteral("disk.moveToTrash"));
    buttons->addWidget(plainScan_, 0, Qt::AlignVCenter);
    buttons->addWidget(amberScan_, 0, Qt::AlignVCenter);
    buttons->addWidget(move_, 0, Qt::AlignVCenter);
    buttons->addWidget(new InfoButton(Info::page(Destination::disk), nav, trailing), 0, Qt::AlignVCenter);
    // The click handlers hold this pointer by value and do not read disk_ through the page. It
    // turns null when the model is destroyed, and a click then does nothing.
    const QPointer<DiskModel> model(disk_);
    const auto scan = [model] {
        if (model)
            model->scan();
    };
    connect(plainScan_, &QPushButton::clicked, this, scan);
    connect(amberScan_, &QPushButton::clicked, this, scan);
    // The question is modal; the page may be gone when it returns, the model is not.
    connect(move_, &QPushButton::clicked, this, [model] {
        if (model)
            model->trashChecked();
    });

    // Placeholder content; the refresh() at the end of the constructor replaces it.
    hero_ = new Hero({ QString(), QStringLiteral("GB"), false, 40, QString(), std::nullopt }, trailing, this);
    hero_->setContentsMargins(13, 0, 13, 8);
    column->addWidget(hero_);

    stack_ = new QStackedLayout;
    idle_ = ringPage(false);
    scanning_ = ringPage(true);
    // Starts as an empty page with a layout. refresh() puts the message in when a scan fails,
    // because its text comes with the failure.
    failedPage_ = new QWidget;
    auto* failedColumn = new QVBoxLayout(failedPage_);
    failedColumn->setContentsMargins(0, 0, 0, 0);
    nothing_ = new ContentUnavailable(QStringLiteral("Nothing to clean up"), QStringLiteral("checkmark.circle"),
        QStringLiteral("No big caches and no old build folders to clear."));
    nothing_->setObjectName(QStringLiteral("disk.nothing"));

    table_ = new QTableWidget(0, 5);
    table_->setObjectName(QStringLiteral("disk.table"));
    table_->setHorizontalHeaderLabels({ QString(), QStringLiteral("Size"), QStringLiteral("What"), QStringLiteral("Where"),
        QStringLiteral("Why") });
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setFocusPolicy(Qt::TabFocus);
    // Tab leaves the table for the next control; the arrow keys move in it.
    table_->setTabKeyNavigation(false);
    // Rows stay in the model's order. With sorting on, a row could also move while fillTable() is
    // still setting its cells.
    table_->setSortingEnabled(false);
    table_->setWordWrap(false);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Lower than the tick column's least width of 24, so the header's own minimum cannot widen
    // that column.
    table_->horizontalHeader()->setMinimumSectionSize(20);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setItemDelegateForColumn(whereColumn, new Elided(table_));
    table_->setFrameShape(QFrame::NoFrame);
    // Must follow the call that makes all sections Fixed, since that call would overwrite this
    // mode too.
    table_->horizontalHeader()->setSectionResizeMode(whereColumn, QHeaderView::Stretch);
    table_->installEventFilter(this);
    // itemChanged reports a change in any cell, hence the column test. fillTable() and
    // followChecks() block the signal while they write, so what arrives here is a tick made in the
    // table. The row's key comes from the item itself.
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() != tickColumn || !disk_)
            return;
        disk_->setChecked(item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    });
    // The wrapper gives the table its margins and becomes its parent; refresh() finds this page
    // again through table_->parentWidget().
    auto* tablePage = new QWidget;
    auto* tableColumn = new QVBoxLayout(tablePage);
    tableColumn->setContentsMargins(24, 8, 24, 24);
    tableColumn->addWidget(table_);

    stack_->addWidget(idle_);
    stack_->addWidget(scanning_);
    stack_->addWidget(failedPage_);
    stack_->addWidget(nothing_);
    stack_->addWidget(tablePage);
    column->addLayout(stack_, 1);

    if (disk_) {
        connect(disk_, &DiskModel::phaseChanged, this, &DiskView::refresh);
        connect(disk_, &DiskModel::trashedChanged, this, &DiskView::refresh);
        connect(disk_, &DiskModel::itemsChanged, this, [this] {
            fillTable();
            refresh();
        });
        // A changed tick updates the boxes in place. Refilling the table here would replace every
        // item in it for one changed box.
        connect(disk_, &DiskModel::checkedChanged, this, [this] {
            followChecks();
            refresh();
        });
    }
    if (monitor_) {
        connect(monitor_, &Monitor::snapshotChanged, this, &DiskView::refresh);
        connect(monitor_, &Monitor::thresholdsChanged, this, &DiskView::followThresholds);
    }
    // The signals carry later changes only, and the model may already hold a result when the page
    // is made.
    fillTable();
    refresh();
}

// Both variants add their ring to rings_, so refresh() keeps the two current. The scanning variant
// must be built before the first refresh() that finds a scan running, because progress_ and
// caption_ are created nowhere else.
QWidget* DiskView::ringPage(bool scanning)
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto* ring = new DiskRing(free(), capacity_, page);
    rings_.append(ring);
    column->addWidget(ring, 1, Qt::AlignHCenter);
    if (scanning) {
        progress_ = new QProgressBar(page);
        progress_->setTextVisible(false);
        progress_->setMaximumWidth(360);
        progress_->setMinimumWidth(240);
        column->addWidget(progress_, 0, Qt::AlignHCenter);
        caption_ = new QLabel(page);
        caption_->setFont(RVFont::rvCallout());
        caption_->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(caption_, 0, Qt::AlignHCenter);
        column->addStretch(0);
        return page;
    }
    // The marks take their opacities from DiskRing's constants, so the legend keeps matching the
    // ring when those change.
    column->addWidget(new ChartLegend({
        { LegendMark::fill(LegendMark::primaryAt(DiskRing::usedOpacity)), QStringLiteral("Used") },
        { LegendMark::fill(LegendMark::primaryAt(DiskRing::freeOpacity)), QStringLiteral("Free") },
    }, page), 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    row->setContentsMargins(0, 20, 0, 0);
    for (const auto& [heading, body] : sectionsNow()) {
        auto* section = new QVBoxLayout;
        section->setSpacing(4);
        auto* head = new QLabel(heading, page);
        head->setFont(RVFont::rvLabel());
        auto* text = new QLabel(body, page);
        text->setTextFormat(Qt::PlainText);
        text->setFont(RVFont::rvCallout());
        text->setForegroundRole(QPalette::PlaceholderText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        section->addWidget(head);
        section->addWidget(text);
        // Kept in section order; followThresholds() pairs these labels with new texts by index.
        sectionBodies_.append(text);
        section->addStretch(1);
        row->addLayout(section, 1);
    }
    column->addLayout(row);
    column->addStretch(0);
    return page;
}

DiskView::Sections DiskView::explanations(const Thresholds& thresholds)
{
    Sections sections;
    // An empty Snapshot and 0 go in each time, so of the arguments only the thresholds differ
    // between calls.
    for (const InfoSection& s : InfoText::sections(Destination::disk, Snapshot(), 0, thresholds))
        sections.append({ s.heading, s.body });
    return sections;
}

DiskView::Sections DiskView::sectionsNow() const
{
    // Calling an empty std::function throws, so a page made without a source simply has no
    // explanations.
    if (!sections_)
        return {};
    return sections_(monitor_ ? monitor_->thresholds() : Thresholds());
}

void DiskView::followThresholds()
{
    const Sections now = sectionsNow();
    // Only the bodies are replaced; headings and the number of columns stay as built. The double
    // bound covers a new list that is shorter or longer than the first.
    for (qsizetype i = 0; i < sectionBodies_.size() && i < now.size(); ++i)
        sectionBodies_[i]->setText(now[i].second);
}

uint64_t DiskView::free() const
{
    return monitor_ ? monitor_->snapshot().stats.diskFreeBytes : 0;
}

QPushButton* DiskView::scanButton() const
{
    // Answers from the last Header that refresh() applied, so it is the button on show.
    return shown_.scanAmber ? static_cast<QPushButton*>(amberScan_) : plainScan_;
}

// Reads the whole state afresh and keeps no record of what changed, so any signal may call it, in
// any order. Without a model it shows a default Phase and no items.
void DiskView::refresh()
{
    const DiskModel::Phase phase = disk_ ? disk_->phase() : DiskModel::Phase();
    const QList<Reclaimable> items = disk_ ? disk_->items() : QList<Reclaimable>();
    const uint64_t freeBytes = free();
    shown_ = header(phase, items, disk_ && !disk_->checked().isEmpty(), disk_ ? disk_->trashed() : std::nullopt, freeBytes);
    hero_->setContent({ shown_.value, shown_.unit, shown_.live, 40, shown_.label, shown_.line });
    amberScan_->setVisible(shown_.scanAmber);
    plainScan_->setVisible(!shown_.scanAmber);
    amberScan_->setText(shown_.scanTitle);
    plainScan_->setText(shown_.scanTitle);
    amberScan_->setEnabled(shown_.scanEnabled);
    plainScan_->setEnabled(shown_.scanEnabled);
    move_->setVisible(shown_.moveShown);
    move_->setEnabled(shown_.moveEnabled);

    // as_const stops the loop from detaching the shared list and copying it.
    for (DiskRing* ring : std::as_const(rings_))
        ring->set(freeBytes, capacity_);
    content_ = content(phase, items);
    switch (content_) {
    case Content::idle:
        stack_->setCurrentWidget(idle_);
        break;
    case Content::scanning: {
        const auto [value, maximum] = progress(phase.done, phase.total);
        // The range comes before the value because QProgressBar ignores a value outside its range:
        // with the maximum still at 1, setting 3 of 12 would be lost.
        progress_->setRange(0, maximum);
        progress_->setValue(value);
        caption_->setText(caption(phase.done, phase.total));
        stack_->setCurrentWidget(scanning_);
        break;
    }
    case Content::failed:
        // refresh() also runs at every snapshot, so the message is rebuilt only for a new
        // sentence. Otherwise its button would be replaced again and again, perhaps in the middle
        // of a press. Deleting the old widget also takes it out of the page's layout.
        if (!unavailable_ || failure_ != phase.sentence) {
            delete unavailable_;
            failure_ = phase.sentence;
            unavailable_ = new ContentUnavailable(QStringLiteral("The scan stopped"),
                QStringLiteral("exclamationmark.triangle"), failure_, QStringLiteral("Scan again"), failedPage_);
            unavailable_->setObjectName(QStringLiteral("disk.failed"));
            const QPointer<DiskModel> model(disk_);
            connect(unavailable_, &ContentUnavailable::triggered, this, [model] {
                if (model)
                    model->scan();
            });
            failedPage_->layout()->addWidget(unavailable_);
        }
        stack_->setCurrentWidget(failedPage_);
        break;
    case Content::nothingFound:
        stack_->setCurrentWidget(nothing_);
        break;
    case Content::table:
        stack_->setCurrentWidget(table_->parentWidget());
        break;
    }
}

void DiskView::fillTable()
{
    const QList<Reclaimable> items = disk_ ? disk_->items() : QList<Reclaimable>();
    const QSet<QString> checked = disk_ ? disk_->checked() : QSet<QString>();
    // Setting flags, data or a check state on an item in the table emits itemChanged, which would
    // send the fill back to the model as user ticks.
    const QSignalBlocker quiet(table_);
    // Removes the items but keeps the header labels, which clear() would drop as well.
    table_->clearContents();
    table_->setRowCount(int(items.size()));
    const QBrush secondary = palette().brush(QPalette::PlaceholderText);
    for (int row = 0; row < items.size(); ++row) {
        const Reclaimable& r = items[row];
        auto* box = new QTableWidgetItem;
        // A folder that must stay (a mounted file system in it) cannot be ticked; its row says why.
        box->setFlags(r.blocked.isEmpty() ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::ItemIsUserCheckable);
        box->setCheckState(checked.contains(r.key()) ? Qt::Checked : Qt::Unchecked);
        // The key ties the row to its folder. The itemChanged handler and followChecks() both look
        // it up here, so neither depends on the row number.
        box->setData(Qt::UserRole, r.key());
        box->setData(Qt::AccessibleTextRole, r.kind);
        table_->setItem(row, tickColumn, box);

        const auto size = Fmt::amount(r.bytes);
        auto* amount = new QTableWidgetItem(size[0] + QLatin1Char(' ') + size[1]);
        amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        amount->setFlags(Qt::ItemIsEnabled);
        table_->setItem(row, sizeColumn, amount);

        auto* kind = new QTableWidgetItem(r.kind);
        kind->setFlags(Qt::ItemIsEnabled);
        table_->setItem(row, whatColumn, kind);

        // A newline in a name is shown as its picture: the cell stays on one line.
        const QString where = Fmt::visible(r.id);
        auto* path = new QTableWidgetItem(where);
        path->setFlags(Qt::ItemIsEnabled);
        path->setToolTip(where);
        path->setForeground(secondary);
        table_->setItem(row, whereColumn, path);

        // The reason a folder must stay takes the place of its ordinary note.
        const QString why = Fmt::visible(r.blocked.isEmpty() ? r.note : r.blocked);
        auto* note = new QTableWidgetItem(why);
        note->setFlags(Qt::ItemIsEnabled);
        note->setToolTip(why);
        note->setForeground(secondary);
        table_->setItem(row, whyColumn, note);
    }
    // Comes after the loop, because the widths are measured from the texts now in the cells.
    measureColumns();
}

void DiskView::followChecks()
{
    if (!disk_)
        return;
    // Without the block each setCheckState() would call setChecked() on the model, in answer to
    // the model's own signal.
    const QSignalBlocker quiet(table_);
    for (int row = 0; row < table_->rowCount(); ++row) {
        QTableWidgetItem* box = table_->item(row, tickColumn);
        if (!box)
            continue;
        const Qt::CheckState state = disk_->checked().contains(box->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked;
        if (box->checkState() != state)
            box->setCheckState(state);
    }
    table_->viewport()->update();
}

void DiskView::measureColumns()
{
    Measures m;
    QHeaderView* header = table_->horizontalHeader();
    m.header = header->font();
    m.headerChrome = FitWidth::headerChrome(header, { sizeColumn, whatColumn, whyColumn });
    m.cell = table_->font();
    // The item view's room beside a cell's text, as the common style draws it.
    m.cellPadding = table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1;
    m.indicator = table_->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, table_);
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (const QTableWidgetItem* amount = table_->item(row, sizeColumn))
            m.size << amount->text();
        if (const QTableWidgetItem* kind = table_->item(row, whatColumn))
            m.what << kind->text();
        if (const QTableWidgetItem* note = table_->item(row, whyColumn))
            m.why << note->text();
    }
    // Kept in a member so that fitColumns() can lay the columns out again without measuring each
    // text.
    fixed_ = fixedWidths(m);
    fitColumns();
}

void DiskView::fitColumns()
{
    const std::array<int, 5> widths = columnWidths(table_->viewport()->width(), fixed_);
    // "Where" stretches into what the others leave.
    for (int c = 0; c < 5; ++c)
        if (c != whereColumn)
            table_->setColumnWidth(c, widths[size_t(c)]);
}

// A resize or show changes only the room, so the stored widths are enough. A new font or style
// changes the measurements themselves, and measureColumns() ends in fitColumns() anyway. The base
// class's answer is returned so that the table still gets the event.
bool DiskView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fitColumns();
    if (watched == table_ && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        measureColumns();
    return QWidget::eventFilter(watched, event);
}
