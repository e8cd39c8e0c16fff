// BeforeAfter: the memory bar of the current sample with its legend; under the pointer, the bar as it
// would be after Free and the quits, with a caption in place of the legend.
#pragma once

#include "App/Design/LegendMark.h"
#include "App/Design/MemoryPicture.h"
#include "Core/Monitor/Snapshot.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>

class ChartLegend;
class ClampedLabel;
class MemoryBar;
class QStackedLayout;

class BeforeAfter : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        LegendMark mark;
        QString label;
        QString value;
    };

    BeforeAfter(const Snapshot& snap, uint64_t ram, QWidget* parent = nullptr);

    // A new sample; while the pointer rests on the bar it keeps showing the after state.
    void setSnapshot(const Snapshot& snap, uint64_t ram);

    // The legend's entries: what Free ends, what quitting gives back, the installed memory, and what
    // spilled to disk.
    static QList<Entry> legend(const MemoryPicture& picture, uint64_t ram);
    // "After Free · 10.3 of 16 GB used", "After Free and quitting Firefox · 17.1 GB · 1.1 GB on disk".
    static QString caption(const MemoryPicture& picture, uint64_t ram);
    // The bytes the bar's full width stands for, before and after alike.
    static uint64_t scale(const MemoryPicture& picture, uint64_t ram);
    // Whether Free or quitting would give anything back: only then does hovering show the after state.
    static bool givesBack(const MemoryPicture& picture);
    // The after state follows the pointer only while something would come back.
    static bool showsAfter(const MemoryPicture& picture, bool pointerInside);

    const MemoryPicture& picture() const { return picture_; }
    bool after() const { return after_; }
    MemoryBar* bar() const { return bar_; }
    // Follows the pointer entering (true) or leaving the bar.
    void hoverBar(bool inside);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    MemoryPicture picture_;
    uint64_t ram_ = 0;
    bool after_ = false;
    bool inside_ = false;
    MemoryBar* bar_;
    QStackedLayout* under_;
    ChartLegend* legend_ = nullptr;
    ClampedLabel* caption_;
    QWidget* legendSlot_;
};
