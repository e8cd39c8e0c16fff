// IconView: an app group's icon at a given size: the application's own icon, or a symbol on a rounded tile.
#pragma once

#include "App/Design/AppIcons.h"

#include <QWidget>

class IconView : public QWidget {
    Q_OBJECT
public:
    // `size`: the side of the square, in points.
    IconView(IconRef ref, qreal size, QWidget* parent = nullptr);

    const IconRef& ref() const { return ref_; }
    qreal side() const { return size_; }
    void setRef(const IconRef& ref);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconRef ref_;
    qreal size_;
};
