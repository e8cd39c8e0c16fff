// MemoryMap: the diagnosis page's map mode — the ring of where the memory is with its legend, and
// beside it the segment in focus with the findings about it, then the findings about no segment.
#pragma once

#include "App/Design/MemoryPicture.h"
#include "Core/Diagnosis/Finding.h"
#include "Core/Monitor/Snapshot.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class ChartLegend;
class MemoryMapRing;
class Nav;
class QVBoxLayout;

class MemoryMap : public QWidget {
    Q_OBJECT
public:
    // `act` runs a finding's remedy as the page's rows do; info buttons open sheets through `nav`.
    MemoryMap(Nav* nav, std::function<void(const Finding&)> act, QWidget* parent = nullptr);

    // The sample, the installed memory and the page's selection.
    void setState(const Snapshot& snap, uint64_t ram, const std::optional<QString>& selected);

    static constexpr int topApps = 8;
    static constexpr int sideWidth = 250;

    // The findings the side panel lists, each in the snapshot's order: those about the segment in
    // focus (as cards) and those about no segment of the picture ("Also found").
    struct Side {
        QList<Finding> cards;
        QList<Finding> others;

        bool operator==(const Side&) const = default;
    };
    static Side side(const MemoryPicture& picture, std::optional<int> focus, const QList<Finding>& findings);
    static QString nothingToFix();

    MemoryMapRing* ring() const { return ring_; }
    ChartLegend* legend() const { return legend_; }
    QWidget* sidePanel() const { return side_; }

signals:
    // A click on an arc: the page selects that segment.
    void selectRequested(const QString& id);

private:
    void rebuildSide();
    void rebuildLegend();

    QPointer<Nav> nav_;
    std::function<void(const Finding&)> act_;
    Snapshot snap_;
    uint64_t ram_ = 0;
    MemoryPicture picture_;
    MemoryMapRing* ring_;
    QVBoxLayout* legendSlot_;
    ChartLegend* legend_ = nullptr;
    QWidget* side_;
    QVBoxLayout* sideColumn_;
    std::optional<int> sideFocus_;
    bool sideBuilt_ = false;
};
