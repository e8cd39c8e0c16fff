// IconView: an app group's icon at a given size: the application's own icon, or a symbol on a rounded tile.
#pragma once

#include "App/Design/AppIcons.h"

#include <QPalette>
#include <QPointF>
#include <QWidget>

class QPainter;

class IconView : public QWidget {
    Q_OBJECT
public:
    // `size`: the side of the square, in points.
    IconView(IconRef ref, qreal size, QWidget* parent = nullptr);

    const IconRef& ref() const { return ref_; }
    qreal side() const { return size_; }
    void setRef(const IconRef& ref);
    // Shows the group's icon from now on, also once it is resolved in the background.
    void follow(const QString& group, const QList<Proc>& procs = {});

    // Draws `ref` as the view does, centred on `centre` at `size` points (for views that draw many).
    static void paint(QPainter& painter, const IconRef& ref, QPointF centre, qreal size, const QPalette& palette,
                      qreal devicePixelRatio);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconRef ref_;
    qreal size_;
    QString group_;
};
