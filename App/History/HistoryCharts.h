// The History page's charts: swap over time with its hover, the hour card, the app bands and the lanes.
#pragma once

#include "App/Design/AppIcons.h"
#include "App/History/HistoryFigures.h"

#include <QFont>
#include <QPixmap>
#include <QWidget>

#include <optional>

// Hourly swap over the range: capped stepped area and line, fix rules, the peak, the hover rule.
// Pointer moves turn into scrubbed() with the time under the pointer, or nothing off the plot.
class SwapChart : public QWidget {
    Q_OBJECT
public:
    explicit SwapChart(QWidget* parent = nullptr);

    void set(const QList<HourBucket>& hours, const QList<HistoryEvent>& events, const HistoryFigures::Range& range,
        const std::optional<HistoryEvent>& mark, HistoryFigures::Span span);
    void setScrub(const std::optional<QDateTime>& scrub);
    const std::optional<QDateTime>& scrub() const { return scrub_; }
    // The plot inside the axes' labels.
    QRectF plot() const;

    QSize sizeHint() const override { return { 600, 260 }; }
    QSize minimumSizeHint() const override { return { 200, 120 }; }

signals:
    void scrubbed(const std::optional<QDateTime>& at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Everything but the hover rule; drawn once into base_ per size, palette and data.
    void paintBase(QPainter& p);

    QPixmap base_;
    QList<HourBucket> hours_;
    QList<HistoryEvent> events_;
    HistoryFigures::Range range_;
    std::optional<HistoryEvent> mark_;
    HistoryFigures::Span span_ = HistoryFigures::Span::week;
    HistoryFigures::SwapScale scale_;
    std::optional<QDateTime> scrub_;
};

// One hour's numbers and its three largest apps, 210 wide; lets the pointer through.
class HourCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSide = 14;

    // Kept at the top trailing corner of `parent`, the chart it stands on.
    explicit HourCard(QWidget* parent = nullptr);
    void set(const HourBucket& hour);
    QSize sizeHint() const override;
    // The icons before the rows' names, in the rows' order.
    const QList<IconRef>& icons() const { return icons_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QString title_;
    QString swap_;
    QList<HistoryFigures::CardRow> rows_;
    QList<IconRef> icons_;
};

// One app's memory as a band around the middle, 26 high, with the fixes.
class AppChart : public QWidget {
    Q_OBJECT
public:
    AppChart(const QString& app, const QList<HourBucket>& hours, const QList<HistoryEvent>& events,
        const HistoryFigures::Range& range, QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 400, 26 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString app_;
    QList<HourBucket> hours_;
    QList<HistoryEvent> events_;
    HistoryFigures::Range range_;
    double top_;
};

// The leftovers: a label column (140 wide or as the page sets it) and one bar per lane, 18 high per lane, in the given order.
class LaneChart : public QWidget {
    Q_OBJECT
public:
    LaneChart(const QList<HistoryData::Lane>& lanes, const QList<HistoryEvent>& events,
        const HistoryFigures::Range& range, QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 600, rowHeight() * static_cast<int>(lanes_.size()) }; }

    // The label column's width at the design's font size; the page widens it with the app names'.
    static constexpr int labelWidth = 140;
    // A lane's height at the design's font size; a larger desktop font makes it taller.
    static constexpr int designRowHeight = 18;
    // The labels' font (11 of the body's 13 points, fixed pitch) and the bars' (10 of 13).
    static QFont labelFont();
    static QFont barFont();
    // Room for the taller of the label and the bar text with 2 to spare above and below.
    static int rowHeightFor(const QFont& labels, const QFont& bars);
    int rowHeight() const;
    void setLabelWidth(int width);
    int shownLabelWidth() const { return labelWidth_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    QList<HistoryData::Lane> lanes_;
    QList<HistoryEvent> events_;
    int labelWidth_ = labelWidth;
    HistoryFigures::Range range_;
};

namespace HistoryCharts {
// A fix's dashed rule over the full height, 3 on and 3 off.
void fixRule(QPainter& painter, double x, double top, double bottom, const QColor& color, double width);
}
