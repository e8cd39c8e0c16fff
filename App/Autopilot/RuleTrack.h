// RuleTrack: a rule's regret percentage drawn as a bar on a track against the dashed 5 % line.
#pragma once

#include <QWidget>

#include <optional>

// A 24-point band with a thin track across it, the bar (green under the line, amber at or over it)
// and the dashed line at 5 %; the first row also labels the line "5%" above it. The widget is taller
// than the band so that the label has room; the band sits in its middle.
class RuleTrack : public QWidget {
    Q_OBJECT
public:
    static constexpr int bandHeight = 24;
    static constexpr int trackHeight = 6;
    static constexpr int labelRise = 8;  // the label's centre above the band
    static constexpr int height = 56;

    RuleTrack(std::optional<double> percent, double top, bool over, bool labelLine, QWidget* parent = nullptr);

    std::optional<double> percent() const { return percent_; }
    double top() const { return top_; }
    bool over() const { return over_; }
    bool labelLine() const { return labelLine_; }

    QSize sizeHint() const override { return QSize(160, height); }
    QSize minimumSizeHint() const override { return QSize(40, height); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> percent_;
    double top_;
    bool over_;
    bool labelLine_;
};
