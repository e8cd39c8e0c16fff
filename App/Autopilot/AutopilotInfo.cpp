// The autopilot's explanatory sheet, its texts and its loader.

#include "App/Autopilot/AutopilotInfo.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/FocusFrame.h"
#include "App/Info/InfoPage.h"
#include "Core/Base/Fmt.h"
#include "Core/Log/Log.h"
#include "Platform/Self/AppInfo.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QVBoxLayout>

namespace AutopilotTexts {

// There is no default label, so a compiler that warns about unhandled enumerators can point at a
// new action. A value outside the list gives an empty title.
QString title(Decision::Action action)
{
    switch (action) {
    case Decision::Action::demote: return QStringLiteral("Slow busy background work");
    case Decision::Action::pause: return QStringLiteral("Pause idle apps");
    case Decision::Action::end: return QStringLiteral("End old leftovers");
    case Decision::Action::restart: return QStringLiteral("Restart a leaking editor's extensions");
    }
    return {};
}

QString counts(const ShadowRecord::Rule& rule)
{
    // The arg calls bind to the last literal alone, before the pieces are joined, so nothing in
    // the title can be taken for a place marker.
    QString line = title(rule.action) + QStringLiteral(" — ") + Fmt::plural(rule.decided, QStringLiteral("choice"))
        + QStringLiteral(", %1 scored, %2 wrong").arg(rule.resolved).arg(rule.regrets);
    // The answers are left out until there is at least one, so a rule nobody was asked about does
    // not end in two zeros.
    if (rule.accepted + rule.dismissed >= 1)
        line += QStringLiteral(" · you said yes %1, no %2").arg(rule.accepted).arg(rule.dismissed);
    return line;
}

// Only the start of the outcome is tested, so whatever follows "regret" still reads as wrong. An
// outcome with any other beginning reads as right.
QString outcomeWord(const std::optional<QString>& outcome)
{
    if (!outcome)
        return QStringLiteral("not scored yet");
    return outcome->startsWith(QStringLiteral("regret")) ? QStringLiteral("wrong") : QStringLiteral("right");
}

// The target goes in exactly as the entry holds it; ChoiceLine makes it displayable before it
// calls this.
QString choiceLine(const ShadowRecord::Entry& entry)
{
    return AppInfo::dayTime(entry.at) + QStringLiteral(" · would ")
        + Decision::rawValue(entry.action) + QLatin1Char(' ') + entry.target + QStringLiteral(" · ")
        + outcomeWord(entry.outcome);
}

// Measures the whole line, then takes the excess out of the target alone. If the line needs 500
// and has 420, a target 200 wide is elided to fit 120. When the other parts alone are too wide,
// the target's room stops at 0 and the line still runs over.
QString choiceLine(const ShadowRecord::Entry& entry, const QFontMetrics& metrics, int width)
{
    const QString whole = choiceLine(entry);
    const int over = metrics.horizontalAdvance(whole) - width;
    if (over <= 0 || entry.target.isEmpty())
        return whole;
    // A changed copy goes back through the plain form, so both forms keep the same wording and the
    // caller's entry stays as it was.
    ShadowRecord::Entry cut = entry;
    cut.target = metrics.elidedText(entry.target, Qt::ElideMiddle, qMax(0, metrics.horizontalAdvance(entry.target) - over));
    return choiceLine(cut);
}

// Walks the entries from the back and stops at five matches or at the front. Newest first
// therefore depends on the record keeping its entries oldest first. A rule without entries gives
// an empty list.
QList<ShadowRecord::Entry> recent(const ShadowRecord& record, Decision::Action action)
{
    QList<ShadowRecord::Entry> newest;
    for (auto it = record.entries.crbegin(); it != record.entries.crend() && newest.size() < 5; ++it)
        if (it->action == action)
            newest.append(*it);
    return newest;
}

// Keeps the order of the given list and does no sorting or cutting, so both are up to whoever
// fills it.
std::optional<QString> mostWrong(const QList<ShadowRecord::TargetCount>& counts)
{
    if (counts.isEmpty())
        return std::nullopt;
    QStringList parts;
    for (const auto& c : counts)
        parts.append(QStringLiteral("%1 (%2)").arg(c.target).arg(c.count));
    return parts.join(QStringLiteral(", "));
}

} // namespace AutopilotTexts

namespace {

// A recent choice on one line in the secondary colour, its target cut in the middle when narrow.
class ChoiceLine : public QWidget {
public:
    ChoiceLine(ShadowRecord::Entry entry, QWidget* parent)
        : QWidget(parent)
        , entry_(std::move(entry))
    {
        // The program's name as it is (Fmt::visible).
        entry_.target = Fmt::visible(entry_.target);
        // Set before any measuring: the size hints and the elision work with this widget's own
        // font metrics.
        setFont(RVFont::rvMono());
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The name and the tooltip carry the uncut line, so a target shortened on screen can still
        // be read in full.
        setAccessibleName(AutopilotTexts::choiceLine(entry_));
        setToolTip(accessibleName());
    }
    // Worked out anew from the current width at each paint, so a resize leaves no stale text
    // behind.
    QString elided() const { return AutopilotTexts::choiceLine(entry_, fontMetrics(), width()); }
    QSize sizeHint() const override
    {
        // Asks for the width of the uncut line. The layout may give less, and then the painted
        // text is elided.
        return { fontMetrics().horizontalAdvance(AutopilotTexts::choiceLine(entry_)), fontMetrics().height() };
    }
    // A minimum width of 0 lets the layout squeeze the line. With the full text as the minimum, a
    // long target would push the content wider than the scroll view and never be cut.
    QSize minimumSizeHint() const override { return { 0, fontMetrics().height() }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(RVColor::secondary(palette()));
        // This drawText takes the baseline, not the top, so the ascent puts the top of the text at
        // the widget's upper edge.
        painter.drawText(QPoint(0, fontMetrics().ascent()), elided());
    }

private:
    // Its target has already been through Fmt::visible, so the uses above need not repeat that.
    ShadowRecord::Entry entry_;
};

// A heading over a wrapped body in one widget, owned by the parent. The caller still has to add
// the block to a layout, and can name it first, as the "mostWrong" block does.
QWidget* para(const QString& title, const QString& body, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* heading = new QLabel(title, block);
    heading->setFont(RVFont::rvLabel());
    heading->setWordWrap(true);
    column->addWidget(heading);
    QLabel* text = secondaryLabel(body, RVFont::rvCallout(), block);
    text->setWordWrap(true);
    column->addWidget(text);
    return block;
}

} // namespace

// Builds the whole sheet once from the record. The labels hold finished texts and the choice lines
// hold copies of their entries, so the record is not needed afterwards and later changes to it do
// not show.
AutopilotInfo::AutopilotInfo(const ShadowRecord& record, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sheet.autopilot"));
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("How Autopilot learns"), this);
    heading->setFont(RVFont::rvHeadline());
    column->addWidget(heading);

    auto* scroll = new QScrollArea(this);
    // The bar's place is taken at any height, so the width the texts wrap in does not depend on
    // whether the content needs scrolling.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which is what makes the labels wrap and the choice
    // lines elide.
    scroll->setWidgetResizable(true);
    // The same cap stands in the minimum height set further down, and the two belong together:
    // content 300 high gets a minimum of 300, content 900 high gets 420 and scrolls.
    scroll->setMaximumHeight(420);
    FocusFrame::follow(scroll);
    auto* content = new QWidget(scroll);
    auto* items = new QVBoxLayout(content);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);
    items->addWidget(para(QStringLiteral("Learning — not acting yet (shadow mode)"),
        QStringLiteral("Every few seconds it decides what it would do, and does nothing. An hour later it checks "
                       "whether that choice would have been wrong."), content));
    items->addWidget(para(QStringLiteral("Would have been wrong (a regret)"),
        QStringLiteral("You came back to an app it would have paused, or a process it would have slowed woke up "
                       "to work. Each choice is scored 60 minutes after it is made."), content));
    items->addWidget(para(QStringLiteral("The 5% line (the gate)"),
        QStringLiteral("A rule can be turned on only after at least %1 scored choices over a full week, wrong "
                       "less than 5% of the time, and only once you approve it.").arg(30), content));
    items->addWidget(para(QStringLiteral("Autopilot would… (suggest mode)"),
        QStringLiteral("The panel offers what it would do, as two buttons. Do it acts now, undoable for ten "
                       "minutes. Not this counts as a wrong call and hides that one for a day. Your answers are "
                       "the evidence a rule is judged on."), content));
    items->addWidget(para(QStringLiteral("End leftovers automatically"),
        QStringLiteral("The one rule that works today.")
            + QStringLiteral(" It ends only programs from ended AI sessions that pass the safety check, and logs "
                             "every one."), content));
    // Blocks come in the record's own order, not the page's. A rule without entries shows just its
    // counts line.
    for (const auto& rule : record.rules) {
        auto* block = new QWidget(content);
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        auto* countsLine = new QLabel(AutopilotTexts::counts(rule), block);
        countsLine->setFont(RVFont::rvLabel());
        // Every line wraps: one that cannot would widen the content past the scroll view's edge.
        countsLine->setWordWrap(true);
        countsLine->setObjectName(QStringLiteral("counts.") + rule.id());
        lines->addWidget(countsLine);
        for (const auto& entry : AutopilotTexts::recent(record, rule.action)) {
            auto* line = new ChoiceLine(entry, block);
            line->setObjectName(QStringLiteral("entry.%1").arg(entry.id));
            lines->addWidget(line);
        }
        items->addWidget(block);
    }
    if (const auto wrong = AutopilotTexts::mostWrong(record.mostRegretted)) {
        // The names are joined as recorded, so the finished list is made displayable here in one
        // go.
        QWidget* block = para(QStringLiteral("Most often wrong about"), Fmt::visible(*wrong), content);
        block->setObjectName(QStringLiteral("mostWrong"));
        items->addWidget(block);
    }
    items->addStretch(1);
    // Set only after the layout is filled, so the size hint read next covers all of the content.
    // The scroll area owns the content from here on.
    scroll->setWidget(content);
    // As tall as its content, up to the cap: the scroll view alone would ask for little.
    scroll->setMinimumHeight(qMin(420, content->sizeHint().height()));
    column->addWidget(scroll);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* closeButton = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    closeButton->setObjectName(QStringLiteral("close"));
    // A dialog's Escape rejects it; the reject role makes Close the cancel action either way.
    connect(buttons, &QDialogButtonBox::rejected, this, [close] { if (close) close(); });
    column->addWidget(buttons);
}

// Starts with the progress indicator alone; reading waits for the show event. The default reader
// captures the log folder now, on the constructing thread, so the pool thread does not have to ask
// for it.
AutopilotInfoLoader::AutopilotInfoLoader(std::function<void()> close, Reader reader, QWidget* parent)
    : QWidget(parent)
    , close_(std::move(close))
    , reader_(reader ? std::move(reader) : Reader([dir = Log::dir()] { return ShadowRecord::load(dir); }))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* waiting = new QWidget(this);
    waiting->setFixedSize(420, 200);
    auto* centre = new QVBoxLayout(waiting);
    auto* busy = new QProgressBar(waiting);
    // An empty range turns the bar into a busy indicator, as the length of the read is unknown.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    centre->addWidget(busy, 0, Qt::AlignCenter);
    // Remembered so that take() knows which widget to swap out.
    content_ = waiting;
    column->addWidget(waiting);
}

// The record is read on a pool thread, then handed to take() through the GUI thread's event queue.
// Showing the loader again starts another read, and the current sheet stays until that one
// arrives.
void AutopilotInfoLoader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The loader may be destroyed while the read runs. The pool thread only carries this pointer
    // along; it is tested on the GUI thread, where widgets are deleted, so the loader cannot
    // vanish between the test and the call.
    QPointer<AutopilotInfoLoader> self(this);
    // A copy for the task, which must not reach into the loader for its member.
    Reader reader = reader_;
    QThreadPool::globalInstance()->start([self, reader] {
        ShadowRecord record = reader();
        // The application object is the target because the loader may be gone by the time the read
        // ends. Queued delivery moves the rest to the GUI thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, record = std::move(record)] {
            if (self)
                self->take(record);
        }, Qt::QueuedConnection);
    });
}

// Swaps the new sheet in for whatever is shown: the indicator the first time, the previous sheet
// after that. The window is resized only when the loader sits inside another one.
void AutopilotInfoLoader::take(ShadowRecord record)
{
    // Stored first, because the sheet is built from the member.
    record_ = std::move(record);
    auto* sheet = new AutopilotInfo(*record_, close_, this);
    // The layout hands back the item it held for the indicator; it is ours to delete.
    delete layout()->replaceWidget(content_, sheet);
    // Replacing a widget takes it out of the layout but leaves it alive as a child, so it has to
    // be deleted separately.
    content_->deleteLater();
    content_ = sheet;
    // The sheet's window was sized for the progress indicator.
    if (window() != this)
        window()->adjustSize();
}
