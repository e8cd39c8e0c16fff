// The History page's charts drawn with QPainter from the figures HistoryFigures computes.
#include "App/History/HistoryCharts.h"

#include "App/Design/AppIcons.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/IconView.h"
#include "App/Design/Symbols.h"
#include "Core/Base/Fmt.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QToolTip>

#include <cmath>

using namespace HistoryFigures;

namespace {
// Multiplies the colour's own alpha instead of replacing it, so a palette colour that is already
// half transparent, taken at 0.35, ends at 0.175.
QColor alpha(QColor c, double opacity)
{
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

QFont semibold(QFont f)
{
    f.setWeight(QFont::DemiBold);
    return f;
}
}

// `x` is the centre of the rule. The width is rounded to whole units, at least 1, before the left
// edge is found: at x 100 a width of 1.5 becomes 2 and the rule covers 99 to 101. The last dash is
// cut at `bottom`, so from 0 to 26 the dash at 24 is only 2 tall.
void HistoryCharts::fixRule(QPainter& painter, double x, double top, double bottom, const QColor& color, double width)
{
    // Whole-pixel dashes, 3 on and 3 off, filled as rectangles without antialiasing: crisp, and far
    // cheaper than stroking a dashed pen.
    const bool smooth = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double w = std::max(1.0, std::round(width));
    const double left = std::round(x - w / 2);
    for (double y = std::round(top); y < bottom; y += 6)
        painter.fillRect(QRectF(left, y, w, std::min(3.0, bottom - y)), color);
    // Puts the caller's hint back, since the charts go on drawing with the same painter after a
    // rule.
    painter.setRenderHint(QPainter::Antialiasing, smooth);
}

namespace {
// Fills a whole-pixel rectangle without antialiasing, in bands of at most 48 rows: Qt's raster
// engine hands a blended fill over about a hundred rows to its thread pool, and on a busy machine
// that hand-off costs far more than the fill itself.
void fillBands(QPainter& painter, const QRectF& rect, const QColor& color)
{
    // The bands meet without overlapping, because a translucent colour would darken where two met:
    // 100 rows become 48, 48 and 4. A rectangle without height draws nothing. Antialiasing is not
    // switched off here, so the caller must have done it.
    constexpr double band = 48;
    for (double y = rect.top(); y < rect.bottom(); y += band)
        painter.fillRect(QRectF(rect.left(), y, rect.width(), std::min(band, rect.bottom() - y)), color);
}

// A one-pixel rule across or down, snapped to whole pixels and drawn without antialiasing.
void hairline(QPainter& painter, QPointF from, QPointF to, const QColor& color)
{
    const bool smooth = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The exact comparison is enough because callers pass the very same x for both ends of a
    // vertical rule. Only that one can be tall and needs the bands; a horizontal rule is a single
    // row and takes its y from `from` alone.
    if (from.x() == to.x())
        fillBands(painter, QRectF(std::round(from.x()), std::round(from.y()), 1, std::round(to.y() - from.y())), color);
    else
        painter.fillRect(QRectF(std::round(from.x()), std::round(from.y()), std::round(to.x() - from.x()), 1), color);
    painter.setRenderHint(QPainter::Antialiasing, smooth);
}
}

SwapChart::SwapChart(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the scrub line would
    // not follow a hovering pointer.
    setMouseTracking(true);
    setAccessibleName(swapSummary({}, {}));
}

// Takes everything the cached picture depends on in one go, so hours, scale and marks cannot
// disagree. The scrub position is left as it is.
void SwapChart::set(const QList<HourBucket>& hours, const QList<HistoryEvent>& events, const Range& range,
    const std::optional<HistoryEvent>& mark, Span span)
{
    hours_ = hours;
    events_ = events;
    range_ = range;
    mark_ = mark;
    span_ = span;
    // Must be derived anew whenever `hours_` changes: `scale_.peak` is an index into that list,
    // and plot() sizes its left margin from the ticks.
    scale_ = swapScale(hours_);
    setAccessibleName(swapSummary(hours_, events_));
    // A null pixmap marks the picture as stale; the next paintEvent() draws it again.
    base_ = QPixmap();
    update();
}

// Moves only the line laid over the cached picture, so `base_` stays valid. It emits nothing, so a
// position set from outside does not come back as a `scrubbed` signal.
void SwapChart::setScrub(const std::optional<QDateTime>& scrub)
{
    if (scrub == scrub_)
        return;
    scrub_ = scrub;
    update();
}

// The area left for the data once the widest tick label, one line of axis labels and small margins
// are taken off. With labels 30 wide and text 14 high, a 300 by 120 widget gives x 36 to 298 and y
// 2 to 100. A widget too small gives a zero side, which callers check before drawing or dividing.
QRectF SwapChart::plot() const
{
    const QFontMetricsF fm(RVFont::rvCaption());
    double labels = 0;
    for (double t : scale_.ticks)
        labels = std::max(labels, fm.horizontalAdvance(tickLabel(t)));
    const double left = labels + 6;
    const double bottom = fm.height() + 6;
    return QRectF(left, 2, std::max(0.0, width() - left - 2), std::max(0.0, height() - bottom - 2));
}

void SwapChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    // The pixmap is kept in device pixels, so a new size or a move to a screen with another scale
    // makes it stale. The size is compared with the same `size() * ratio` that creates it, so both
    // sides round alike.
    if (base_.isNull() || base_.size() != size() * ratio || base_.devicePixelRatio() != ratio) {
        base_ = QPixmap(size() * ratio);
        base_.setDevicePixelRatio(ratio);
        // A new pixmap's contents are undefined; clearing it lets the widget's background show
        // through between the drawn parts.
        base_.fill(Qt::transparent);
        QPainter p(&base_);
        paintBase(p);
    }
    painter.drawPixmap(0, 0, base_);
    // Drawn straight on the widget, over the picture, so that following the mouse costs one pixmap
    // copy and one line instead of a whole paintBase().
    if (scrub_) {
        const QRectF r = plot();
        if (r.width() > 0 && r.height() > 0) {
            const double x = r.left() + xAt(*scrub_, range_, r.width());
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(RVColor::rvSignalFill().resolve(palette()), 1));
            painter.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        }
    }
}

// Draws back to front: grid and labels, the stepped swap figures, the fixes, then the peak.
// Whatever is drawn here is frozen in `base_` until something resets it, so nothing that follows
// the mouse belongs here.
void SwapChart::paintBase(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const QColor primary = RVColor::primary(pal);
    const QColor secondary = RVColor::secondary(pal);
    const QRectF r = plot();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    auto xOf = [&](const QDateTime& t) { return r.left() + xAt(t, range_, r.width()); };
    // Turns the fraction upside down for the screen: 0 lands on the plot's bottom edge, 1 on its
    // top.
    auto yOf = [&](double v) { return r.bottom() - yFraction(v, scale_.cap, scale_.top) * r.height(); };

    // X axis: a grid line and a label per calendar mark.
    p.setFont(RVFont::rvCaption());
    const QFontMetricsF fm(p.font());
    for (const QDateTime& m : axisMarks(range_, span_)) {
        const double x = xOf(m);
        hairline(p, QPointF(x, r.top()), QPointF(x, r.bottom()), alpha(RVColor::rvSeparator(pal), 0.35));
        p.setPen(secondary);
        const QString label = axisLabel(m, span_);
        p.drawText(QPointF(axisLabelLeft(x, fm.horizontalAdvance(label), width()), r.bottom() + fm.ascent() + 3), label);
    }
    // Grid rules and y labels at the ticks.
    for (double t : scale_.ticks) {
        const double y = yOf(t);
        hairline(p, QPointF(r.left(), y), QPointF(r.right(), y), alpha(RVColor::rvSeparator(pal), 0.6));
        p.setPen(secondary);
        const QString text = tickLabel(t);
        // Right-aligned to end 4 before the plot. As plot() leaves the widest label plus 6, that
        // label starts at 2. The baseline sits about half an ascent below the rule, which centres
        // the digits on it.
        p.drawText(QPointF(r.left() - 4 - fm.horizontalAdvance(text), y + fm.ascent() / 2 - 1), text);
    }
    // Stepped area and line, clipped at the cap. Every edge runs across or down, so both are drawn as
    // whole-pixel rectangles without antialiasing: one per hour for the area; for the line a bar per
    // hour, 1.5 points thick, and the riser between two bars (not overlapping them, so that the
    // translucent line does not darken at its corners).
    if (!hours_.isEmpty()) {
        const qreal ratio = p.device()->devicePixelRatioF();
        // Rounds to device pixels, not to logical ones, so edges stay sharp on scaled screens as
        // well.
        auto snap = [ratio](double v) { return std::round(v * ratio) / ratio; };
        // A whole number of device pixels, at least one: at ratio 1 the line is 2 pixels, at ratio
        // 2 it is 3 pixels, or 1.5 points.
        const double thick = std::max(1.0, std::round(1.5 * ratio)) / ratio;
        const double bottom = snap(r.bottom());
        p.setRenderHint(QPainter::Antialiasing, false);
        const QColor fill = alpha(primary, 0.1);
        const QColor ink = alpha(primary, 0.75);
        std::optional<double> previous;
        for (const Step& step : steps(hours_, range_)) {
            // A step that starts before the range is cut at the plot's left edge, and the end
            // never falls before the start. A step left without width draws neither area nor bar.
            const double x0 = snap(std::max(xOf(step.start), r.left()));
            const double x1 = snap(std::max(xOf(step.end), x0));
            const double y = snap(yOf(hours_[step.hour].swapMean()));
            if (x1 > x0)
                fillBands(p, QRectF(x0, y, x1 - x0, bottom - y), fill);
            const double bar = snap(y - thick / 2);
            // A step not joined to the one before follows a gap, and forgetting the last bar keeps
            // a riser from bridging it.
            if (!step.joined)
                previous.reset();
            if (previous) {
                // From the lower edge of the higher bar to the top of the lower one. With bars at
                // 40 and 60 and a thickness of 2, the riser runs from 42 to 60. Bars at the same
                // height give 42 to 40, so no riser is drawn.
                const double riserTop = std::min(*previous, bar) + thick;
                const double riserBottom = std::max(*previous, bar);
                if (riserBottom > riserTop)
                    fillBands(p, QRectF(snap(x0 - thick / 2), riserTop, thick, riserBottom - riserTop), ink);
            }
            if (x1 > x0)
                p.fillRect(QRectF(x0, bar, x1 - x0, thick), ink);
            previous = bar;
        }
        p.setRenderHint(QPainter::Antialiasing);
    }
    // Fixes; the marked one bolder, with its text at the top.
    for (const HistoryEvent& e : events_) {
        // The mark is a copy of an event, not an index, so it is found by equality and simply
        // matches nothing when the event is not in the list.
        const bool marked = mark_ && *mark_ == e;
        const double x = xOf(e.at);
        HistoryCharts::fixRule(p, x, r.top(), r.bottom(), alpha(primary, marked ? 0.9 : 0.35), marked ? 1.5 : 1);
        if (marked) {
            p.setFont(semibold(RVFont::rvCaption()));
            p.setPen(primary);
            const QFontMetricsF mf(p.font());
            p.drawText(QPointF(x - 2 - mf.horizontalAdvance(e.what), r.top() + mf.ascent()), e.what);
            // The peak's label below is placed with `fm`, which measures the plain caption font,
            // so the semibold one must not stay set.
            p.setFont(RVFont::rvCaption());
        }
    }
    // The peak drawn at the cap, with its real mean beside it.
    if (scale_.peak) {
        // The index is valid because set() derives the scale from this same list. The dot sits at
        // the cap, not at the hour's own value; the text beside it carries the figure.
        const HourBucket& h = hours_[*scale_.peak];
        const QPointF at(xOf(h.start), yOf(scale_.cap));
        p.setPen(Qt::NoPen);
        p.setBrush(RVColor::rvSwap(pal));
        p.drawEllipse(at, 2.25, 2.25);
        p.setBrush(Qt::NoBrush);
        p.setPen(secondary);
        const QString text = peakLabel(h);
        p.drawText(QPointF(at.x() - 6 - fm.horizontalAdvance(text), at.y() + fm.ascent() - 2), text);
    }
}

void SwapChart::resizeEvent(QResizeEvent* event)
{
    base_ = QPixmap();
    QWidget::resizeEvent(event);
}

// Colours and fonts are baked into the cached picture, and a change of them need not alter the
// size that paintEvent() checks, so the picture is dropped here.
void SwapChart::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::FontChange)
        base_ = QPixmap();
    QWidget::changeEvent(event);
}

void SwapChart::mouseMoveEvent(QMouseEvent* event)
{
    const QRectF r = plot();
    // dateAt() takes x relative to the plot, not to the widget. A plot without area gives no date
    // and so clears the scrub.
    const auto at = r.isEmpty() ? std::nullopt : dateAt(event->position().x() - r.left(), range_, r.width());
    setScrub(at);
    emit scrubbed(at);
}

// Clears the line here and tells listeners there is no position any more; without it the last
// hovered date would stay.
void SwapChart::leaveEvent(QEvent*)
{
    setScrub(std::nullopt);
    emit scrubbed(std::nullopt);
}

HourCard::HourCard(QWidget* parent)
    : QWidget(parent)
{
    // The card lies over its chart, so mouse events must pass through to what is beneath for
    // scrubbing to go on under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The card keeps to its chart's top trailing corner as the chart is laid out and resized.
    if (parent)
        parent->installEventFilter(this);
}

bool HourCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The resize is only observed, not consumed, so the parent still handles it.
    return QWidget::eventFilter(watched, event);
}

// Uses the card's current width, so the card must have its final size first: 210 wide in a 600
// wide parent, it goes to x 390.
void HourCard::place()
{
    if (parentWidget())
        move(parentWidget()->width() - width(), 18);
}

void HourCard::set(const HourBucket& hour)
{
    title_ = cardTitle(hour);
    swap_ = cardSwap(hour);
    rows_ = cardRows(hour);
    // `icons_` runs parallel to `rows_` and paintEvent() reads both by the same index, so the two
    // are always rebuilt together.
    icons_.clear();
    for (const CardRow& row : rows_)
        icons_.append(AppIcons::ref(row.name, {}));
    setAccessibleName(title_ + QStringLiteral(", ") + swap_);
    // The order matters: sizeHint() counts the rows just stored, and place() needs the new width.
    resize(sizeHint());
    place();
    update();
}

QSize HourCard::sizeHint() const
{
    const QFontMetrics caption(RVFont::rvCaption());
    const QFontMetrics mono(RVFont::rvMonoNumber());
    // Mirrors the steps of `y` in paintEvent(), so the two must change together. With a caption 14
    // high, a number 16 high and three rows of 14, it is 8 + 14 + 2 + 16 + 3 × 16 + 8 = 96.
    const int h = 8 + caption.height() + 2 + mono.height() + static_cast<int>(rows_.size()) * (std::max(caption.height(), iconSide) + 2) + 8;
    return { 210, h };
}

void HourCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    // The half-unit inset centres the one-wide outline on whole pixels and keeps its outer half
    // from being cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(alpha(pal.color(QPalette::Window), 0.9));
    p.setPen(QPen(RVColor::rvSeparator(pal), 1));
    p.drawRoundedRect(box, 8, 8);
    double y = 8;
    p.setFont(semibold(RVFont::rvCaption()));
    p.setPen(RVColor::primary(pal));
    QFontMetricsF fm(p.font());
    p.drawText(QPointF(8, y + fm.ascent()), title_);
    y += fm.height() + 2;
    p.setFont(RVFont::rvMonoNumber());
    fm = QFontMetricsF(p.font());
    p.drawText(QPointF(8, y + fm.ascent()), swap_);
    y += fm.height() + 2;
    p.setFont(RVFont::rvCaption());
    fm = QFontMetricsF(p.font());
    const double rowH = std::max(fm.height(), double(iconSide));
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        const CardRow& row = rows_[i];
        // The icon, 5 apart from the name; the amount at the trailing edge, at least 8 from the name.
        IconView::paint(p, icons_[i], QPointF(8 + iconSide / 2.0, y + rowH / 2), iconSide, pal, devicePixelRatioF());
        p.setPen(RVColor::primary(pal));
        const double base = y + (rowH - fm.height()) / 2 + fm.ascent();
        const double amountW = fm.horizontalAdvance(row.amount);
        const double nameX = 8 + iconSide + 5;
        // The name gets what the amount leaves over. Were the icon 14 wide, the name would start
        // at 27, and an amount 50 wide would leave it 210 - 8 - 50 - 8 - 27 = 117.
        p.drawText(QPointF(nameX, base), fm.elidedText(Fmt::visible(row.name), Qt::ElideRight, int(width() - 8 - amountW - 8 - nameX)));
        p.setPen(RVColor::secondary(pal));
        p.drawText(QPointF(width() - 8 - amountW, base), row.amount);
        y += rowH + 2;
    }
}

AppChart::AppChart(const QString& app, const QList<HourBucket>& hours, const QList<HistoryEvent>& events,
    const Range& range, QWidget* parent)
    : QWidget(parent)
    , app_(app)
    , hours_(hours)
    , events_(events)
    , range_(range)
    , top_(appTop(app, hours))
{
    setFixedHeight(26);
    setMinimumWidth(100);
    // The band's colour comes from the app's icon reference, which may resolve after the first
    // paint. Only this chart's own app triggers a repaint, and `this` as context ends the
    // connection with the widget.
    connect(AppIcons::notifier(), &AppIconNotifier::resolved, this, [this](const QString& group) {
        if (group == app_)
            update();
    });
    setAccessibleName(appSummary(app, hours));
}

// The band is mirrored about the middle line, so its full thickness shows the app's memory
// relative to `top_`.
void AppChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = RVColor::primary(palette());
    const double w = width();
    const double mid = height() / 2.0;
    if (!hours_.isEmpty()) {
        // One closed band per run of hours with samples; a gap between runs is left empty.
        QPainterPath bands;
        QPainterPath upper;
        QList<QPointF> lower;
        // Ends a run: the lower points, already ordered right to left, are added to the upper edge
        // and the outline is closed. With no points it does nothing, so calling it before the
        // first run is harmless.
        const auto close = [&] {
            if (lower.isEmpty())
                return;
            for (const QPointF& pt : std::as_const(lower))
                upper.lineTo(pt);
            upper.closeSubpath();
            bands.addPath(upper);
            upper = QPainterPath();
            lower.clear();
        };
        for (const Step& step : steps(hours_, range_)) {
            const double x0 = std::max(xAt(step.start, range_, w), 0.0);
            const double x1 = std::max(xAt(step.end, range_, w), x0);
            // A fraction of 0.5 gives 6.5 of the 13 above the middle, so in the 26 high chart the
            // band runs from 6.5 to 19.5.
            const double half = yFraction(appMB(app_, hours_[step.hour]), top_, top_) * mid;
            if (!step.joined)
                close();
            if (lower.isEmpty())
                upper.moveTo(x0, mid - half);
            else
                upper.lineTo(x0, mid - half);
            upper.lineTo(x1, mid - half);
            // The lower edge runs back from right to left.
            lower.prepend(QPointF(x0, mid + half));
            // Prepended after the start point, so the end comes first: after steps A and B the
            // list reads B end, B start, A end, A start.
            lower.prepend(QPointF(x1, mid + half));
        }
        // No unjoined step follows the last run, so it is closed here or it would not be drawn.
        close();
        p.setPen(Qt::NoPen);
        p.setBrush(AppIcons::tint(AppIcons::ref(app_, {}), palette()));
        p.drawPath(bands);
    }
    for (const HistoryEvent& e : events_)
        HistoryCharts::fixRule(p, xAt(e.at, range_, w), 0, height(), alpha(primary, 0.3), 1);
}

LaneChart::LaneChart(const QList<HistoryData::Lane>& lanes, const QList<HistoryEvent>& events, const Range& range,
    QWidget* parent)
    : QWidget(parent)
    , lanes_(lanes)
    , events_(events)
    , range_(range)
{
    // One row per lane, so no lanes means no height. The row height depends on the fonts, which is
    // why changeEvent() sets it again.
    setFixedHeight(rowHeight() * static_cast<int>(lanes_.size()));
    setAccessibleName(laneSummary(lanes_));
}

// Scaled from the shared font instead of given a fixed size, so it follows that font: 12 points
// become 11.
QFont LaneChart::labelFont()
{
    QFont font = RVFont::rvMono();
    font.setPointSizeF(font.pointSizeF() * 11.0 / 12.0);
    return font;
}

QFont LaneChart::barFont()
{
    QFont font = RVFont::rvCaption();
    font.setPointSizeF(font.pointSizeF() * 10.0 / 11.0);
    font.setWeight(QFont::Medium);
    return font;
}

// The design height is a minimum; larger fonts stretch the row so text keeps 4 to spare, for
// example 20 high text needs at least 24.
int LaneChart::rowHeightFor(const QFont& labels, const QFont& bars)
{
    const int text = std::max(QFontMetrics(labels).height(), QFontMetrics(bars).height());
    return std::max(designRowHeight, text + 4);
}

int LaneChart::rowHeight() const
{
    return rowHeightFor(labelFont(), barFont());
}

void LaneChart::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        setFixedHeight(rowHeight() * static_cast<int>(lanes_.size()));
        update();
    }
}

void LaneChart::setLabelWidth(int width)
{
    // `labelWidth` is the lower limit and `labelWidth_` the width in use, which painting and
    // tooltips both read.
    labelWidth_ = std::max(width, labelWidth);
    update();
}

// Draws all rows first and collects where their texts ended up, then lays the fix rules over the
// whole height, clipped around those texts.
void LaneChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const QColor primary = RVColor::primary(pal);
    const QColor secondary = RVColor::secondary(pal);
    const double left = labelWidth_;
    const double w = std::max(0.0, width() - left);
    const QFont mono = labelFont();
    const QFont bars = barFont();
    const int rowHeight = this->rowHeight();
    const qreal ratio = devicePixelRatioF();
    // Where the bars' texts stand: the fix rules stop short of them.
    QRegion texts;
    for (qsizetype i = 0; i < lanes_.size(); ++i) {
        const HistoryData::Lane& lane = lanes_[i];
        const LaneLook look = laneLook(lane);
        const double top = static_cast<double>(i) * rowHeight;
        const double mid = top + rowHeight / 2.0;
        // Label column: the icon in a 14-wide frame, then the label cut in the middle.
        const QPixmap icon = Symbols::pixmap(look.icon, 9, secondary, ratio);
        // 9 wide from 2.5, the icon is centred at 7, the middle of its frame. Without an icon the
        // label still starts at 18, so labels stay aligned.
        if (!icon.isNull())
            p.drawPixmap(QPointF(2.5, mid - 4.5), icon);
        p.setFont(mono);
        p.setPen(primary);
        const QFontMetricsF mf(mono);
        p.drawText(QPointF(18, mid + mf.ascent() / 2 - 1), mf.elidedText(Fmt::visible(lane.label), Qt::ElideMiddle, labelWidth_ - 20));
        // The bar from start to end, its text, and the square where Mirev ended it.
        const double x0 = left + xAt(std::max(lane.start, range_.lower), range_, w);
        const double x1 = left + xAt(std::min(lane.end, range_.upper), range_, w);
        p.setPen(Qt::NoPen);
        p.setBrush(look.never ? alpha(primary, 0.12) : RVColor::rvSignalFill().resolve(pal));
        const double bar = std::max(12.0, QFontMetricsF(bars).height());
        // A very short lane still gets a bar one unit wide, so it does not vanish.
        p.drawRoundedRect(QRectF(x0, mid - bar / 2, std::max(x1 - x0, 1.0), bar), 2, 2);
        p.setBrush(Qt::NoBrush);
        p.setFont(bars);
        p.setPen(look.never ? secondary : RVColor::rvOnSignal().resolve(pal));
        const QFontMetricsF bf(bars);
        const double advance = bf.horizontalAdvance(look.text);
        const LaneTextPlace place = laneTextPlace(x0, advance, left + 1, width() - 1);
        // The text is shortened only when the place found for it is narrower than the text itself.
        const QString shown = place.width < advance ? bf.elidedText(look.text, Qt::ElideRight, place.width) : look.text;
        p.drawText(QPointF(place.x, mid + bf.ascent() / 2 - 1), shown);
        // Measures the text as shown, after any shortening, adds 2 on each side and rounds
        // outwards: a text 50 wide at 100.4 reserves 98 to 153.
        texts += QRectF(place.x - 2, mid - bf.height() / 2, bf.horizontalAdvance(shown) + 4, bf.height()).toAlignedRect();
        if (look.square) {
            p.setPen(Qt::NoPen);
            p.setBrush(primary);
            p.drawRect(QRectF(x1 - 2.35, mid - 2.35, 4.7, 4.7));
            p.setBrush(Qt::NoBrush);
        }
    }
    // Set only after the loop, when all texts are known; set earlier, it would also clip the rows
    // themselves.
    p.setClipRegion(QRegion(rect()) - texts);
    for (const HistoryEvent& e : events_)
        HistoryCharts::fixRule(p, left + xAt(e.at, range_, w), 0, height(), alpha(primary, 0.3), 1);
}

bool LaneChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The same row height as in painting, so the tooltip belongs to the lane under the
        // pointer: with rows of 20, y 45 is row 2.
        const int row = help->pos().y() / rowHeight();
        // The label column's cut label whole; over a bar, the label and the bar's text whole.
        if (row >= 0 && row < lanes_.size())
            QToolTip::showText(help->globalPos(),
                               Fmt::visible(help->pos().x() < labelWidth_
                                                ? lanes_[row].label
                                                : lanes_[row].label + QStringLiteral(" \u00B7 ") + laneLook(lanes_[row]).text),
                               this);
        else
            QToolTip::hideText();
        // Handled even when there is no lane to describe, so the default tooltip handling does not
        // run after the text is hidden.
        return true;
    }
    return QWidget::event(event);
}
