// ChartLegend: a chart's legend, its marks and texts wrapping over as many lines as its width needs.
#pragma once

#include "App/Design/LegendMark.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class FlowLayout;

// The entries of a legend, laid out like words in a paragraph (16 apart, lines 4 apart): the mark,
// then the label in the secondary colour and, when it has one, the value in the primary colour.
class ChartLegend : public QWidget {
    Q_OBJECT
public:
    struct Item {
        LegendMark mark;
        QString label;
    };

    // `values` match `items` by position and may be fewer.
    ChartLegend(QList<Item> items, QStringList values, QWidget* parent = nullptr);
    // Without values.
    explicit ChartLegend(QList<Item> items, QWidget* parent = nullptr);

    // The legend of the memory bar and the memory map: `ram` the installed memory, `quit` whether the
    // picture has memory that quitting would give back.
    static QList<Item> memory(uint64_t ram, bool quit);
    // "Legend: " and the entries joined by ", ", each its label and, when it has one, its value.
    static QString accessibleText(const QList<Item>& items, const QStringList& values);

    const QList<Item>& items() const { return items_; }
    const QStringList& values() const { return values_; }
    // New values for the same items (a chart under the pointer).
    void setValues(const QStringList& values);

private:
    void rebuild();

    QList<Item> items_;
    QStringList values_;
    FlowLayout* flow_;
};
