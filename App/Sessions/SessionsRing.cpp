// SessionsRing: the sectors of all running sessions, the total and the count in the centre.
#include "App/Sessions/SessionsRing.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Readout.h"

#include <QLabel>

SessionsRing::SessionsRing(const QList<AgentSession>& sessions, std::optional<int32_t> hovered, qreal size,
                           QWidget* parent)
    : RingCanvas(size, RingGeometry::sessionsHole, parent)
    , sessions_(sessions)
    , hovered_(hovered)
{
    const std::array<QString, 2> amount = RingGeometry::totalAmount(sessions_);
    total_ = new Readout(amount[0], amount[1], RingGeometry::readoutSize(size), Readout::State::resolved, this);
    count_ = new QLabel(this);
    QFont title3 = RVFont::rvHeadline();
    title3.setWeight(QFont::Normal);
    count_->setFont(title3);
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
    setSectors(RingGeometry::sessionsSectors(sessions_, hovered_));
}

QString SessionsRing::countText() const
{
    return RingGeometry::sessionCount(sessions_.size());
}

void SessionsRing::sideChanged()
{
    total_->setPointSize(RingGeometry::readoutSize(side()));
}

void SessionsRing::follow()
{
    setSectors(RingGeometry::sessionsSectors(sessions_, hovered_));
    const std::array<QString, 2> amount = RingGeometry::totalAmount(sessions_);
    total_->setValue(amount[0]);
    total_->setUnit(amount[1]);
    count_->setText(countText());
    setAccessibleName(RingGeometry::sessionsAccessibleName(sessions_));
}
