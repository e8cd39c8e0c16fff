// SessionsView: the page's states, the session rows with End session, Free and the result line.
#include "App/Sessions/SessionsView.h"

#include "App/Design/AppIcons.h"
#include "App/Design/ContentUnavailable.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/FocusFrame.h"
#include "App/Design/FreeButton.h"
#include "App/Design/IconView.h"
#include "App/Design/InfoButton.h"
#include "App/Design/ProgressView.h"
#include "App/Design/ResultMark.h"
#include "App/Design/RowGroup.h"
#include "App/Design/Symbols.h"
#include "App/Panel/Actions.h"
#include "App/Sessions/LeftoverStrip.h"
#include "App/Sessions/RingGeometry.h"
#include "App/Sessions/SessionsRing.h"
#include "App/Sessions/TintedLabel.h"
#include "Core/Base/Fmt.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Monitor/Monitor.h"
#include "Platform/Base/PlatformWords.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The side the ring's box and the ring are built with. It is only a starting value: fitRing
// replaces it as soon as the rows or the page's width call for another side.
constexpr int ringSize = 300;

// The secondary text takes a palette role instead of a fixed colour, so it follows a change of
// palette without being restyled.
QLabel* text(const QString& s, const QFont& font, QWidget* parent, bool secondary = false)
{
    auto* label = new QLabel(s, parent);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A symbol drawn in a colour of the palette it is painted with.
class SymbolMark : public QWidget {
public:
    // The colour comes in as a function, not a value. It is kept and asked again at each paint, so
    // the mark needs no handling of its own for palette changes.
    SymbolMark(QString name, int side, TintedLabel::Colour colour, QWidget* parent)
        : QWidget(parent)
        , name_(std::move(name))
        , side_(side)
        , colour_(std::move(colour))
    {
        setFixedSize(side, side);
    }

    const QString& name() const { return name_; }
    void setSymbol(QString name, TintedLabel::Colour colour)
    {
        name_ = std::move(name);
        colour_ = std::move(colour);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The pixmap is requested for the widget's device pixel ratio as well as its side, so it
        // stays sharp on a scaled screen.
        painter.drawPixmap(0, 0, Symbols::pixmap(name_, side_, colour_(palette()), devicePixelRatioF()));
    }

private:
    QString name_;
    int side_;
    TintedLabel::Colour colour_;
};

} // namespace

// One running session: icon, tool, age, memory, End session and the info button, lit while the
// pointer is over it.
class SessionRow : public QWidget {
public:
    // Builds the row with empty labels; the texts, the accessible name and tool_ come from
    // present(), which has to run before the row is of use. The view does this by calling
    // updateRows right after buildRows. Both callbacks are called with this row's pid, and the row
    // never changes the page itself.
    SessionRow(const AgentSession& session, Nav* nav, std::function<void(std::optional<int32_t>)> hover,
               std::function<void(int32_t, const QString&)> end, QWidget* parent)
        : QWidget(parent)
        , pid_(session.id)
        , hover_(std::move(hover))
    {
        // This name is the key SessionsView::row() searches by, so the two must be changed
        // together.
        setObjectName(QStringLiteral("session.") + QString::number(pid_));
        setMinimumHeight(60);
        setAttribute(Qt::WA_Hover);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(16, 0, 16, 0);
        line->setSpacing(12);
        auto* icon = new IconView(AppIcons::ref(QStringLiteral("Claude Code"), {}), 28, this);
        icon->follow(QStringLiteral("Claude Code"));
        line->addWidget(icon);
        name_ = text({}, RVFont::rvBody(), this);
        line->addWidget(name_);
        age_ = text({}, RVFont::rvBody(), this, true);
        line->addWidget(age_);
        line->addStretch(1);
        line->addSpacing(8);
        amount_ = text({}, RVFont::rvMonoNumber(), this, true);
        line->addWidget(amount_);
        auto* button = new QPushButton(QStringLiteral("End session…"), this);
        button->setObjectName(QStringLiteral("endSession"));
        button->setToolTip(QStringLiteral("Ends the session and everything it started, after you confirm"));
        button->setAutoDefault(false);
        // Reads tool_ when clicked, not when connected, so it passes on the tool from the latest
        // present().
        connect(button, &QPushButton::clicked, this, [this, end] { end(pid_, tool_); });
        line->addWidget(button);
        line->addWidget(new InfoButton(Info::session(pid_), nav, this));
    }

    int32_t pid() const { return pid_; }

    // Refreshes the row in place for a new snapshot. Since the widgets survive, the hover and the
    // keyboard focus are kept while the age and the memory change.
    void present(const AgentSession& session, const QDateTime& now)
    {
        tool_ = session.tool;
        name_->setText(SessionsView::toolName(session.tool));
        age_->setText(Diagnoser::hours(SessionsView::age(session, now)));
        amount_->setText(Fmt::mb(session.footprintBytes()));
        setAccessibleName(SessionsView::rowAccessibleName(session, now));
    }

    // Lights or clears the row's background. The view calls this for each row on every snapshot
    // and hover change, so an unchanged value returns before it costs a repaint.
    void setLit(bool lit)
    {
        if (lit == lit_)
            return;
        lit_ = lit;
        update();
    }
    bool lit() const { return lit_; }

protected:
    // The row only reports the pointer and does not light itself. The view's setHovered then
    // lights the ring and the row from one value, so the two cannot disagree.
    void enterEvent(QEnterEvent*) override { hover_(pid_); }
    void leaveEvent(QEvent*) override { hover_(std::nullopt); }
    void paintEvent(QPaintEvent*) override
    {
        if (!lit_)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The wash is the palette's primary colour at 5% opacity, worked out at each paint, so it
        // suits both light and dark.
        QColor fill = RVColor::primary(palette());
        fill.setAlphaF(0.05f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, fill);
    }

private:
    int32_t pid_;
    QString tool_;
    std::function<void(std::optional<int32_t>)> hover_;
    QLabel* name_;
    QLabel* age_;
    QLabel* amount_;
    bool lit_ = false;
};

// Builds all three states once and stacks them; later snapshots only switch between them and fill
// them in. The monitor may be null, in which case the page draws a default snapshot and never
// updates by itself. The call to follow() must stay last, because present() touches nearly every
// widget made here.
SessionsView::SessionsView(Monitor* monitor, Nav* nav, Asker* asker, Clock clock, QWidget* parent)
    : QWidget(parent)
    , monitor_(monitor)
    , nav_(nav)
    , asker_(asker)
    , clock_(Clocks::orWall(std::move(clock)))
{
    setObjectName(QStringLiteral("page.sessions"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // The page's toolbar: Free and the page's info button at the trailing end.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(24, 0, 24, 0);
    toolbar->setSpacing(12);
    toolbar->addStretch(1);
    free_ = new FreeButton(0, std::nullopt, false, [this] { free(); }, this);
    toolbar->addWidget(free_, 0, Qt::AlignVCenter);
    toolbar->addWidget(new InfoButton(Info::page(Destination::sessions), nav, this), 0, Qt::AlignVCenter);
    page->addLayout(toolbar);

    auto* body = new QWidget(this);
    stack_ = new QStackedLayout(body);
    page->addWidget(body, 1);

    reading_ = new ProgressView(QStringLiteral("Reading your ") + PlatformWords::computer() + QStringLiteral("…"), body);
    // The empty state, and under it the line of what was just ended when that left nothing to list.
    empty_ = new QWidget(body);
    emptyColumn_ = new QVBoxLayout(empty_);
    emptyColumn_->setContentsMargins(24, 0, 24, 24);
    emptyColumn_->setSpacing(24);
    emptyColumn_->addStretch(1);
    emptyColumn_->addWidget(new ContentUnavailable(QStringLiteral("No AI coding sessions running"), QStringLiteral("person.2"),
                                                   QStringLiteral("Claude Code, Cursor, Codex, Aider and Gemini show up here."),
                                                   {}, empty_));
    // Has to stay the last item of this column: placeResult inserts the result line at index 2,
    // which is after the first stretch (0) and the text (1) and before this one.
    emptyColumn_->addStretch(1);
    content_ = new QWidget(body);
    {
        auto* row = new QHBoxLayout(content_);
        row->setContentsMargins(24, 32, 24, 0);
        row->setSpacing(32);
        row->setAlignment(Qt::AlignTop | Qt::AlignLeading);

        auto* left = new QWidget(content_);
        left->setFixedSize(ringSize, ringSize);
        ringBox_ = left;
        // Shows either the ring or the "no session" text in the same box, so the rows beside it
        // keep their place when the page lists leftovers only.
        left_ = new QStackedLayout(left);
        noSession_ = text(QStringLiteral("No session is running right now."), RVFont::rvCallout(), left, true);
        noSession_->setAlignment(Qt::AlignCenter);
        left_->addWidget(noSession_);
        ring_ = new SessionsRing({}, std::nullopt, ringSize, left);
        left_->addWidget(ring_);
        row->addWidget(left, 0, Qt::AlignTop);

        scroll_ = new QScrollArea(content_);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        FocusFrame::follow(scroll_);
        // Made without a parent; scroll_->setWidget() below takes ownership of it.
        auto* inner = new QWidget;
        inner->setObjectName(QStringLiteral("column"));
        column_ = new QVBoxLayout(inner);
        column_->setContentsMargins(0, 0, 0, 24);
        column_->setSpacing(24);
        rows_ = new RowGroup(inner);
        rows_->setObjectName(QStringLiteral("sessions"));
        column_->addWidget(rows_);
        resultLine_ = new QWidget(inner);
        resultLine_->setObjectName(QStringLiteral("result"));
        {
            auto* line = new QHBoxLayout(resultLine_);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            // The success look is only what the line starts with. showResult sets the symbol and
            // both colours anew before the line is shown.
            const TintedLabel::Colour safe = [](const QPalette& p) { return ResultMark::colour(true).resolve(p); };
            auto* mark = new SymbolMark(ResultMark::symbol(true), 14, safe, resultLine_);
            mark->setObjectName(QStringLiteral("resultMark"));
            line->addWidget(mark, 0, Qt::AlignTop);
            resultMark_ = mark;
            resultText_ = new TintedLabel({}, safe, resultLine_);
            resultText_->setFont(RVFont::rvCallout());
            resultText_->setWordWrap(true);
            resultText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(resultText_, 1);
        }
        resultLine_->hide();
        column_->addWidget(resultLine_);
        // Must remain the column's last item, since placeResult puts the result line at count() -
        // 1, just above it.
        column_->addStretch(1);
        scroll_->setWidget(inner);
        rvGround(scroll_);
        row->addWidget(scroll_, 1);
    }
    stack_->addWidget(reading_);
    stack_->addWidget(empty_);
    stack_->addWidget(content_);

    // Connected before the first follow(), which draws the snapshot the monitor already holds
    // instead of waiting for the next one.
    if (monitor_)
        connect(monitor_, &Monitor::snapshotChanged, this, &SessionsView::follow);
    follow();
}

void SessionsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitRing();
}

// Sizes the ring from the width the column beside it needs. It runs on every resize and at the end
// of present(), as either the page's width or the column's contents may have changed.
void SessionsView::fitRing()
{
    // The rows' whole width (names uncut) is what the ring gives way to; the result line wraps to any width.
    int rows = rows_->isVisibleTo(this) ? rows_->sizeHint().width() : 0;
    if (strip_)
        rows = std::max(rows, strip_->sizeHint().width());
    // The scroll bar's width is reserved even when no bar is showing; otherwise the ring would
    // change size whenever the bar came or went.
    const int column = rows + scroll_->verticalScrollBar()->sizeHint().width();
    const int side = int(RingGeometry::sessionsSide(width(), column));
    // Stopping at an unchanged side avoids setting a fixed size, and so a new layout pass, on
    // every snapshot.
    if (side == ringBox_->width())
        return;
    ringBox_->setFixedSize(side, side);
    ring_->setSide(side);
}

// Finds a row by its object name among the direct children of rows_. Gives null for a pid that has
// no row.
QWidget* SessionsView::row(int32_t pid) const
{
    return rows_->findChild<QWidget*>(QStringLiteral("session.") + QString::number(pid), Qt::FindDirectChildrenOnly);
}

void SessionsView::follow()
{
    present(monitor_ ? monitor_->snapshot() : Snapshot{});
}

// Picks the state first, then fills the content from the same snapshot. The order matters:
// placeResult comes before the strip is inserted, the rows are rebuilt before they are updated,
// and fitRing comes last because it measures both the rows and the strip.
void SessionsView::present(const Snapshot& snap)
{
    // Done before any return, so the Free button is up to date in all three states.
    free_->setState(snap.freeableBytes(), running_);
    if (!snap.sampled) {
        state_ = State::reading;
        stack_->setCurrentWidget(reading_);
        return;
    }
    // Leftovers alone are enough for the content state: the strip is listed, and the "no session"
    // text stands where the ring would be.
    if (snap.sessions.isEmpty() && snap.orphans.isEmpty()) {
        state_ = State::empty;
        stack_->setCurrentWidget(empty_);
        placeResult();
        return;
    }
    state_ = State::content;
    stack_->setCurrentWidget(content_);
    placeResult();

    const QList<AgentSession> running = RingGeometry::running(snap.sessions);
    // The cast gives both branches one type, as a QLabel pointer and a SessionsRing pointer have
    // no common type of their own.
    left_->setCurrentWidget(running.isEmpty() ? static_cast<QWidget*>(noSession_) : ring_);
    ring_->setSessions(running);
    ring_->setHovered(hovered_);

    QList<int32_t> ids;
    for (const AgentSession& s : running)
        ids.append(s.id);
    // Rows are rebuilt only when the pids or their order differ. Going from 12, 40 to 40, 12
    // rebuilds them, while new memory figures for 12, 40 only reach updateRows. Rebuilding each
    // time would destroy a row under the pointer or in the middle of a click.
    if (ids != rowIds_)
        buildRows(running);
    updateRows(running, clock_());
    rows_->setVisible(!running.isEmpty());

    if (snap.orphans.isEmpty()) {
        // Deleting the widget also takes it out of the layout. The pointer is cleared because
        // fitRing and the next snapshot test it.
        delete strip_;
        strip_ = nullptr;
    } else if (strip_) {
        strip_->setSnapshot(snap);
    } else {
        strip_ = new LeftoverStrip(snap, nav_, clock_, column_->parentWidget());
        strip_->setObjectName(QStringLiteral("leftovers"));
        // Relies on placeResult having already put the result line back in this column. Were it
        // still under the empty state, indexOf() would give -1 and the strip would be appended
        // below the stretch.
        column_->insertWidget(column_->indexOf(resultLine_), strip_);
    }
    fitRing();
}

// Moves the one result line between the empty state's column and the list's column, and sets its
// width to suit. The width is set on every call, even when the line stays where it is, since its
// text may have changed.
void SessionsView::placeResult()
{
    QVBoxLayout* into = state_ == State::empty ? emptyColumn_ : column_;
    // Centred under the empty state as wide as its text (wrapped past 640), else the column's width.
    if (state_ == State::empty) {
        // The 14 and the 6 repeat the mark's side and the line's spacing from the constructor, and
        // 2 is spare. A text 300 wide gives 322 and stays on one line, while one 800 wide gives
        // 822, is held to 640 and wraps.
        const int natural = 14 + 6 + resultText_->fontMetrics().horizontalAdvance(resultText_->text()) + 2;
        resultLine_->setFixedWidth(std::min(natural, 640));
    } else {
        // setFixedWidth() sets both the minimum and the maximum, so both are released here;
        // otherwise the line would keep the empty state's width in the list.
        resultLine_->setMinimumWidth(0);
        resultLine_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // The line's parent tells which column it is in, so no separate flag is kept.
    if (resultLine_->parentWidget() == into->parentWidget())
        return;
    // Changing a widget's parent affects its visibility, so the state is noted here and put back
    // at the end. isHidden() is used because isVisible() would also be false when only the page is
    // off screen.
    const bool shown = !resultLine_->isHidden();
    if (state_ == State::empty) {
        column_->removeWidget(resultLine_);
        // Under the empty state's text, centred with it.
        emptyColumn_->insertWidget(2, resultLine_, 0, Qt::AlignHCenter);
    } else {
        emptyColumn_->removeWidget(resultLine_);
        // Under the rows and the leftovers strip, above the stretch.
        column_->insertWidget(column_->count() - 1, resultLine_);
    }
    resultLine_->setVisible(shown);
}

// Throws away every row and divider and makes new ones in the given order, keeping rowIds_ in
// step. The new rows have no texts until updateRows runs.
void SessionsView::buildRows(const QList<AgentSession>& sessions)
{
    QLayoutItem* item;
    while ((item = rows_->rows()->takeAt(0))) {
        // A layout item does not own its widget, so both are deleted, the widget first because it
        // is reached through the item.
        delete item->widget();
        delete item;
    }
    rowIds_.clear();
    // The rows' callbacks hold this guarded pointer and do nothing once the page is gone.
    const QPointer<SessionsView> self(this);
    for (const AgentSession& s : sessions) {
        // rowIds_ is still empty at the first session, so dividers fall only between rows: three
        // sessions get two.
        if (!rowIds_.isEmpty())
            rows_->addRow(new RowDivider(60, rows_));
        // The pid is captured so that a late leave can be told apart. If the pointer goes from 12
        // to 40 and the enter of 40 comes first, the leave of 12 finds hovered_ at 40 and changes
        // nothing.
        auto* row = new SessionRow(
            s, nav_,
            [self, pid = s.id](std::optional<int32_t> hovered) {
                if (!self)
                    return;
                // Leaving a row clears the hover only when it still names that row.
                if (hovered || self->hovered_ == pid)
                    self->setHovered(hovered);
            },
            [self](int32_t pid, const QString& tool) {
                if (self)
                    self->endSession(pid, tool);
            },
            rows_);
        rows_->addRow(row);
        rowIds_.append(s.id);
    }
}

void SessionsView::updateRows(const QList<AgentSession>& sessions, const QDateTime& now)
{
    // The cast holds because the "session." names in rows_ are given by SessionRow's constructor.
    // A session without a row is skipped.
    for (const AgentSession& s : sessions)
        if (auto* r = static_cast<SessionRow*>(row(s.id))) {
            r->present(s, now);
            // An empty hovered_ equals no pid, so without a hover every row goes dark.
            r->setLit(hovered_ == s.id);
        }
}

// Lights the ring's sector and the matching row together, and darkens the other rows. An unchanged
// pid returns at once.
void SessionsView::setHovered(std::optional<int32_t> pid)
{
    if (pid == hovered_)
        return;
    hovered_ = pid;
    ring_->setHovered(hovered_);
    for (int32_t id : rowIds_)
        if (auto* r = static_cast<SessionRow*>(row(id)))
            r->setLit(hovered_ == id);
}

// Asks and ends through Actions, then shows the line that comes back. The subject is worked out
// before the call, because the session may have left the snapshot by the time the line arrives.
void SessionsView::endSession(int32_t pid, const QString& tool)
{
    if (!monitor_ || !asker_)
        return;
    const QString label = QStringLiteral("this ") + toolName(tool) + QStringLiteral(" session");
    // The line belongs to this session, whatever the page lists by the time it comes.
    const Snapshot& snap = monitor_->snapshot();
    const auto session = std::find_if(snap.sessions.cbegin(), snap.sessions.cend(),
                                      [pid](const AgentSession& s) { return s.id == pid; });
    // If the session has already gone from the snapshot, its start is unknown and the subject is
    // the tool's name alone, as in "Codex session".
    const QString subject = session != snap.sessions.cend() ? sessionSubject(*session, clock_())
                                                            : toolName(tool) + QStringLiteral(" session");
    Actions::end(pid, label, *monitor_, *asker_, this,
                 [self = QPointer<SessionsView>(this), subject](const Actions::Line& line) {
                     if (self)
                         self->showResult(line, false, subject);
                 });
}

// Runs Free through Actions: the progress text is set when the work starts, and cleared before the
// result is shown. The count is taken at the click, so the progress text gives that number even if
// the snapshot changes meanwhile.
void SessionsView::free()
{
    if (!monitor_ || !asker_)
        return;
    const int64_t trees = freeCount(monitor_->snapshot());
    const QPointer<SessionsView> self(this);
    // Asked on a later turn of the event loop, as an asynchronous task would be.
    QMetaObject::invokeMethod(this, [self, trees] {
        // Checked again because the page, the monitor or the asker may have been destroyed before
        // this turn of the event loop came.
        if (!self || !self->monitor_ || !self->asker_)
            return;
        Actions::freeAll(
            *self->monitor_, *self->asker_, self,
            [self, trees] {
                if (self)
                    self->setRunning(runningText(trees));
            },
            [self](const Actions::FreeResult& r) {
                if (!self)
                    return;
                self->setRunning(std::nullopt);
                // Without a line there is nothing to report, and an earlier result stays as it
                // was.
                if (r.line)
                    self->showResult(r.line, true);
            });
    }, Qt::QueuedConnection);
}

// Keeps the text, hands it to the button and signals the change. The same text again does nothing,
// so runningChanged is emitted only for a real change.
void SessionsView::setRunning(std::optional<QString> text)
{
    if (text == running_)
        return;
    running_ = std::move(text);
    free_->setState(monitor_ ? monitor_->snapshot().freeableBytes() : 0, running_);
    emit runningChanged(running_);
}

// Stores the line and its subject, then sets text, place, mark and colour before showing it, so
// that it never appears with the look of the previous result.
void SessionsView::showResult(std::optional<QString> line, bool animated, const QString& subject)
{
    result_ = std::move(line);
    resultSubject_ = subject;
    // Qt deletes the effect set before, so a new line does not inherit the opacity of a fade that
    // had not finished.
    resultLine_->setGraphicsEffect(nullptr);
    if (!result_) {
        resultLine_->hide();
        return;
    }
    // The text must be set before placeResult, which measures the label's own text to find the
    // width under the empty state.
    resultText_->setText(Fmt::visible(resultText()));
    placeResult();
    // Only what was done shows the success mark: a refusal, a survivor or nothing ended shows the caution one.
    const bool done = Actions::fixed(*result_);
    // Captures done by value, since the mark and the label keep this function and call it long
    // after this method returns.
    const TintedLabel::Colour colour = [done](const QPalette& p) {
        return ResultMark::colour(done).resolve(p);
    };
    static_cast<SymbolMark*>(resultMark_)->setSymbol(ResultMark::symbol(done), colour);
    resultText_->setColour(colour);
    resultLine_->show();
    const std::optional<RVAnimation> motion = animated ? RVMotion::respecting(RVMotion::reduceMotion(), RVMotion::resultIn())
                                                       : std::nullopt;
    // No motion means either that none was asked for or that reduced motion took it away; the line
    // is already shown and simply stays.
    if (!motion)
        return;
    RVMotion::fadeIn(resultLine_, *motion);
}

// Gives an empty string without a result, and leaves out the separator when there is no subject,
// as after Free.
QString SessionsView::resultText() const
{
    if (!result_)
        return {};
    return resultSubject_.isEmpty() ? *result_ : resultSubject_ + QStringLiteral(" \u00B7 ") + *result_;
}

QString SessionsView::resultSymbol() const
{
    // resultMark_ is held as a plain QWidget because SymbolMark exists only in this source file.
    // The constructor assigns nothing else to it, so the cast holds.
    return static_cast<SymbolMark*>(resultMark_)->name();
}

// Only the first letter changes, so "codex" becomes "Codex" and the rest keeps its case. An empty
// tool stays empty.
QString SessionsView::toolName(const QString& tool)
{
    if (tool == QLatin1String("claude"))
        return QStringLiteral("Claude Code");
    if (tool.isEmpty())
        return tool;
    return tool.left(1).toUpper() + tool.mid(1);
}

// The first member stands for the whole session, here and in sessionSubject, so the order of
// members decides the age shown.
double SessionsView::age(const AgentSession& session, const QDateTime& now)
{
    if (session.members.isEmpty())
        return 0;
    return session.members.first().age(now);
}

// Uses the same helpers as the visible labels, so the spoken and the drawn values agree, and adds
// the number of processes, which the row does not draw.
QString SessionsView::rowAccessibleName(const AgentSession& session, const QDateTime& now)
{
    return toolName(session.tool) + QStringLiteral(" session, ") + Diagnoser::hours(age(session, now))
        + QStringLiteral(", ") + Fmt::plural(session.members.size(), QStringLiteral("process")) + QStringLiteral(", ")
        + Fmt::mb(session.footprintBytes());
}

QString SessionsView::sessionSubject(const AgentSession& session, const QDateTime& now)
{
    QString subject = toolName(session.tool) + QStringLiteral(" session");
    if (session.members.isEmpty())
        return subject;
    // Clock times as the history page writes them.
    const QDateTime started = session.members.first().started.toLocalTime();
    // Both dates are compared in local time. At two hours ahead of UTC, a start at 23:30 UTC is
    // 01:30 on the next local day, so comparing UTC dates could add or drop the day wrongly.
    const QString format = started.date() == now.toLocalTime().date() ? QStringLiteral("HH:mm") : QStringLiteral("d MMM HH:mm");
    return subject + QStringLiteral(" from ") + QLocale().toString(started, format);
}

int64_t SessionsView::freeCount(const Snapshot& snap)
{
    return Actions::programCount(snap.freeable(), snap.processes);
}

QString SessionsView::runningText(int64_t processes)
{
    return Actions::endingText(processes);
}
