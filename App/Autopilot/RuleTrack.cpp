// RuleTrack: the track, the bar, the 5 % line and its label.
#include "App/Autopilot/RuleTrack.h"

#include "App/Autopilot/AutopilotFigures.h"
#include "App/Design/DesignSystem.h"

#include <QPainter>
#include <QPainterPath>

// Draws one percentage as a bar on a track with a dashed limit line. The values are fixed at
// construction and paintEvent works out the geometry from them at each paint, back to front:
// track, bar, line, label. The bar's colour follows the over flag as given, not a comparison made
// here, and without a percentage the track and line are still drawn.
RuleTrack::RuleTrack(std::optional<double> percent, double top, bool over, bool labelLine, QWidget* parent)
    : QWidget(parent)
    , percent_(percent)
    , top_(top)
    , over_(over)
    , labelLine_(labelLine)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
}

void RuleTrack::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const double w = width();
    // Here height is the class's constant 56, which hides QWidget::height(): the band starts at
    // (56 - 24) / 2 = 16 and the track at 16 + 9 = 25.
    const double band = (height - bandHeight) / 2.0;
    const double trackTop = band + (bandHeight - trackHeight) / 2.0;
    auto capsule = [&](double width, const QColor& color) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, trackTop, width, trackHeight), trackHeight / 2.0, trackHeight / 2.0);
        painter.fillPath(path, color);
    };

    QColor ground = RVColor::primary(pal);
    ground.setAlphaF(0.08f);
    capsule(w, ground);
    if (percent_)
        capsule(AutopilotFigures::barWidth(*percent_, top_, w),
                (over_ ? RVColor::rvCautionFill() : RVColor::rvSafeFill()).resolve(pal));

    const double lineX = AutopilotFigures::trackX(AutopilotFigures::gatePercent, top_, w);
    QColor ink = RVColor::primary(pal);
    ink.setAlphaF(0.6f);
    QPen dashed(ink, 1);
    dashed.setDashPattern({ 3, 2 });
    // A square cap would lengthen each dash and narrow the gaps.
    dashed.setCapStyle(Qt::FlatCap);
    painter.setPen(dashed);
    painter.drawLine(QPointF(lineX, band), QPointF(lineX, band + bandHeight));

    if (labelLine_) {
        const QString label = QStringLiteral("5%");
        painter.setFont(RVFont::rvCaption());
        painter.setPen(RVColor::secondary(pal));
        const QFontMetricsF metrics(painter.font());
        const QSizeF size(metrics.horizontalAdvance(label), metrics.height());
        const QRectF box(lineX - size.width() / 2, band - labelRise - size.height() / 2, size.width(), size.height());
        painter.drawText(box, Qt::AlignCenter, label);
    }
}
