// The History page: its three states, the header with the span picker, and the body of charts and lists.
#include "App/History/HistoryView.h"

#include "App/Design/BetaBadge.h"
#include "App/Design/ChartLegend.h"
#include "App/Design/Divider.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Symbols.h"
#include "App/History/HistoryCharts.h"
#include "Core/HistoryModel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace HistoryFigures;

namespace {
QLabel* text(const QString& s, const QFont& font, QWidget* parent = nullptr, bool secondary = false)
{
    auto* label = new QLabel(s, parent);
    label->setFont(font);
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
    for (const EventRow& e : eventRows(events)) {
        col->addWidget(new Divider);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(16);
        auto* time = text(e.time, RVFont::rvMono(), nullptr, true);
        time->setFixedWidth(150);
        row->addWidget(time);
        row->addWidget(text(e.what, RVFont::rvBody()));
        row->addStretch(1);
        if (!e.amount.isEmpty())
            row->addWidget(text(e.amount, RVFont::rvMono(), nullptr, true));
        auto* mark = text((e.allEnded ? QStringLiteral("● ") : QStringLiteral("▲ ")) + e.word, RVFont::rvVerdictWord());
        QPalette pal = mark->palette();
        pal.setColor(QPalette::WindowText, (e.allEnded ? RVColor::rvSafe() : RVColor::rvCaution()).resolve(pal));
        mark->setPalette(pal);
        mark->setAccessibleName(QStringLiteral("Verdict: ") + e.word);
        row->addWidget(mark);
        col->addLayout(row);
    }
    return w;
}
}

HistoryView::HistoryView(HistoryModel* store, std::optional<QDateTime> now, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , now_(std::move(now))
{
    setObjectName(QStringLiteral("page.history"));
    stack_ = new QStackedLayout(this);

    loading_ = new QWidget;
    {
        auto* col = new QVBoxLayout(loading_);
        col->addStretch(1);
        auto* bar = new QProgressBar;
        bar->setRange(0, 0);
        bar->setMaximumWidth(160);
        bar->setTextVisible(false);
        bar->setAccessibleName(QStringLiteral("Reading the log…"));
        col->addWidget(bar, 0, Qt::AlignHCenter);
        col->addWidget(text(QStringLiteral("Reading the log…"), RVFont::rvCallout(), nullptr, true), 0, Qt::AlignHCenter);
        col->addStretch(1);
    }
    collecting_ = new QWidget;
    {
        auto* col = new QVBoxLayout(collecting_);
        col->addStretch(1);
        auto* icon = new QLabel;
        icon->setPixmap(Symbols::pixmap(QStringLiteral("clock"), 40, RVColor::secondary(palette()), devicePixelRatioF()));
        col->addWidget(icon, 0, Qt::AlignHCenter);
        auto* title = text(QStringLiteral("Collecting"), RVFont::rvHeadline());
        col->addWidget(title, 0, Qt::AlignHCenter);
        col->addWidget(text(QStringLiteral("History fills in hour by hour. Check back soon."), RVFont::rvCallout(), nullptr, true),
            0, Qt::AlignHCenter);
        col->addStretch(1);
    }
    content_ = new QWidget;
    {
        auto* col = new QVBoxLayout(content_);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto* header = new QHBoxLayout;
        header->setContentsMargins(24, 16, 24, 12);
        auto* words = new QVBoxLayout;
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        value_ = new QLabel;
        QFont figure = RVFont::rvReadoutUnit(40);
        figure.setPointSizeF(figure.pointSizeF() * 2);
        value_->setFont(figure);
        auto* unit = new QLabel(QStringLiteral("GB"));
        unit->setFont(RVFont::rvReadoutUnit(40));
        label_ = text({}, RVFont::rvLabel());
        top->addWidget(value_, 0, Qt::AlignBaseline);
        top->addWidget(unit, 0, Qt::AlignBaseline);
        top->addWidget(label_, 0, Qt::AlignBaseline);
        top->addStretch(1);
        words->addLayout(top);
        line_ = text({}, RVFont::rvCallout(), nullptr, true);
        words->addWidget(line_);
        header->addLayout(words, 1);
        auto* trailing = new QHBoxLayout;
        trailing->setSpacing(12);
        auto* segments = new QHBoxLayout;
        segments->setSpacing(0);
        picker_ = new QButtonGroup(this);
        for (Span s : { Span::day, Span::week }) {
            auto* b = new QPushButton(label(s));
            b->setCheckable(true);
            b->setChecked(s == span_);
            picker_->addButton(b, static_cast<int>(s));
            segments->addWidget(b);
        }
        connect(picker_, &QButtonGroup::idClicked, this, [this](int id) { setSpan(static_cast<Span>(id)); });
        trailing->addLayout(segments);
        auto* info = new QToolButton;
        info->setAutoRaise(true);
        info->setIcon(Symbols::icon(QStringLiteral("info.circle")));
        info->setIconSize(QSize(15, 15));
        info->setToolTip(QStringLiteral("More about this"));
        info->setAccessibleName(QStringLiteral("More information"));
        connect(info, &QToolButton::clicked, this, &HistoryView::infoRequested);
        trailing->addWidget(info);
        header->addLayout(trailing);
        col->addLayout(header);
        scroll_ = new QScrollArea;
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        col->addWidget(scroll_, 1);
    }
    stack_->addWidget(loading_);
    stack_->addWidget(collecting_);
    stack_->addWidget(content_);

    if (store_)
        connect(store_, &HistoryModel::dataChanged, this, &HistoryView::follow);
    follow();
}

int HistoryView::chartHeight(int height)
{
    return std::max(height - 92, 220);
}

HistoryView::State HistoryView::state() const
{
    if (!store_ || !store_->data())
        return State::loading;
    return store_->data()->hours.size() < 2 ? State::collecting : State::content;
}

void HistoryView::setSpan(Span span)
{
    if (span_ == span)
        return;
    span_ = span;
    if (auto* b = picker_->button(static_cast<int>(span)))
        b->setChecked(true);
    rebuild();
}

void HistoryView::setScrub(const std::optional<QDateTime>& scrub)
{
    scrub_ = scrub;
    if (swap_)
        swap_->setScrub(scrub);
    placeCard();
}

void HistoryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (store_)
        store_->refresh();
}

void HistoryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (swap_)
        swap_->setFixedHeight(chartHeight(scroll_->viewport()->height()));
    placeCard();
}

void HistoryView::follow()
{
    const State s = state();
    stack_->setCurrentWidget(s == State::loading ? loading_ : s == State::collecting ? collecting_ : content_);
    if (s == State::content)
        rebuild();
}

void HistoryView::rebuild()
{
    if (state() != State::content)
        return;
    const HistoryData& data = *store_->data();
    const Range r = range(data, span_, now_);
    hours_ = hoursIn(data.hours, r);
    const QList<HistoryEvent> events = eventsIn(data.events, r);
    const auto drop = data.biggestDrop(r.lower, r.upper);

    headline_ = HistoryFigures::headline(data, r);
    value_->setText(headline_.value);
    label_->setText(headline_.label);
    line_->setText(headline_.line);

    const int scrollY = scroll_->verticalScrollBar()->value();
    body_ = new QWidget;
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(24, 0, 24, 24);
    col->setSpacing(16);

    swap_ = new SwapChart;
    swap_->set(hours_, events, r, drop ? std::optional<HistoryEvent>(drop->event) : std::nullopt, span_);
    swap_->setFixedHeight(chartHeight(scroll_->viewport()->height()));
    swap_->setScrub(scrub_);
    connect(swap_, &SwapChart::scrubbed, this, &HistoryView::setScrub);
    card_ = new HourCard(swap_);
    card_->hide();
    col->addWidget(swap_);
    col->addWidget(new ChartLegend({
        { LegendMark::fill(LegendMark::primaryAt(0.25)), QStringLiteral("Memory spilled to disk, hourly average") },
        { LegendMark::dashedLine(LegendMark::primaryAt(0.6)), QStringLiteral("Mirev freed memory, or you quit an app") },
        { LegendMark::line(signalFill()), QStringLiteral("The hour you are pointing at") },
    }));
    col->addWidget(heading(QStringLiteral("What was running")));
    for (const QString& app : topApps(hours_)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        auto* name = text(app, RVFont::rvCallout());
        QFont f = name->font();
        f.setWeight(QFont::Medium);
        name->setFont(f);
        name->setFixedWidth(LaneChart::labelWidth);
        row->addWidget(name);
        row->addWidget(new AppChart(app, hours_, events, r), 1);
        col->addLayout(row);
    }
    col->addWidget(new ChartLegend({
        { LegendMark::fill(LegendMark::primaryAt(0.25)), QStringLiteral("Each app's memory over time (thicker = more)") },
        { LegendMark::dashedLine(LegendMark::primaryAt(0.6)), QStringLiteral("A fix") },
    }));
    const QList<HistoryData::Lane> lanes = laneRows(data.lanes(r.lower, r.upper));
    if (!lanes.isEmpty()) {
        col->addWidget(heading(QStringLiteral("Left running after their window closed")));
        col->addWidget(new LaneChart(lanes, events, r));
        col->addWidget(new ChartLegend({
            { LegendMark::fill(signalFill()), QStringLiteral("Left running — could be freed") },
            { LegendMark::fill(LegendMark::primaryAt(0.12)), QStringLiteral("Left alone on purpose (a database)") },
            { LegendMark::square(LegendMark::primaryAt(1.0)), QStringLiteral("Ended by Mirev") },
            { LegendMark::dashedLine(LegendMark::primaryAt(0.6)), QStringLiteral("A fix") },
        }));
    }
    col->addWidget(eventList(events));
    col->addStretch(1);
    delete scroll_->takeWidget();
    scroll_->setWidget(body_);
    scroll_->verticalScrollBar()->setValue(scrollY);
    placeCard();
}

void HistoryView::placeCard()
{
    if (!card_ || !swap_)
        return;
    const auto shown = shownHour(hours_, scrub_);
    if (!scrub_ || !shown) {
        card_->hide();
        return;
    }
    card_->set(hours_[*shown]);
    card_->move(swap_->width() - card_->width(), 18);
    card_->show();
    card_->raise();
}
