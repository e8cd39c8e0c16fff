// SessionsRing: every running agent session as a sector of one ring, sized by its memory.
#pragma once

#include "App/Sessions/RingCanvas.h"
#include "Core/Classifier.h"

#include <optional>

class QLabel;
class Readout;

// The ring of all running sessions in list order from twelve o'clock, the hovered one lit, with
// their total memory and count in its centre. Drawing only.
class SessionsRing : public RingCanvas {
    Q_OBJECT
public:
    SessionsRing(const QList<AgentSession>& sessions, std::optional<int32_t> hovered, qreal size,
                 QWidget* parent = nullptr);

    void setSessions(const QList<AgentSession>& sessions);
    void setHovered(std::optional<int32_t> hovered);
    const QList<AgentSession>& sessions() const { return sessions_; }
    std::optional<int32_t> hovered() const { return hovered_; }
    Readout* total() const { return total_; }
    QString countText() const;

protected:
    void sideChanged() override;

private:
    void follow();

    QList<AgentSession> sessions_;
    std::optional<int32_t> hovered_;
    Readout* total_;
    QLabel* count_;
};
