// ChartLegend: the swatches and words under a chart, read as one accessible element.
#pragma once

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <functional>

// The swatch of a legend item, in a colour taken from the palette it is drawn with.
struct LegendMark {
    enum class Kind { fill, line, dashedLine, square };
    Kind kind = Kind::fill;
    std::function<QColor(const QPalette&)> color;

    static LegendMark fill(std::function<QColor(const QPalette&)> c) { return { Kind::fill, std::move(c) }; }
    static LegendMark line(std::function<QColor(const QPalette&)> c) { return { Kind::line, std::move(c) }; }
    static LegendMark dashedLine(std::function<QColor(const QPalette&)> c) { return { Kind::dashedLine, std::move(c) }; }
    static LegendMark square(std::function<QColor(const QPalette&)> c) { return { Kind::square, std::move(c) }; }
    // The palette's primary colour at an opacity.
    static std::function<QColor(const QPalette&)> primaryAt(double opacity);
};

// Each swatch followed by its text, in order, in a row; one accessibility element labelled
// "Legend: " and the texts joined with ", ".
class ChartLegend : public QWidget {
    Q_OBJECT
public:
    struct Item {
        LegendMark mark;
        QString text;
    };

    explicit ChartLegend(const QList<Item>& items, QWidget* parent = nullptr);

    static QString accessibleLabel(const QList<Item>& items);
};
