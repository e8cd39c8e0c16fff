// SessionsRing: every running agent session as a sector of one ring, sized by its memory.
#pragma once

#include "App/Sessions/RingCanvas.h"
#include "Core/Process/Classifier.h"

#include <QFont>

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

    // The count's font at the design's size, before it shrinks to fit the hole.
    static QFont countFont();

protected:
    void sideChanged() override;
    void changeEvent(QEvent* event) override;

private:
    void follow();
    // The total and the count at the design's sizes, shrunk together where they would reach the
    // ring: a larger platform font never draws them over it.
    void fitCentre();

    QList<AgentSession> sessions_;
    std::optional<int32_t> hovered_;
    Readout* total_;
    QLabel* count_;
    bool fitting_ = false;
};
