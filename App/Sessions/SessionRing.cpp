// SessionRing: the slices, the icon and the figure of one session's ring.
#include "App/Sessions/SessionRing.h"

#include "App/Design/AppIcons.h"
#include "App/Design/IconView.h"
#include "Core/Base/Fmt.h"

#include <QApplication>
#include <QLabel>

SessionRing::SessionRing(const AgentSession& session, qreal size, QWidget* parent)
    : RingCanvas(size, RingGeometry::sessionHole, parent)
{
    icon_ = new IconView(AppIcons::ref(QStringLiteral("Claude Code"), {}), RingGeometry::iconSize(size), this);
    icon_->follow(QStringLiteral("Claude Code"));
    figure_ = new QLabel(this);
    // The design's points, where body text is 13, in proportion to the desktop's body font.
    QFont font = QApplication::font();
    const qreal body = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(RingGeometry::figureSize(size) * body / 13.0);
    font.setWeight(QFont::DemiBold);
    // Qt 6.4 cannot ask for tabular figures; the desktop fonts draw their digits equally wide.
    figureFont_ = font;
    figure_->setAlignment(Qt::AlignCenter);
    addCentre(icon_);
    addCentre(figure_);
    session_.id = session.id + 1;   // differs, so that setSession() fills everything in
    setSession(session);
}

void SessionRing::setSession(const AgentSession& session)
{
    if (session == session_)
        return;
    session_ = session;
    setSectors(RingGeometry::sessionSlices(session_));
    figure_->setText(figure());
    fitFigure();
    setAccessibleName(RingGeometry::sessionAccessibleName(session_));
}

QString SessionRing::figure() const
{
    return Fmt::mb(session_.footprintBytes());
}

void SessionRing::fitFigure()
{
    const double hole = side() * RingGeometry::sessionHole;
    QFont font = figureFont_;
    font.setPointSizeF(RingGeometry::figurePoints(figureFont_, figure_->text(), figureFont_.pointSizeF(),
                                                  RingGeometry::figureRoom(hole)));
    figure_->setFont(font);
}
