// MemoryMapRing: the memory map's ring chart — arcs per app, the bands of what Free and quitting give
// back, the installed-memory mark, the spill beyond it, app icons and the readout in the middle.
#pragma once

#include "App/Design/MemoryPicture.h"
#include "App/Diagnosis/MapGeometry.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class IconView;

class MemoryMapRing : public QWidget {
    Q_OBJECT
public:
    explicit MemoryMapRing(QWidget* parent = nullptr);

    // The picture to draw and the page's selection (a segment id or a finding id).
    void setPicture(const MemoryPicture& picture);
    void setSelected(const std::optional<QString>& selected);

    const MemoryPicture& picture() const { return picture_; }
    const std::optional<QString>& hover() const { return hover_; }
    // The segment in focus: hovered, else selected, else the largest app.
    std::optional<int> focus() const;
    QPointF centre() const;
    double ringRadius() const;
    const QList<MapGeometry::Arc>& arcs() const { return arcs_.arcs; }

    // Paints the ring into `painter` for a space of `size`, as the widget does.
    static void draw(QPainter& painter, QSizeF size, const MemoryPicture& picture, const MapGeometry::Arcs& arcs,
                     const std::optional<QString>& active, const QPalette& palette);

    QSize sizeHint() const override { return QSize(360, 360); }
    QSize minimumSizeHint() const override { return QSize(164, 164); }

signals:
    // The segment in focus changed (the pointer moved to another arc, or left the ring).
    void focusChanged();
    // A click on an arc.
    void picked(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

public:
    // The segment under the pointer; the pointer's moves set it.
    void setHover(const std::optional<QString>& hover);

private:
    void placeIcons();
    std::optional<QString> activeId() const;

    MemoryPicture picture_;
    MapGeometry::Arcs arcs_;
    std::optional<QString> selected_;
    std::optional<QString> hover_;
    QList<QPointer<IconView>> icons_;
    QList<MapGeometry::IconPlace> placed_;
};
