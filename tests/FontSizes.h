// Application font sizes, from small to large, for the checks that a width follows the font.
#pragma once

#include <QApplication>
#include <QFont>
#include <QTest>

#include <initializer_list>

namespace FontSizes {

inline constexpr std::initializer_list<qreal> points{9.0, 10.0, 14.0, 20.0};

// A _data table of the sizes in the column "points".
inline void table()
{
    QTest::addColumn<qreal>("points");
    for (qreal size : points)
        QTest::newRow(QByteArray::number(size) + " pt") << size;
}

// The application's font at a size.
inline QFont font(qreal size)
{
    QFont font = QApplication::font();
    font.setPointSizeF(size);
    return font;
}

}
