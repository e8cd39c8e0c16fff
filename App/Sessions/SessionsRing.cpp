// SessionsRing: the sectors of all running sessions, the total and the count in the centre.
#include "App/Sessions/SessionsRing.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Readout.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>

// Shows a list of sessions as a ring with their total and count in the centre, and marks the
// hovered one. A changed list goes through follow(), which renews the sectors, the centre's text,
// its fit and the accessible name; a changed hover renews only the sectors. fitCentre() also runs
// when the side or a font changes. The constructor creates both centre widgets before it calls
// follow(), which writes to them.
SessionsRing::SessionsRing(const QList<AgentSession>& sessions, std::optional<int32_t> hovered, qreal size,
                           QWidget* parent)
    : RingCanvas(size, RingGeometry::sessionsHole, parent)
    , sessions_(sessions)
    , hovered_(hovered)
{
    const std::array<QString, 2> amount = RingGeometry::totalAmount(sessions_);
    total_ = new Readout(amount[0], amount[1], RingGeometry::readoutSize(size), Readout::State::resolved, this);
    count_ = new QLabel(this);
    count_->setFont(countFont());
    count_->setForegroundRole(QPalette::PlaceholderText);
    count_->setAlignment(Qt::AlignCenter);
    addCentre(total_);
    addCentre(count_);
    follow();
}

void SessionsRing::setSessions(const QList<AgentSession>& sessions)
{
    if (sessions == sessions_)
        return;
    sessions_ = sessions;
    follow();
}

void SessionsRing::setHovered(std::optional<int32_t> hovered)
{
    if (hovered == hovered_)
        return;
    hovered_ = hovered;
    // Hovering changes only opacities, so the text needs no new fit.
    setSectors(RingGeometry::sessionsSectors(sessions_, hovered_));
}

QString SessionsRing::countText() const
{
    return RingGeometry::sessionCount(sessions_.size());
}

QFont SessionsRing::countFont()
{
    QFont title3 = RVFont::rvHeadline();
    title3.setWeight(QFont::Normal);
    return title3;
}

void SessionsRing::sideChanged()
{
    fitCentre();
}

void SessionsRing::changeEvent(QEvent* event)
{
    RingCanvas::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)
        fitCentre();
}

void SessionsRing::fitCentre()
{
    // Setting the fonts below sends font events of their own.
    if (fitting_)
        return;
    fitting_ = true;
    const double figure = RingGeometry::readoutSize(side());
    // Starts from the unscaled font each time, so repeated fits do not shrink the count further
    // and a larger side lets it grow back.
    QFont count = countFont();
    // The full size must be set before sizeHint() is read below, or the total would be measured at
    // its previous, possibly reduced size.
    total_->setPointSize(figure);
    const QFontMetricsF metrics(count);
    const QSizeF lower(metrics.horizontalAdvance(count_->text()), metrics.height());
    // Half the hole's width is its radius: 105 for a side of 300. The 2 matches the spacing of the
    // centre column in RingCanvas.
    const double scale = RingGeometry::centreScale(side() * RingGeometry::sessionsHole / 2, total_->sizeHint(), lower,
                                                   2);
    // One factor for both lines keeps their proportion to each other.
    if (scale < 1) {
        total_->setPointSize(figure * scale);
        count.setPointSizeF(count.pointSizeF() * scale);
    }
    count_->setFont(count);
    fitting_ = false;
}

void SessionsRing::follow()
{
    setSectors(RingGeometry::sessionsSectors(sessions_, hovered_));
    const std::array<QString, 2> amount = RingGeometry::totalAmount(sessions_);
    total_->setValue(amount[0]);
    total_->setUnit(amount[1]);
    count_->setText(countText());
    // Must follow the new value, unit and count, since it measures them.
    fitCentre();
    setAccessibleName(RingGeometry::sessionsAccessibleName(sessions_));
}
