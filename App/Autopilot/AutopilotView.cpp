// The Autopilot page: header, rule rows, the empty state, "Works now", and the approvals they write.
#include "App/Autopilot/AutopilotView.h"

#include "App/Autopilot/LiveLeftoversRule.h"
#include "App/Autopilot/RuleTrack.h"
#include "App/Design/ContentUnavailable.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/FitWidth.h"
#include "App/Design/FocusFrame.h"
#include "App/Design/InfoButton.h"
#include "App/Design/ProgressView.h"
#include "App/Design/Readout.h"
#include "App/Design/RowGroup.h"
#include "App/Design/Switch.h"
#include "App/Design/VerdictMark.h"
#include "App/Navigation/Nav.h"
#include "Core/Autopilot/Approvals.h"
#include "Core/Autopilot/LiveAutopilot.h"
#include "Core/Base/Background.h"
#include "Core/Monitor/Monitor.h"
#include "Platform/Process/Priority.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace AutopilotFigures;

namespace {

// The system's title-3 style at regular weight.
QFont title3()
{
    QFont font = RVFont::rvHeadline();
    // The headline font is adjusted in a local copy, so other users of that style keep their
    // weight.
    font.setWeight(QFont::Normal);
    return font;
}

// The label has no parent yet; it gets one when its layout is installed on a widget. The secondary
// colour is a palette role, not a fixed colour, so it follows a palette change.
QLabel* text(const QString& s, const QFont& font, bool secondary = false)
{
    auto* label = new QLabel(s);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A header item whose first baseline meets the readout's: moved down in a holder by the difference
// of the ascents (the item's text starts at its top: a label, or a mark as tall as its text).
void onBaseline(QHBoxLayout* row, QWidget* item, const Readout* readout, int leading = 0)
{
    // With an ascent of 58 in the readout and 17 in the item, the item moves down by 41.
    const int top = QFontMetrics(readout->numberFont()).ascent() - QFontMetrics(item->font()).ascent();
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    // An item with the larger ascent stays at the top, since the margin does not go below 0. The
    // leading gap lies inside the holder and adds to the row's own spacing.
    column->setContentsMargins(leading, qMax(0, top), 0, 0);
    column->addWidget(item, 0, Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(holder, 0, Qt::AlignTop);
}

// The toolbar's info button rides over the header's top padding at the page's trailing edge.
class Page : public QWidget {
public:
    using QWidget::QWidget;
    // Placed by hand in resizeEvent and not part of a layout. While it is null, resizing does
    // nothing extra.
    QWidget* corner = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (corner) {
            const QSize size = corner->sizeHint();
            // 24 from the right edge and 8 from the top: on a page 800 wide, a button 20 wide
            // starts at 756.
            corner->setGeometry(width() - 24 - size.width(), 8, size.width(), size.height());
            corner->raise();
        }
    }
};

} // namespace

// Takes all rows together, so each column gets one width and the rows line up. The default widths
// are the starting point, and the fonts must be those the labels are drawn in.
AutopilotView::RowWidths AutopilotView::rowWidths(const QList<Row>& rows, const QFont& title, const QFont& figure,
                                                  const QFont& verdict)
{
    const RowWidths design;
    QStringList titles;
    // Always measured along, so the column has room for the three-digit figure even when no row
    // shows it.
    QStringList figures{QStringLiteral("100%")};
    int mark = 0;
    for (const Row& r : rows) {
        titles << r.title;
        figures << r.percentText;
        // The mark reports its own width, so its column is sized by the widest mark and not by the
        // word's text alone.
        mark = std::max(mark, VerdictMark::widthFor(r.word, verdict));
    }
    return {FitWidth::atLeast(design.title, titles, title), FitWidth::atLeast(design.figure, figures, figure),
            std::max(design.word, mark)};
}

// Sets up only the waiting indicator and the info button; the content comes from build() once a
// record has been read. The approvals are loaded here, and flip() keeps them current from then on.
AutopilotView::AutopilotView(Monitor* monitor, Nav* nav, Log::Sink log, QString logDir, QWidget* parent)
    : QWidget(parent)
    , monitor_(monitor)
    , nav_(nav)
    , log_(std::move(log))
    , logDir_(std::move(logDir))
    , approved_(Approvals::actions())
{
    setObjectName(QStringLiteral("page.autopilot"));
    setAccessibleName(QStringLiteral("Autopilot"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* page = new Page(this);
    column->addWidget(page);
    stack_ = new QStackedLayout(page);
    waiting_ = new ProgressView(QStringLiteral("Reading what it learned…"));
    stack_->addWidget(waiting_);
    info_ = new InfoButton(Info::autopilot(), nav, page);
    // The button is a child of the page but in no layout, so the page needs this pointer to place
    // it.
    page->corner = info_;
}

AutopilotFigures::Header AutopilotView::header() const
{
    // Empty until a record has arrived. The namespace is spelled out because inside the class the
    // plain name means this method.
    return record_ ? AutopilotFigures::header(*record_, approved_) : AutopilotFigures::Header();
}

QList<AutopilotFigures::Row> AutopilotView::rows() const
{
    return record_ ? AutopilotFigures::rows(*record_, approved_) : QList<AutopilotFigures::Row>();
}

// One read serves the page's whole life: a record already held, or a read still running, keeps a
// later show from starting another.
void AutopilotView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!record_ && !reading_)
        read();
}

void AutopilotView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The rows' columns are measured in the fonts of the build: a new desktop font measures again.
    const bool font = event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange;
    // Several font events can arrive in a row, and the flag folds them into one rebuild. The zero
    // timer puts that off until the current event has been handled, and is dropped if the page is
    // destroyed first. Without a record there is nothing to measure, and build() could not run.
    if (font && record_ && !remeasuring_) {
        remeasuring_ = true;
        QTimer::singleShot(0, this, [this] {
            remeasuring_ = false;
            build();
        });
    }
}

void AutopilotView::read()
{
    // Set before the work starts, so a show during the read does not start a second one. take()
    // clears it.
    reading_ = true;
    // On the application's pool, which quitting waits for; a page closed meanwhile drops the record.
    Background::run(QThreadPool::globalInstance(), this, [dir = logDir_] {
        Priority::lowerCurrentThread();
        return ShadowRecord::load(dir);
    }, [this](const ShadowRecord& record) { take(record); });
}

// The record has to be stored before build(), which reads it directly and through header() and
// rows().
void AutopilotView::take(ShadowRecord record)
{
    reading_ = false;
    record_ = std::move(record);
    build();
}

// Needs a record: it is dereferenced below without a check, and both callers see to that. Makes
// the content anew from the record and the approvals; changes of approval alone go through
// follow() instead.
void AutopilotView::build()
{
    if (content_) {
        // Removing the widget from the stack does not delete it. The deletion waits for the event
        // loop, so events still under way can finish.
        stack_->removeWidget(content_);
        content_->deleteLater();
    }
    // These point into the content just given up. Cleared here, they stay empty if no rules are
    // listed, and follow() then finds nothing to update.
    switches_.clear();
    rowViews_.clear();
    leftovers_ = nullptr;

    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const Header h = header();
    auto* head = new QHBoxLayout;
    head->setContentsMargins(24, 32, 24, 24);
    head->setSpacing(8);
    readout_ = new Readout(h.value, h.unit, 64, Readout::State::resolved);
    head->addWidget(readout_, 0, Qt::AlignTop);
    onBaseline(head, text(QStringLiteral("wrong so far"), title3(), true), readout_);
    // Kept in a member because follow() changes its word and tooltip when a switch is flipped.
    mark_ = new VerdictMark(Tone::advice, h.word);
    mark_->setToolTip(h.help);
    onBaseline(head, mark_, readout_, 8);
    head->addStretch(1);
    // The words in the secondary colour, the figure in the primary one and semibold, on one line.
    auto* gate = new QWidget;
    auto* gateLine = new QHBoxLayout(gate);
    gateLine->setContentsMargins(0, 0, 0, 0);
    // One space wide in the same font, so the two labels read as a single phrase.
    gateLine->setSpacing(QFontMetrics(title3()).horizontalAdvance(QLatin1Char(' ')));
    QFont figure = title3();
    figure.setWeight(QFont::DemiBold);
    gateLine->addWidget(text(QStringLiteral("Turns on under"), title3(), true), 0, Qt::AlignTop);
    gateLine->addWidget(text(QStringLiteral("5%"), figure), 0, Qt::AlignTop);
    gate->setToolTip(QStringLiteral("A rule can be turned on only after a week of choices with fewer than 5% wrong"));
    // The phrase is split over two labels, so the holder carries it whole for assistive tools.
    gate->setAccessibleName(QStringLiteral("Turns on under 5%"));
    onBaseline(head, gate, readout_);
    column->addLayout(head);

    // Only the part below the header scrolls; the header was added to the outer column and stays
    // put.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FocusFrame::follow(scroll);
    auto* body = new QWidget;
    auto* parts = new QVBoxLayout(body);
    parts->setContentsMargins(24, 0, 24, 20);
    parts->setSpacing(24);

    if (showsRules(*record_)) {
        auto* group = new RowGroup;
        group->setObjectName(QStringLiteral("rules"));
        // One scale for the whole list, so the lengths of the bars can be compared between rows.
        const double top = trackTop(*record_);
        const QList<Row> shown = rows();
        // These must be the fonts used for the title, figure and verdict below; otherwise the
        // fixed widths would not fit the texts.
        const RowWidths widths = rowWidths(shown, RVFont::rvBody(), RVFont::rvMonoNumber(), RVFont::rvVerdictWord());
        bool first = true;
        for (const Row& r : shown) {
            // Dividers go between rows, so the first row has none above it.
            if (!first)
                group->addRow(new RowDivider(16));
            auto* rowView = new QWidget;
            rowView->setMinimumHeight(56);
            rowView->setAccessibleName(r.accessibleName);
            auto* line = new QHBoxLayout(rowView);
            line->setContentsMargins(16, 0, 16, 0);
            line->setSpacing(16);
            auto* title = text(r.title, RVFont::rvBody());
            title->setFixedWidth(widths.title);
            line->addWidget(title);
            // The only stretching item in the row. As the other columns have shared widths, the
            // tracks start and end at the same place in row after row.
            line->addWidget(new RuleTrack(r.regretPercent, top, r.over, first), 1);
            auto* figure = text(r.percentText, RVFont::rvMonoNumber());
            figure->setFixedWidth(widths.figure);
            figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(figure);
            auto* word = new QWidget;
            word->setFixedWidth(widths.word);
            auto* wordLine = new QHBoxLayout(word);
            wordLine->setContentsMargins(0, 0, 0, 0);
            wordLine->addWidget(new VerdictMark(r.tone, r.word));
            wordLine->addStretch(1);
            line->addWidget(word);
            auto* toggle = new Switch;
            toggle->setChecked(r.approved);
            toggle->setEnabled(r.switchEnabled);
            toggle->setToolTip(r.statusSentence);
            toggle->setAccessibleName(r.title);
            // The click comes long after the list of rows is gone, so the handler holds a value of
            // its own.
            const Decision::Action action = r.action;
            connect(toggle, &Switch::clicked, this, [this, action](bool on) { flip(action, on); });
            line->addWidget(toggle);
            group->addRow(rowView);
            // Kept by action so that follow() can find the widgets of a row again.
            switches_.insert(r.action, toggle);
            rowViews_.insert(r.action, rowView);
            first = false;
        }
        parts->addWidget(group);
    } else {
        auto* empty = new ContentUnavailable(QStringLiteral("Still learning"), QStringLiteral("airplane"),
                                             QStringLiteral("It has not made a choice yet. Check back in an hour."));
        empty->setMinimumHeight(200);
        parts->addWidget(empty);
    }

    // Added in both cases, so this section also stands under the empty state.
    auto* works = new QVBoxLayout;
    works->setSpacing(8);
    works->addWidget(text(QStringLiteral("Works now"), RVFont::rvLabel()));
    auto* group = new RowGroup;
    auto* holder = new QWidget;
    holder->setMinimumHeight(60);
    auto* padded = new QHBoxLayout(holder);
    padded->setContentsMargins(16, 0, 16, 0);
    // Made anew with each build, since the previous one goes away with the old content.
    leftovers_ = new LiveLeftoversRule(monitor_, nav_, log_);
    padded->addWidget(leftovers_);
    group->addRow(holder);
    works->addWidget(group);
    parts->addLayout(works);
    parts->addStretch(1);

    scroll->setWidget(body);
    rvGround(scroll);
    column->addWidget(scroll, 1);

    stack_->addWidget(content_);
    // Adding a widget to the stack does not show it while the waiting indicator is current, so the
    // switch is made explicitly.
    stack_->setCurrentWidget(content_);
    // The content came after the corner button and would stand over it, taking its clicks.
    info_->raise();
}

// The set is changed first, because saving and follow() both work from it. follow() comes last and
// brings the header and rows in line with the new approvals.
void AutopilotView::flip(Decision::Action action, bool on)
{
    if (on)
        approved_.insert(action);
    else
        approved_.remove(action);
    // Hands over the complete set, not just the rule that changed.
    Approvals::setActions(approved_);
    Log::to(log_, QStringLiteral("autopilotApproval"),
            QJsonObject { { QStringLiteral("action"), Decision::rawValue(action) }, { QStringLiteral("approved"), on } });
    follow();
}

// Changes the existing widgets in place. A rebuild would replace the very switch whose click is
// being handled and lose the scroll position. The readout and the tracks are left alone, as their
// figures depend on the record and not on the approvals.
void AutopilotView::follow()
{
    if (!record_)
        return;
    const Header h = header();
    mark_->setWord(h.word);
    mark_->setToolTip(h.help);
    for (const Row& r : rows()) {
        // The lookup gives null for an action without a switch, as when the empty state is shown,
        // and the row is then skipped.
        if (Switch* toggle = switches_.value(r.action)) {
            toggle->setChecked(r.approved);
            // Turning a rule off can lock its switch at once: if its standing is no longer ready,
            // only the approval kept it enabled.
            toggle->setEnabled(r.switchEnabled);
            toggle->setToolTip(r.statusSentence);
        }
        if (QWidget* rowView = rowViews_.value(r.action))
            rowView->setAccessibleName(r.accessibleName);
    }
}
