// DiagnosisView: the page's states, its rows, its keys and the actions it starts.
#include "App/Diagnosis/DiagnosisView.h"

#include "App/Design/ContentUnavailable.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/FocusFrame.h"
#include "App/Design/FreeButton.h"
#include "App/Design/Hero.h"
#include "App/Design/InfoButton.h"
#include "App/Design/ModePicker.h"
#include "App/Design/RowGroup.h"
#include "App/Design/Words.h"
#include "App/Diagnosis/BeforeAfter.h"
#include "App/Diagnosis/CalmState.h"
#include "App/Diagnosis/FindingRow.h"
#include "App/Diagnosis/MemoryMap.h"
#include "App/Diagnosis/ResolvedRow.h"
#include "App/Navigation/Nav.h"
#include "App/Navigation/PageToolbar.h"
#include "App/Panel/Actions.h"
#include "Core/Base/Fmt.h"
#include "Core/Monitor/Monitor.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Files/UserDefaults.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Removes a layout's widgets; they go on the next turn, since one of them may be running the
// click that got here.
void clear(QLayout* layout)
{
    // takeAt() hands over the item, which is deleted here at once; only its widget waits for the
    // event loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden now, or it would stay visible in its old place until the delayed delete runs.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

// The page is in one of three states: reading, calm or findings. New samples, a change of mode and
// finished actions lead to refresh(), which copies the monitor's snapshot into drawn_ and chooses
// the state. Results of actions are kept in done_, apart from the snapshot, so a result still
// shows after the monitor stops reporting its finding.
DiagnosisView::DiagnosisView(Monitor* monitor, Nav* nav, Asker* asker, QWidget* parent)
    : QWidget(parent)
    , monitor_(monitor)
    , nav_(nav)
    , asker_(asker)
    , mode_(storedMode())
{
    setObjectName(QStringLiteral("page.diagnosis"));
    setAccessibleName(QStringLiteral("Diagnosis"));
    // A click gives the page the focus, which keyPressEvent() needs to see Space and Escape.
    setFocusPolicy(Qt::ClickFocus);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    picker_ = new ModePicker({ {rawValue(Mode::cards), QStringLiteral("Cards")}, {rawValue(Mode::map), QStringLiteral("Map")} },
                             rawValue(mode_), this);
    picker_->setObjectName(QStringLiteral("modePicker"));
    picker_->setToolTip(toolbarHelp());
    // The choice is stored here and not in setMode(), so a mode set from code leaves the user's
    // stored one alone.
    connect(picker_, &ModePicker::picked, this, [this](const QVariant& value) {
        const Mode picked = mode(value.toString());
        storeMode(picked);
        setMode(picked);
    });
    PageToolbar::setItem(this, picker_);

    auto* runKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace), this);
    // Works wherever the focus is in the window. On macOS Qt::CTRL stands for the Command key.
    runKey->setContext(Qt::WindowShortcut);
    connect(runKey, &QShortcut::activated, this, &DiagnosisView::runSelected);
    // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* press = new QShortcut(QKeySequence(key), this);
        press->setContext(Qt::WindowShortcut);
        connect(press, &QShortcut::activated, this, &DiagnosisView::pressDefault);
    }

    // Without a monitor nothing is connected, and refresh() works from a default Snapshot.
    if (monitor_) {
        connect(monitor_, &Monitor::snapshotChanged, this, &DiagnosisView::refresh);
        connect(monitor_, &Monitor::lastFixChanged, this, &DiagnosisView::refresh);
        connect(monitor_, &Monitor::notificationsDeniedChanged, this, &DiagnosisView::refresh);
    }
    refresh();
}

QString DiagnosisView::rawValue(Mode mode)
{
    return mode == Mode::map ? QStringLiteral("Map") : QStringLiteral("Cards");
}

DiagnosisView::Mode DiagnosisView::mode(const std::optional<QString>& stored)
{
    // Anything but exactly "Map" gives the cards, a missing value included.
    return stored && *stored == QLatin1String("Map") ? Mode::map : Mode::cards;
}

DiagnosisView::Mode DiagnosisView::storedMode()
{
    return mode(UserDefaults::text(QLatin1String(modeKey)));
}

void DiagnosisView::storeMode(Mode mode)
{
    UserDefaults::setText(QLatin1String(modeKey), rawValue(mode));
}

int DiagnosisView::group(const Finding& f)
{
    // Tested before the remedy, so a killTrees finding that calls for caution lands in group 1 and
    // not in group 0.
    if (f.caution)
        return 1;
    switch (f.remedy.kind) {
    case Remedy::Kind::killTrees:
        return 0;
    case Remedy::Kind::quitApp:
        return 2;
    case Remedy::Kind::advice:
    case Remedy::Kind::scanDisk:
        break;
    }
    return 3;
}

QList<DiagnosisView::Row> DiagnosisView::rows(const Snapshot& snap, const QList<Resolved>& done)
{
    // A finding with a result is left out of the live rows below, so it shows once, as its result.
    QSet<QString> resolved;
    for (const Resolved& r : done)
        resolved.insert(r.finding.id);
    QList<Row> out;
    // One pass for each group, with live findings before resolved ones. Live quitApp B and
    // killTrees A plus a resolved killTrees C, none with caution, come out as A, C, B.
    for (int g = 0; g < 4; ++g) {
        for (const Finding& f : snap.findings)
            if (group(f) == g && !resolved.contains(f.id))
                out.append({f, std::nullopt});
        for (const Resolved& r : done)
            if (group(r.finding) == g)
                out.append({r.finding, r.line});
    }
    return out;
}

void DiagnosisView::resolve(QList<Resolved>& done, const Finding& f, const QString& line)
{
    // Keeps one entry for each id: a second result replaces the first in place, so its position in
    // the list does not change.
    for (Resolved& r : done) {
        if (r.finding.id == f.id) {
            r = {f, line};
            return;
        }
    }
    done.append({f, line});
}

// Turns the outcomes of Free into a line for each target. It walks the targets and looks up each
// outcome by id, so the lines follow the order of the targets.
QList<DiagnosisView::Resolved> DiagnosisView::freed(const QList<Finding>& targets, const Actions::FreeResult& result,
                                                    const Snapshot& snap)
{
    QList<Resolved> out;
    for (const Finding& f : targets) {
        const auto it = std::find_if(result.outcomes.cbegin(), result.outcomes.cend(),
                                     [&f](const Actions::Outcome& o) { return o.finding.id == f.id; });
        // A target without an outcome gets no line and so is not marked as resolved.
        if (it == result.outcomes.cend())
            continue;
        switch (it->result.kind) {
        case EndResult::Kind::ended:
            if (it->result.survivors.isEmpty() && it->result.gone.isEmpty()) {
                out.append({f, QStringLiteral("Ended with Free")});
            } else {
                // Survivors or processes already gone: that finding's own line says which.
                const Actions::Tally t = Actions::tally({*it}, snap.processes);
                out.append({f, Actions::resultLine(t.ended, t.survivors, snap, t.endedBytes, t.refused, t.gone)});
            }
            break;
        // Both cases share one line, which passes on the reason as given and adds the full stop.
        case EndResult::Kind::refused:
        case EndResult::Kind::needsConfirmation:
            out.append({f, QStringLiteral("Left running: ") + it->result.reason + QLatin1Char('.')});
            break;
        }
    }
    return out;
}

QString DiagnosisView::runningText(const QList<Finding>& targets, const QList<Proc>& processes)
{
    return Actions::endingText(Actions::programCount(targets, processes));
}

std::optional<QString> DiagnosisView::heroLine(const std::optional<QString>& result, const std::optional<bool>& denied,
                                               const std::optional<QString>& lastFix)
{
    // The first line that applies wins: the result of a Free made here, then the alerts notice,
    // then the last fix. A denied without a value counts as not denied.
    if (result)
        return result;
    if (denied && *denied)
        return alertsOffLine();
    if (lastFix)
        return QStringLiteral("Last fix: ") + *lastFix + QLatin1Char('.');
    return std::nullopt;
}

QString DiagnosisView::alertsOffLine()
{
    return QStringLiteral("Alerts are off, so Mirev waits here until you look.");
}

QString DiagnosisView::toolbarHelp()
{
    return QStringLiteral("Cards: every cause with its button. Map: where the memory is.");
}

void DiagnosisView::setMode(Mode mode)
{
    // Set even when the mode stays the same, so the picker agrees with the page when the call did
    // not come from it.
    picker_->setSelection(rawValue(mode));
    if (mode == mode_)
        return;
    mode_ = mode;
    refresh();
}

void DiagnosisView::setSelected(const std::optional<QString>& id)
{
    if (id == selected_)
        return;
    selected_ = id;
    // Repaints the rows that are there instead of calling refresh(), so a click on a row does not
    // rebuild the list it sits in. group_ and map_ are null unless the findings page is up.
    if (group_) {
        for (FindingRow* row : group_->findChildren<FindingRow*>(QString(), Qt::FindDirectChildrenOnly))
            row->setSelected(selected_ && row->finding().id == *selected_);
    }
    if (map_ && mode_ == Mode::map && monitor_)
        map_->setState(drawn_, monitor_->ramBytes(), selected_);
}

void DiagnosisView::refresh()
{
    // A copy, so rows, buttons and keys work from the sample on screen even after the monitor has
    // a newer one.
    drawn_ = monitor_ ? monitor_->snapshot() : Snapshot();
    if (!drawn_.sampled)
        showReading();
    else if (drawn_.findings.isEmpty() && done_.isEmpty())
        showCalm();
    else
        showFindings();
}

// Swaps the page's content. The old one is deleted later, since one of its buttons may be running
// the click that led here, but the pointers into it are cleared at once so that nothing reaches it
// through them.
QWidget* DiagnosisView::take(QWidget* keep)
{
    if (content_ && content_ != keep) {
        content_->hide();
        content_->deleteLater();
    }
    hero_ = nullptr;
    freeOrQuit_ = nullptr;
    modes_ = nullptr;
    cards_ = nullptr;
    bars_ = nullptr;
    group_ = nullptr;
    map_ = nullptr;
    mapResolved_ = nullptr;
    content_ = keep;
    if (keep)
        column_->addWidget(keep, 1);
    return keep;
}

void DiagnosisView::showReading()
{
    // Further refreshes before the first real sample keep the page that is already up.
    if (state_ == State::reading && content_)
        return;
    state_ = State::reading;
    auto* reading = new ContentUnavailable(QStringLiteral("Reading your ") + PlatformWords::computer() + QStringLiteral("\u2026"),
                                           QStringLiteral("stethoscope"), QStringLiteral("This takes a few seconds."), {}, this);
    reading->setObjectName(QStringLiteral("reading"));
    take(reading);
}

void DiagnosisView::showCalm()
{
    // Builds a new CalmState on each refresh, as that widget takes its data only in its
    // constructor.
    state_ = State::calm;
    auto* calm = new CalmState(drawn_, monitor_->lastFix(), monitor_->ramBytes(), nav_, this);
    calm->setObjectName(QStringLiteral("calm"));
    take(calm);
}

void DiagnosisView::showFindings()
{
    // Built once and kept while the state stays the same; later refreshes only hand new data to
    // these widgets.
    if (state_ != State::findings || !content_) {
        state_ = State::findings;
        auto* page = new QWidget(this);
        page->setObjectName(QStringLiteral("findings"));
        // Must come before the members below are filled, because take() sets them to null.
        take(page);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto* trailing = new QWidget;
        auto* buttons = new QHBoxLayout(trailing);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(12);
        // The lambda reads drawn_ at the time of the click, so Free works on the sample then on
        // screen, not on the one this page was built with.
        freeOrQuit_ = new FreeOrQuitButton(false, [this] { free(drawn_); }, [this](const Finding& f) { run(f); }, trailing);
        freeOrQuit_->setObjectName(QStringLiteral("freeOrQuit"));
        buttons->addWidget(freeOrQuit_, 0, Qt::AlignVCenter);
        buttons->addWidget(new InfoButton(Info::page(Destination::diagnosis), nav_, trailing), 0, Qt::AlignVCenter);
        hero_ = new Hero({}, trailing, page);
        hero_->setObjectName(QStringLiteral("hero"));
        column->addWidget(hero_);

        auto* stack = new QWidget(page);
        modes_ = new QStackedLayout(stack);
        cards_ = new QScrollArea(stack);
        cards_->setObjectName(QStringLiteral("cards"));
        cards_->setWidgetResizable(true);
        cards_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        rvGround(cards_);
        FocusFrame::follow(cards_);
        auto* list = new QWidget;
        auto* listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(24, 0, 24, 24);
        listColumn->setSpacing(24);
        bars_ = new BeforeAfter(drawn_, monitor_->ramBytes(), list);
        bars_->setObjectName(QStringLiteral("beforeAfter"));
        listColumn->addWidget(bars_);
        group_ = new RowGroup(list);
        group_->setObjectName(QStringLiteral("rows"));
        listColumn->addWidget(group_);
        listColumn->addStretch(1);
        cards_->setWidget(list);
        modes_->addWidget(cards_);

        auto* mapBox = new QWidget(stack);
        auto* mapColumn = new QVBoxLayout(mapBox);
        mapColumn->setContentsMargins(24, 0, 24, 16);
        // The QPointer covers a call that comes after the view has gone, and the id makes runID()
        // look the finding up in the sample drawn at that time.
        map_ = new MemoryMap(nav_, [self = QPointer<DiagnosisView>(this)](const Finding& f) {
            if (self)
                self->runID(f.id);
        }, mapBox);
        map_->setObjectName(QStringLiteral("map"));
        connect(map_, &MemoryMap::selectRequested, this, [this](const QString& id) { setSelected(id); });
        mapColumn->addWidget(map_, 1);
        // The fixes made from the page show under the map as they do among the cards.
        mapResolved_ = new RowGroup(mapBox);
        mapResolved_->setObjectName(QStringLiteral("mapResolved"));
        mapColumn->addWidget(mapResolved_);
        modes_->addWidget(mapBox);
        column->addWidget(stack, 1);
    }

    // From here on the code runs on each refresh, whether the page was just built or kept.
    const auto amount = Fmt::amount(drawn_.reclaimableBytes());
    const std::optional<LastFix>& lastFix = monitor_->lastFix();
    hero_->setContent({amount[0], amount[1], !result_.has_value(), 64, Words::headline(drawn_).label,
                       heroLine(result_, monitor_->notificationsDenied(), lastFix ? std::optional<QString>(lastFix->line) : std::nullopt)});
    // drawn_ may still list a finding that already has a result, so the button is told which ids
    // are done.
    QStringList resolved;
    for (const Resolved& r : done_)
        resolved.append(r.finding.id);
    freeOrQuit_->setState(drawn_, running_, resolved);

    // Only the visible mode is brought up to date. The other one catches up when setMode()
    // switches to it and calls refresh().
    if (mode_ == Mode::map) {
        // The index follows the order of the addWidget() calls above: cards are 0, the map is 1.
        modes_->setCurrentIndex(1);
        map_->setState(drawn_, monitor_->ramBytes(), selected_);
        buildMapResolved();
    } else {
        modes_->setCurrentIndex(0);
        bars_->setSnapshot(drawn_, monitor_->ramBytes());
        buildRows();
    }
}

bool DiagnosisView::updateRows(const QList<Row>& next)
{
    // Tries to put the new data into the existing row widgets and returns false when they must be
    // rebuilt. The first loop only checks and the second only writes, so a false return leaves the
    // rows untouched. Fresh results force a rebuild, since buildRows() starts their fade there.
    if (!fresh_.isEmpty() || next.size() != rows_.size())
        return false;
    QVBoxLayout* rowsLayout = group_->rows();
    // Dividers stand between the rows, so n rows take 2n - 1 places: 3 rows make 5 items, with the
    // rows at 0, 2 and 4.
    if (rowsLayout->count() != (next.isEmpty() ? 0 : 2 * next.size() - 1))
        return false;
    QList<FindingRow*> live;
    for (qsizetype i = 0; i < next.size(); ++i) {
        const Row& was = rows_.at(i);
        const Row& row = next.at(i);
        // Each place must keep its finding and its kind; a new order or a row that has just been
        // resolved needs a rebuild.
        if (row.finding.id != was.finding.id || row.line.has_value() != was.line.has_value())
            return false;
        QWidget* widget = rowsLayout->itemAt(int(2 * i))->widget();
        if (row.line) {
            // Resolved rows are not updated in place, so a change in the finding or its line also
            // means a rebuild.
            if (!(row == was) || !qobject_cast<ResolvedRow*>(widget))
                return false;
            continue;
        }
        auto* view = qobject_cast<FindingRow*>(widget);
        if (!view || view->finding().id != row.finding.id)
            return false;
        live.append(view);
    }
    // live leaves out the resolved rows and so needs its own index: for live, resolved, live the
    // third row is live.at(1).
    qsizetype at = 0;
    for (const Row& row : next) {
        if (row.line)
            continue;
        FindingRow* view = live.at(at++);
        const Finding f = row.finding;
        // Its act runs the finding of its id as the page draws it then: nothing to hand it.
        view->set(f, drawn_);
        // Set only on a change, so a row is not told the same thing again with each sample.
        if (view->ending() != ending_.contains(f.id))
            view->setEnding(ending_.contains(f.id));
        const bool selected = selected_ && *selected_ == f.id;
        if (view->selected() != selected)
            view->setSelected(selected);
    }
    return true;
}

void DiagnosisView::buildRows()
{
    // Kept apart from rows_ at first, because updateRows() compares the two.
    QList<Row> next = rows(drawn_, done_);
    if (updateRows(next)) {
        rows_ = std::move(next);
        return;
    }
    rows_ = std::move(next);
    clear(group_->rows());
    bool first = true;
    for (const Row& row : rows_) {
        if (!first)
            group_->addRow(new RowDivider(60, group_));
        first = false;
        const Finding f = row.finding;
        if (row.line) {
            auto* resolved = new ResolvedRow(f, *row.line, drawn_, group_);
            resolved->setObjectName(QStringLiteral("resolved.") + f.id);
            group_->addRow(resolved);
            // Only results that have just come in fade. When RVMotion::respecting() gives no
            // motion, the row simply appears.
            if (fresh_.contains(f.id)) {
                if (const auto motion = RVMotion::respecting(RVMotion::reduceMotion(), RVMotion::resultIn()))
                    RVMotion::fadeIn(resolved, *motion);
            }
            continue;
        }
        // Through the id: the row's menu may run this after a sample has replaced the row.
        auto* live = new FindingRow(f, drawn_, ending_.contains(f.id), selected_ && *selected_ == f.id,
                                    [self = QPointer<DiagnosisView>(this), id = f.id] {
                                        if (self)
                                            self->runID(id);
                                    }, nav_, group_);
        live->setObjectName(QStringLiteral("row.") + f.id);
        // The lambda holds the id and not the row's finding, so it stays valid however the row's
        // data changes.
        connect(live, &FindingRow::clicked, this, [this, id = f.id] {
            setSelected(id);
            // The focus goes to the page and not to the row, so the keys still work after the row
            // is rebuilt.
            setFocus(Qt::MouseFocusReason);
        });
        group_->addRow(live);
    }
    // Cleared once the rows exist, so each result fades in once. In map mode this method does not
    // run, and the ids wait here until the cards are shown.
    fresh_.clear();
}

void DiagnosisView::buildMapResolved()
{
    // Rebuilt in full each time and kept in the order of done_, without the grouping that rows()
    // applies.
    clear(mapResolved_->rows());
    bool first = true;
    for (const Resolved& r : done_) {
        if (!first)
            mapResolved_->addRow(new RowDivider(60, mapResolved_));
        first = false;
        auto* row = new ResolvedRow(r.finding, r.line, drawn_, mapResolved_);
        row->setObjectName(QStringLiteral("resolved.") + r.finding.id);
        mapResolved_->addRow(row);
    }
    mapResolved_->setVisible(!done_.isEmpty());
}

void DiagnosisView::run(const Finding& finding)
{
    // A copy: refresh() replaces the snapshot the caller's reference may point into.
    const Finding f = finding;
    // These findings are dealt with on another page, so nothing is ended here. The remedy decides
    // first: a scanDisk finding goes to the disk page whatever its id.
    if (f.remedy.kind == Remedy::Kind::scanDisk || f.id == QLatin1String("sessions")) {
        const Destination to = f.remedy.kind == Remedy::Kind::scanDisk ? Destination::disk : Destination::sessions;
        // On the next turn: the switch deletes this page, and the click that got here is still running.
        QMetaObject::invokeMethod(nav_, [nav = nav_, to] {
            if (nav)
                nav->setDestination(to);
        }, Qt::QueuedConnection);
        return;
    }
    // Checked before ending_ is touched, since only the callback below takes the id out again. A
    // finding without a remedy label has no action to run.
    if (!monitor_ || !asker_ || !Words::remedyLabel(f, monitor_->snapshot()))
        return;
    // Marked and redrawn before the action starts, so the row already shows as ending while it
    // runs.
    ending_.insert(f.id);
    refresh();
    Actions::run(f, *monitor_, *asker_, this, [this, f](const Actions::Line& line) {
        // The mark goes whether or not a line came back. Without a line nothing is recorded, and
        // the finding remains a live row for as long as the samples list it.
        ending_.remove(f.id);
        if (line) {
            resolve(done_, f, *line);
            fresh_.insert(f.id);
        }
        refresh();
    });
}

void DiagnosisView::runID(const QString& id)
{
    // The finding as the page draws it now; one that has gone since is not run.
    const auto it = std::find_if(drawn_.findings.cbegin(), drawn_.findings.cend(),
                                 [&id](const Finding& f) { return f.id == id; });
    if (it != drawn_.findings.cend())
        run(Finding(*it));
}

void DiagnosisView::free(const Snapshot& snapshot)
{
    const Snapshot drawn = snapshot;   // the caller's may be drawn_, which refresh() replaces
    if (!monitor_ || !asker_)
        return;
    // Fixed before freeAll() is called, so both callbacks speak of the same findings even if new
    // samples arrive in between.
    const QList<Finding> targets = drawn.freeable();
    const QString text = runningText(targets, drawn.processes);
    Actions::freeAll(*monitor_, *asker_, this,
        [this, targets, text] {
            // Nothing on the page is marked as running until freeAll() makes this first call.
            running_ = text;
            ending_.clear();
            for (const Finding& f : targets)
                ending_.insert(f.id);
            refresh();
        },
        [this, targets, drawn](const Actions::FreeResult& r) {
            // The running state is undone in either case, but results are recorded only when a
            // line came back. freed() gets the snapshot from the click, because a newer one may no
            // longer list the processes that ended.
            running_.reset();
            ending_.clear();
            if (r.line) {
                result_ = r.line;
                for (const Resolved& x : freed(targets, r, drawn)) {
                    resolve(done_, x.finding, x.line);
                    fresh_.insert(x.finding.id);
                }
            }
            refresh();
        });
}

void DiagnosisView::runSelected()
{
    if (!selected_)
        return;
    // A selection can outlast its finding; runID() then finds no match and does nothing.
    runID(*selected_);
}

void DiagnosisView::pressDefault()
{
    // Return goes through the button's own click, so it does whatever the button offers at that
    // moment, and nothing while the button is disabled or another state is showing.
    if (state_ == State::findings && freeOrQuit_) {
        if (AmberButton* button = freeOrQuit_->button(); button && button->isEnabled())
            button->click();
    }
}

void DiagnosisView::keyPressEvent(QKeyEvent* event)
{
    // Only Space without a modifier counts. It is accepted even with nothing selected, so it does
    // not travel on to the parent widget.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (selected_ && nav_)
            nav_->show(Info::finding(*selected_));
        event->accept();
        return;
    }
    // Escape clears a selection; with none it is the window's (it closes).
    if (event->key() == Qt::Key_Escape && selected_) {
        setSelected(std::nullopt);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
