// The History page: its three states, the header with the span picker, and the body of charts and lists.
#include "App/History/HistoryView.h"

#include "App/Design/AppIcons.h"
#include "App/Design/ChartLegend.h"
#include "App/Design/ClampedLabel.h"
#include "App/Design/ContentUnavailable.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Divider.h"
#include "App/Design/FitWidth.h"
#include "App/Design/FocusFrame.h"
#include "App/Design/Hero.h"
#include "App/Design/IconView.h"
#include "App/Design/InfoButton.h"
#include "App/Design/ModePicker.h"
#include "App/Design/ProgressView.h"
#include "App/Design/VerdictMark.h"
#include "App/History/HistoryCharts.h"
#include "Core/Base/Fmt.h"
#include "Core/History/HistoryModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace HistoryFigures;

namespace {
// What Mirev did names programs and apps: as they are (Fmt::visible).
QLabel* text(const QString& s, const QFont& font, QWidget* parent = nullptr, bool secondary = false)
{
    auto* label = new QLabel(Fmt::visible(s), parent);
    label->setFont(font);
    // A palette role rather than a fixed color, so the label follows a change of palette.
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* heading(const QString& s)
{
    auto* label = text(s, RVFont::rvLabel());
    label->setContentsMargins(0, 8, 0, 0);
    return label;
}

// Hands out a function instead of a color, so the color is resolved against whatever palette the
// legend mark is given.
std::function<QColor(const QPalette&)> signalFill()
{
    return [](const QPalette& pal) { return RVColor::rvSignalFill().resolve(pal); };
}

QWidget* eventList(const QList<HistoryEvent>& events)
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* title = text(QStringLiteral("What Mirev did"), RVFont::rvLabel());
    title->setContentsMargins(0, 8, 0, 8);
    col->addWidget(title);
    if (events.isEmpty())
        col->addWidget(text(QStringLiteral("Nothing freed in this span."), RVFont::rvCallout(), nullptr, true));
    // The list is already limited to the newest ten and put in display order; the rows below are
    // added as they come.
    const QList<EventRow> rows = eventRows(events);
    QStringList times;
    for (const EventRow& e : rows)
        times << e.time;
    // Measured over all the shown times before any row is built, so that each row gets the same
    // width and the texts after the times line up.
    const int timeWidth = HistoryView::timeColumnWidth(times, RVFont::rvMono());
    for (const EventRow& e : rows) {
        col->addWidget(new Divider);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(16);
        auto* time = text(e.time, RVFont::rvMono(), nullptr, true);
        time->setFixedWidth(timeWidth);
        row->addWidget(time);
        row->addWidget(text(e.what, RVFont::rvBody()));
        row->addStretch(1);
        if (!e.amount.isEmpty())
            row->addWidget(text(e.amount, RVFont::rvMono(), nullptr, true));
        auto* mark = new VerdictMark(e.allEnded ? Tone::safe : Tone::caution, e.word);
        row->addWidget(mark);
        col->addLayout(row);
    }
    return w;
}
}

HistoryView::HistoryView(HistoryModel* store, Nav* nav, std::optional<QDateTime> now, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , now_(std::move(now))
{
    setObjectName(QStringLiteral("page.history"));
    stack_ = new QStackedLayout(this);

    loading_ = new ProgressView(QStringLiteral("Reading the log…"));
    collecting_ = new ContentUnavailable(QStringLiteral("Collecting"), QStringLiteral("clock"),
                                         QStringLiteral("History fills in hour by hour. Check back soon."));
    content_ = new QWidget;
    {
        auto* col = new QVBoxLayout(content_);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto* trailing = new QWidget;
        auto* tools = new QHBoxLayout(trailing);
        tools->setContentsMargins(0, 0, 0, 0);
        tools->setSpacing(12);
        // The picker carries plain values, so each Span travels as an int and is cast back when
        // picked. The order of the enum doesn't matter, but both casts must stay in step.
        picker_ = new ModePicker({ { QVariant::fromValue(static_cast<int>(Span::day)), label(Span::day) },
                                   { QVariant::fromValue(static_cast<int>(Span::week)), label(Span::week) } },
                                 QVariant::fromValue(static_cast<int>(span_)));
        connect(picker_, &ModePicker::picked, this, [this](const QVariant& v) { setSpan(static_cast<Span>(v.toInt())); });
        tools->addWidget(picker_);
        info_ = new InfoButton(Info::page(Destination::history), nav);
        tools->addWidget(info_);
        hero_ = new Hero({ QString(), QStringLiteral("GB"), false, 40, QString(), QString() }, trailing);
        col->addWidget(hero_);
        scroll_ = new QScrollArea;
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        // A bar that came and went with the body's height could change the viewport's width and
        // lay the charts out anew.
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        FocusFrame::follow(scroll_);
        col->addWidget(scroll_, 1);
    }
    stack_->addWidget(loading_);
    stack_->addWidget(collecting_);
    stack_->addWidget(content_);

    // The store may be null; the page then stays in its loading state.
    if (store_)
        connect(store_, &HistoryModel::dataChanged, this, &HistoryView::follow);
    // Picks the state at once, as the store may already hold data and would then have no change to
    // announce.
    follow();
}

int HistoryView::timeColumnWidth(const QStringList& times, const QFont& font)
{
    return FitWidth::atLeast(timeWidth, times, font);
}

int HistoryView::labelColumnWidth(const QStringList& names, const QFont& font)
{
    // Names count for at most 28 average characters, so one long name can't push the charts aside.
    // At 7 per character that is 196, plus the icon and its gap. The result never falls below the
    // lanes' own label width.
    const int most = QFontMetrics(font).averageCharWidth() * 28;
    return std::max(LaneChart::labelWidth, std::min(FitWidth::widest(names, font), most) + iconSide + iconGap);
}

int HistoryView::chartHeight(int height)
{
    // Leaves 92 of the viewport for what follows the chart, so the page shows that there is more
    // below: 700 gives 608. Below a viewport of 312 the chart keeps 220 and the page scrolls.
    return std::max(height - 92, 220);
}

HistoryView::State HistoryView::state() const
{
    // Both tests come before any use of the data, so State::content promises rebuild() a store,
    // its data and at least two hours. range() relies on that, as it reads the first and last
    // hour.
    if (!store_ || !store_->data())
        return State::loading;
    return store_->data()->hours.size() < 2 ? State::collecting : State::content;
}

void HistoryView::setSpan(Span span)
{
    // Stops a needless rebuild. As span_ is stored before the picker is told, a picked signal
    // coming back with the same span would also end here.
    if (span_ == span)
        return;
    span_ = span;
    picker_->setSelection(QVariant::fromValue(static_cast<int>(span)));
    rebuild();
}

void HistoryView::setScrub(const std::optional<QDateTime>& scrub)
{
    // Kept in the page and not just in the chart, because rebuild() replaces the chart and hands
    // the time to the new one.
    scrub_ = scrub;
    if (swap_)
        swap_->setScrub(scrub);
    placeCard();
}

void HistoryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asks for fresh data each time the page appears; the result arrives through dataChanged and
    // follow().
    if (store_)
        store_->refresh();
}

void HistoryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The chart's height is fixed from the viewport, so the layout won't stretch it and each
    // resize must set it again. There is no chart before the first rebuild.
    if (swap_)
        swap_->setFixedHeight(chartHeight(scroll_->viewport()->height()));
    placeCard();
}

void HistoryView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Column widths are measured in the fonts of the build: a new desktop font measures again.
    const bool font = event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange;
    // One font change can reach the page as several events. The flag folds them into a single
    // rebuild, run from the event loop once they have been delivered.
    if (font && !remeasuring_) {
        remeasuring_ = true;
        QTimer::singleShot(0, this, [this] {
            remeasuring_ = false;
            rebuild();
        });
    }
}

// Runs at construction and after each change of the data. Only the content state builds a body;
// the other two pages are fixed.
void HistoryView::follow()
{
    const State s = state();
    stack_->setCurrentWidget(s == State::loading ? loading_ : s == State::collecting ? collecting_ : content_);
    if (s == State::content)
        rebuild();
}

void HistoryView::rebuild()
{
    // setSpan() and the font timer call this in any state, so it checks for itself that there is
    // data to draw.
    if (state() != State::content)
        return;
    const HistoryData& data = *store_->data();
    // One range serves the headline, both kinds of chart and the lanes, so that their time axes
    // agree.
    const Range r = range(data, span_, now_);
    hours_ = hoursIn(data.hours, r);
    const QList<HistoryEvent> events = eventsIn(data.events, r);
    // Asked with the same bounds as in headline(), so the fix marked in the chart is the one the
    // header names.
    const auto drop = data.biggestDrop(r.lower, r.upper);

    headline_ = HistoryFigures::headline(data, r);
    hero_->setContent({ headline_.value, QStringLiteral("GB"), false, 40, headline_.label, headline_.line });

    // Read while the old body is still in place; replacing it would lose the position.
    const int scrollY = scroll_->verticalScrollBar()->value();
    // The new body is built in full beside the old one, which stays in the scroll area until the
    // swap at the end. From here on the members point into the new body.
    body_ = new QWidget;
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(24, 0, 24, 24);
    col->setSpacing(16);

    swap_ = new SwapChart;
    swap_->set(hours_, events, r, drop ? std::optional<HistoryEvent>(drop->event) : std::nullopt, span_);
    swap_->setFixedHeight(chartHeight(scroll_->viewport()->height()));
    // Puts the hover rule back at the time it had, so new data arriving under a resting pointer
    // doesn't clear it.
    swap_->setScrub(scrub_);
    connect(swap_, &SwapChart::scrubbed, this, &HistoryView::setScrub);
    // A child of the chart: it floats over the plot outside the layout and is deleted with the
    // chart. It stays hidden until placeCard() finds an hour for it.
    card_ = new HourCard(swap_);
    card_->hide();
    col->addWidget(swap_);
    col->addWidget(new ChartLegend({
        { LegendMark::fill(LegendMark::primaryAt(0.25)), QStringLiteral("Memory spilled to disk, hourly average") },
        { LegendMark::dashedLine(LegendMark::primaryAt(0.6)), QStringLiteral("Mirev freed memory, or you quit an app") },
        { LegendMark::line(signalFill()), QStringLiteral("The hour you are pointing at") },
    }));
    col->addWidget(heading(QStringLiteral("What was running")));
    QFont nameFont = RVFont::rvCallout();
    nameFont.setWeight(QFont::Medium);
    // Ranked over the hours of the chosen span only, so switching the span can change which apps
    // appear.
    const QStringList apps = topApps(hours_);
    // The lanes below get this same width, so the app bands and the lane bars start at the same x
    // and a moment lines up down the page.
    const int labelWidth = labelColumnWidth(apps, nameFont);
    for (const QString& app : apps) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        auto* labelColumn = new QWidget;
        labelColumn->setFixedWidth(labelWidth);
        auto* labelRow = new QHBoxLayout(labelColumn);
        labelRow->setContentsMargins(0, 0, 0, 0);
        labelRow->setSpacing(iconGap);
        auto* icon = new IconView(AppIcons::ref(app, {}), iconSide);
        icon->follow(app);
        labelRow->addWidget(icon);
        // One line, cut with "…" where the column ends.
        auto* name = new ClampedLabel(app, 1);
        name->setFont(nameFont);
        name->setToolTip(Fmt::visible(app));
        name->setObjectName(QStringLiteral("app.") + app);
        labelRow->addWidget(name, 1, Qt::AlignVCenter);
        row->addWidget(labelColumn);
        row->addWidget(new AppChart(app, hours_, events, r), 1);
        col->addLayout(row);
    }
    col->addWidget(new ChartLegend({
        { LegendMark::fill(LegendMark::primaryAt(0.25)), QStringLiteral("Each app's memory over time (thicker = more)") },
        { LegendMark::dashedLine(LegendMark::primaryAt(0.6)), QStringLiteral("A fix") },
    }));
    const QList<HistoryData::Lane> lanes = laneRows(data.lanes(r.lower, r.upper));
    // Without leftovers the heading and the legend are dropped too, rather than standing over an
    // empty chart.
    if (!lanes.isEmpty()) {
        col->addWidget(heading(QStringLiteral("Left running after their window closed")));
        auto* laneChart = new LaneChart(lanes, events, r);
        laneChart->setLabelWidth(labelWidth);
        col->addWidget(laneChart);
        col->addWidget(new ChartLegend({
            { LegendMark::fill(signalFill()), QStringLiteral("Left running — could be freed") },
            { LegendMark::fill(LegendMark::primaryAt(0.12)), QStringLiteral("Left alone on purpose") },
            { LegendMark::square(LegendMark::primaryAt(1.0)), QStringLiteral("Ended by Mirev") },
            { LegendMark::dashedLine(LegendMark::primaryAt(0.6)), QStringLiteral("A fix") },
        }));
    }
    col->addWidget(eventList(events));
    col->addStretch(1);
    // takeWidget() gives the old body back to the caller, so it must be deleted here, and its
    // charts and card go with it. On the first build it returns null, which delete accepts.
    // setWidget() then takes ownership of the new body.
    delete scroll_->takeWidget();
    scroll_->setWidget(body_);
    scroll_->verticalScrollBar()->setValue(scrollY);
    // The card is new and hidden, so it must be filled again from the new hours if a time is still
    // being pointed at.
    placeCard();
}

void HistoryView::placeCard()
{
    if (!card_ || !swap_)
        return;
    // The index refers to hours_, the same list the chart was given, so card and chart speak of
    // the same hour.
    const auto shown = shownHour(hours_, scrub_);
    // shownHour() answers with the last hour when there is no scrub time, so scrub_ is tested as
    // well; otherwise the card would stand on the chart with no pointer there.
    if (!scrub_ || !shown) {
        card_->hide();
        return;
    }
    card_->set(hours_[*shown]);
    card_->show();
    card_->raise();
}
