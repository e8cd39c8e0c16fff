// The processes page: hero with scope picker and remedy bar, search field, and the table or its stand-ins.
#include "App/Processes/ProcessesView.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/InfoButton.h"
#include "App/Design/ModePicker.h"
#include "App/Design/Symbols.h"
#include "App/Navigation/Nav.h"
#include "App/Panel/Actions.h"
#include "App/Processes/ProcessTableView.h"
#include "Core/Monitor/Monitor.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Desktop/DesktopApps.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

// Runs the processes page, from the monitor's snapshots to the drawn rows and the action on the
// selected one. Each snapshot is judged on a pool thread by rebuildAside(), which posts the result
// back; rebuild() makes rows from the latest result and draw() shows them. A change of scope,
// query or order reuses that result. The selection is held as an id, and acting_ holds the ids
// whose End or Quit has not answered yet, so both survive a change of rows. Widgets and these
// fields are touched on the window's thread only.
constexpr int searchWidth = 220;

// The platform's standard stand-in for missing content: a large symbol, a title and a description.
QWidget* unavailableView(const QString& symbol, QLabel** title, QLabel** text, QWidget* parent)
{
    // Both labels go back through the pointers without words, for the caller to fill in; the page
    // owns them.
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(8);
    column->addStretch(1);
    auto* image = new QLabel(page);
    image->setAlignment(Qt::AlignCenter);
    image->setPixmap(Symbols::pixmap(symbol, 40, RVColor::secondary(page->palette()), page->devicePixelRatioF()));
    column->addWidget(image);
    *title = new QLabel(page);
    (*title)->setAlignment(Qt::AlignCenter);
    QFont big = RVFont::rvHeadline();
    big.setBold(true);
    (*title)->setFont(big);
    column->addWidget(*title);
    *text = new QLabel(page);
    (*text)->setAlignment(Qt::AlignCenter);
    (*text)->setWordWrap(true);
    (*text)->setFont(RVFont::rvCallout());
    QPalette muted = (*text)->palette();
    // Text as well: under a Base ground a label draws with the Text role.
    const QColor dim = RVColor::secondary(muted);
    muted.setColor(QPalette::WindowText, dim);
    muted.setColor(QPalette::Text, dim);
    (*text)->setPalette(muted);
    column->addWidget(*text);
    column->addStretch(1);
    return page;
}

} // namespace

ProcessesView::ProcessesView(Monitor* monitor, Nav* nav, Asker* asker, Services services, QWidget* parent)
    : QWidget(parent)
    , monitor_(monitor)
    , nav_(nav)
    , asker_(asker)
    , services_(std::move(services))
{
    // The result line can be stored outside the page. It is taken over here and keepResult()
    // writes through the same pointer, so a page built later with it starts with the last line
    // stored there.
    if (services_.result)
        result_ = *services_.result;
    setObjectName(QStringLiteral("page.processes"));
    setAccessibleName(QStringLiteral("Processes"));

    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QList<ModePicker::Option> options;
    for (Scope s : ProcRows::scopes())
        options.append({ QVariant(int(s)), ProcRows::rawValue(s) });
    picker_ = new ModePicker(options, QVariant(int(scope_)), trailing);
    picker_->setAccessibleName(QStringLiteral("Scope"));
    row->addWidget(picker_, 0, Qt::AlignVCenter);
    bar_ = new RemedyBarView(trailing);
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    row->addWidget(new InfoButton(Info::page(Destination::processes), nav, trailing), 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    hero_ = new Hero(heroContent(Snapshot(), std::nullopt), trailing, this);
    column->addWidget(hero_);

    searchRow_ = new QWidget(this);
    auto* searchLine = new QHBoxLayout(searchRow_);
    searchLine->setContentsMargins(24, 0, 24, 8);
    searchLine->addStretch(1);
    search_ = new QLineEdit(searchRow_);
    search_->setObjectName(QStringLiteral("processes.search"));
    search_->setPlaceholderText(QStringLiteral("Find a program"));
    search_->setAccessibleName(QStringLiteral("Find a program"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(searchWidth);
    search_->addAction(QIcon(Symbols::pixmap(QStringLiteral("magnifyingglass"), 16, RVColor::secondary(palette()),
                                             devicePixelRatioF())),
                       QLineEdit::LeadingPosition);
    searchLine->addWidget(search_);
    column->addWidget(searchRow_);

    find_ = new QAction(QStringLiteral("Find a program"), this);
    find_->setShortcut(QKeySequence::Find);
    // Anywhere in the window, as the toolbar's search field is.
    find_->setShortcutContext(Qt::WindowShortcut);
    addAction(find_);
    connect(find_, &QAction::triggered, this, &ProcessesView::startSearching);

    stack_ = new QStackedWidget(this);
    readingPage_ = new QWidget(stack_);
    {
        auto* reading = new QVBoxLayout(readingPage_);
        reading->addStretch(1);
        auto* spinner = new QProgressBar(readingPage_);
        // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(120);
        reading->addWidget(spinner, 0, Qt::AlignHCenter);
        auto* label = new QLabel(QStringLiteral("Reading your ") + PlatformWords::computer() + QStringLiteral("\u2026"),
                                 readingPage_);
        label->setAlignment(Qt::AlignCenter);
        reading->addWidget(label);
        reading->addStretch(1);
    }
    emptyPage_ = unavailableView(QStringLiteral("checkmark.circle"), &emptyTitle_, &emptyText_, stack_);
    QLabel* noResultsText = nullptr;
    noResultsPage_ = unavailableView(QStringLiteral("magnifyingglass"), &noResultsTitle_, &noResultsText, stack_);
    noResultsText->setText(QStringLiteral("Check the spelling or try a new search."));
    table_ = new ProcessTableView(stack_);
    stack_->addWidget(readingPage_);
    stack_->addWidget(emptyPage_);
    stack_->addWidget(noResultsPage_);
    stack_->addWidget(table_);
    column->addWidget(stack_, 1);

    connect(picker_, &ModePicker::picked, this, [this](const QVariant& v) { setScope(Scope(v.toInt())); });
    connect(search_, &QLineEdit::textChanged, this, &ProcessesView::setQuery);
    connect(table_, &ProcessTableView::userSelected, this, [this](const std::optional<QString>& id) {
        selection_ = id;
        // A pick alters the bar and the hero only, so the rows are not built again.
        redrawChoice();
    });
    connect(table_, &ProcessTableView::sortRequested, this, &ProcessesView::sortBy);
    connect(bar_, &RemedyBarView::triggered, this, &ProcessesView::runRemedy);
    // Each new snapshot goes to the pool first; the rows on show stay until its build is back.
    if (monitor_)
        connect(monitor_, &Monitor::snapshotChanged, this, &ProcessesView::rebuildAside);
    // Last, because drawing touches the stack, the table, the search row and the bar, which must
    // all exist. With a monitor that has already sampled, this also starts the first judging.
    rebuild();
}

QString ProcessesView::hint()
{
    return QStringLiteral("Pick one to end or quit it. Most you should leave alone.");
}

Hero::Content ProcessesView::heroContent(const Snapshot& snap, const std::optional<QString>& result)
{
    Hero::Content c;
    // Counts the snapshot's processes, whatever the scope or query lists.
    c.value = snap.sampled ? QString::number(snap.processes.size()) : QStringLiteral("\u2014");
    c.live = false;
    c.size = 40;
    c.label = QStringLiteral("programs running");
    // A result takes the place of the hint. Before the first sample, with no result, there is no
    // line at all.
    if (result)
        c.line = result;
    else if (snap.sampled)
        c.line = hint();
    return c;
}

ProcessesView::Content ProcessesView::contentFor(bool sampled, bool noRows, const QString& query)
{
    // Tested first: before a sample there are no rows either, and the page would otherwise claim
    // that nothing is running.
    if (!sampled)
        return Content::reading;
    // No rows with an empty query means that the scope itself is empty; with a query such as "foo"
    // it means only that nothing matched.
    if (noRows)
        return query.isEmpty() ? Content::empty : Content::noResults;
    return Content::table;
}

std::pair<QString, QString> ProcessesView::emptyState(Scope scope)
{
    if (scope == Scope::leftovers)
        return { QStringLiteral("Nothing left running"), QStringLiteral("Every program still has its window. All good.") };
    return { QStringLiteral("No programs"), QString() };
}

QString ProcessesView::noResultsTitle(const QString& query)
{
    return QStringLiteral("No Results for \u201C") + query + QStringLiteral("\u201D");
}

void ProcessesView::setScope(Scope scope)
{
    // Set even if the scope stays the same, so the picker agrees with the page when the call does
    // not come from the picker.
    picker_->setSelection(QVariant(int(scope)));
    if (scope == scope_)
        return;
    scope_ = scope;
    rebuild();
}

void ProcessesView::setQuery(const QString& query)
{
    if (search_->text() != query)
        search_->setText(query);   // comes back here through textChanged
    // When the text was set just above, the nested call has already stored the query and rebuilt.
    // setQuery("py") on an empty field therefore rebuilds once, and the outer call ends here.
    if (query == query_)
        return;
    query_ = query;
    rebuild();
}

void ProcessesView::setSelection(const std::optional<QString>& id)
{
    selection_ = id;
    // The table does not report this selection back, so the field and the bar are updated here. An
    // id without a row is kept, and draw() selects it once its row is listed.
    table_->select(id);
    redrawChoice();
}

void ProcessesView::sortBy(ProcRows::Column column)
{
    const ProcRows::Order next = ProcRows::clicked(order_, column);
    // Done before the comparison so that the indicator always matches the order. From the starting
    // order, memory descending, a click on Memory gives ascending.
    table_->setOrder(next);
    if (next == order_)
        return;
    order_ = next;
    rebuild();
}

bool ProcessesView::searching() const
{
    return search_->isVisible() && search_->hasFocus();
}

void ProcessesView::startSearching()
{
    // Also false while the page itself is hidden, so focus does not go to a field out of sight.
    if (!searchRow_->isVisible())
        return;
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
}

std::optional<ProcRow> ProcessesView::selectedRow() const
{
    if (!selection_)
        return std::nullopt;
    // Looks in the rows last drawn. A selection that the scope or query leaves out gives no row,
    // though its id is still held in selection_.
    const qsizetype at = ProcRows::indexOf(sorted_, *selection_);
    return at < 0 ? std::nullopt : std::optional<ProcRow>(sorted_.at(at));
}

QColor ProcessesView::ink(const ProcRow& row) const
{
    return selection_ && row.id == *selection_ ? RVColor::rvOnSignal().resolve(palette()) : RVColor::primary(palette());
}

void ProcessesView::runRemedy(RemedyButton::Kind kind)
{
    if (!monitor_)
        return;
    const Snapshot snap = monitor_->snapshot();
    const std::optional<ProcRow> row = selectedRow();
    // Worked out again from the present row and snapshot, since the bar was drawn earlier and the
    // row may have gone or its button may have been disabled.
    const QList<RemedyButton> buttons = RemedyBar::buttons(row, snap);
    const auto button = std::find_if(buttons.cbegin(), buttons.cend(), [kind](const RemedyButton& b) { return b.kind == kind; });
    // The last test stops a second End or Quit on a row whose first has not answered.
    if (button == buttons.cend() || !button->enabled || !row || acting_.contains(row->id))
        return;
    // Every path of an End or a Quit answers once, asked or not, ended or not.
    auto answered = [self = QPointer<ProcessesView>(this), id = row->id](const Actions::Line& line) {
        // The page may be destroyed before the answer arrives; the QPointer is null then. The id
        // is captured by value because the selection may have moved to another row by that time.
        if (!self)
            return;
        self->acting_.remove(id);
        self->keepResult(line);
        self->redrawChoice();
    };
    switch (kind) {
    case RemedyButton::Kind::quit:
        if (!asker_ || !row->app)
            return;
        // Entered before the call: if the answer came before Actions::quit returned, its remove
        // would have to find the id, or the row would stay blocked.
        acting_.insert(row->id);
        redrawChoice();
        // The footprint is passed in bytes: 250 MiB becomes 262144000.
        Actions::quit(*row->app, uint64_t(std::max<int64_t>(row->mb, 0)) << 20, *monitor_, *asker_, this, answered);
        return;
    case RemedyButton::Kind::end: {
        if (!asker_ || !row->pid)
            return;
        // Entered before the call for the same reason as with Quit.
        acting_.insert(row->id);
        redrawChoice();
        Actions::end(*row->pid, RemedyBar::endLabel(*row), *monitor_, *asker_, this, answered);
        return;
    }
    case RemedyButton::Kind::keep:
        // Without a command to keep, nothing changes.
        if (const std::optional<QString> command = RemedyBar::keepCommand(*row, snap)) {
            monitor_->keepRunning(*command);
            result_ = RemedyBar::keptLine();
            // The row's verdict and button change now, not at the next sample.
            rebuild();
        }
        return;
    }
}

void ProcessesView::setResult(const std::optional<QString>& result)
{
    // A result alters neither rows nor buttons, so only the hero is drawn again.
    keepResult(result);
    redrawHero();
}

void ProcessesView::keepResult(const std::optional<QString>& result)
{
    // Does not draw: the caller does, with redrawHero() in setResult() and with redrawChoice()
    // once an action has answered.
    result_ = result;
    if (services_.result)
        *services_.result = result;
}

QDateTime ProcessesView::now() const
{
    // services_.now can replace the clock; otherwise it is the current time in UTC.
    return services_.now ? services_.now() : QDateTime::currentDateTimeUtc();
}

// A snapshot with the verdicts and application names worked out from that same snapshot. The pool
// thread fills it, and from then on it is shared as const, so the window's thread can read it
// without a lock.
struct ProcessesView::Built {
    Snapshot snap;
    ProcRows::Judged judged;
    QSet<QString> running;
};

void ProcessesView::rebuild()
{
    // No build has come back yet.
    if (!built_) {
        static const Snapshot none;
        const Snapshot& snap = monitor_ ? monitor_->snapshot() : none;
        // A sampled snapshot's rows wait for its judging, under way or begun now; the hero and
        // the result line are drawn meanwhile.
        if (snap.sampled) {
            // Changing the scope or typing during the first judging comes through here again; the
            // count keeps each such call from starting one more build.
            if (building_ == 0)
                rebuildAside();
            redrawChoice();
            return;
        }
        draw({}, false);
        return;
    }
    static const QSet<QString> noApps, nothingKept;
    const QSet<QString>& apps = scope_ == Scope::apps ? built_->running : noApps;
    // The verdicts are the stored ones, but the keep list is the monitor's present one, so a
    // process kept since the judging shows it at once.
    draw(ProcRows::sorted(ProcRows::rows(built_->snap, scope_, query_, now(), apps,
                                         monitor_ ? monitor_->keep() : nothingKept, &built_->judged),
                          order_),
         built_->snap.sampled);
}

void ProcessesView::rebuildAside()
{
    // Without a monitor no Built is ever made, so rebuild() shows the reading page.
    if (!monitor_)
        return rebuild();
    // The generation orders the builds by their start, and building_ counts those still out.
    // Several can be out at once, as each snapshot starts its own. Both change on the window's
    // thread only and need no lock.
    const quint64 generation = ++generation_;
    ++building_;
    // Everything the build reads, as values: the page may change or go meanwhile.
    auto build = [snap = monitor_->snapshot(), keep = monitor_->keep(), running = services_.running,
                  page = QPointer<ProcessesView>(this), generation, scope = scope_] {
        // Every process's row shows its command line, whose text is made the first time it is
        // asked for: here, not on the window's thread, where a wave of thousands of new processes
        // with kilobytes each would hold it up.
        if (scope == ProcRows::Scope::all)
            for (const Proc& p : snap.processes)
                static_cast<void>(p.command.text());
        auto built = std::make_shared<Built>();
        built->snap = snap;
        built->judged = ProcRows::judge(snap, keep);
        // Runs on the pool thread, so a function given as services_.running must not touch
        // widgets.
        built->running = running ? running(snap) : ProcRows::runningApplications(snap, DesktopApps::installed());
        // Back on the window's thread through the application, which outlives every page.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [page, generation, built = std::shared_ptr<const Built>(std::move(built))] {
                // Tested on the window's thread, where the page is also destroyed, so it cannot
                // vanish between this test and its use.
                if (!page)
                    return;
                // Counted down before the check below, so a dropped build is not left in the count
                // that rebuild() reads.
                --page->building_;
                // An older build that comes back after a newer one was drawn is dropped.
                if (generation <= page->drawnGeneration_)
                    return;
                page->drawnGeneration_ = generation;
                page->built_ = built;
                page->rebuild();
            },
            Qt::QueuedConnection);
    };
    QThreadPool::globalInstance()->start(std::move(build));
}

void ProcessesView::draw(QList<ProcRow> sorted, bool sampled)
{
    // Stored first, because contentFor() below and selectedRow(), through redrawChoice(), depend
    // on the new rows.
    sorted_ = std::move(sorted);
    content_ = contentFor(sampled, sorted_.isEmpty(), query_);
    switch (content_) {
    case Content::reading:
        stack_->setCurrentWidget(readingPage_);
        break;
    case Content::empty: {
        const auto [title, text] = emptyState(scope_);
        emptyTitle_->setText(title);
        emptyText_->setText(text);
        // A hidden label takes no room in the layout, so a title without a description leaves no
        // gap below it.
        emptyText_->setVisible(!text.isEmpty());
        stack_->setCurrentWidget(emptyPage_);
        break;
    }
    case Content::noResults:
        noResultsTitle_->setText(noResultsTitle(query_));
        stack_->setCurrentWidget(noResultsPage_);
        break;
    case Content::table:
        stack_->setCurrentWidget(table_);
        break;
    }
    // Drawn whatever stands in its place, so the table keeps its scroll position for its return.
    table_->show(sorted_, selection_);
    // The search field stays while a query finds nothing, so it can be changed.
    const bool searchable = content_ == Content::table || content_ == Content::noResults;
    searchRow_->setVisible(searchable);
    // The shortcut follows the field, so it is off while the field is hidden.
    find_->setEnabled(searchable);
    // Comes after the rows are replaced, so the buttons suit the selected row as it is now, or its
    // absence.
    redrawChoice();
    emit rowsShown();
}

void ProcessesView::redrawChoice()
{
    static const Snapshot none;
    QList<RemedyButton> buttons = RemedyBar::buttons(selectedRow(), monitor_ ? monitor_->snapshot() : none);
    // Applied on every redraw, so a new sample arriving before the answer does not enable End or
    // Quit again.
    if (selection_ && acting_.contains(*selection_))
        for (RemedyButton& b : buttons)
            if (b.kind != RemedyButton::Kind::keep)
                b.enabled = false;
    bar_->show(buttons);
    redrawHero();
}

void ProcessesView::redrawHero()
{
    static const Snapshot none;
    const Hero::Content next = heroContent(monitor_ ? monitor_->snapshot() : none, result_);
    const Hero::Content& was = hero_->content();
    // These are the parts compared before the hero is touched, so a sample that changes none of
    // them leaves it alone. heroContent() gives live and size fixed values, which need no
    // comparison.
    if (was.value != next.value || was.line != next.line || was.label != next.label)
        hero_->setContent(next);
}
