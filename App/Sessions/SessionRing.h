// SessionRing: one agent session's processes as equal slices of a ring, brighter for more memory.
#pragma once

#include "App/Sessions/RingCanvas.h"
#include "Core/Process/Classifier.h"

class IconView;
class QLabel;

// The ring of one session's member processes, largest first from twelve o'clock, with the coding
// agent's icon and the session's memory in its centre. Drawing only; a `size` of 72 suits a sheet.
class SessionRing : public RingCanvas {
    Q_OBJECT
public:
    SessionRing(const AgentSession& session, qreal size, QWidget* parent = nullptr);

    const AgentSession& session() const { return session_; }
    void setSession(const AgentSession& session);
    // The figure under the icon: the session's memory.
    QString figure() const;

protected:
    void sideChanged() override { fitFigure(); }

private:
    // The figure's font at the design's size, or smaller where the figure would be wider than the hole.
    void fitFigure();

    AgentSession session_;
    QFont figureFont_;
    IconView* icon_;
    QLabel* figure_;
};
