// TreeView: process tree lines drawn one under another, each with its branch glyph, label and size.
#pragma once

#include "App/Design/Tree.h"

#include <QWidget>

class TreeView : public QWidget {
    Q_OBJECT
public:
    explicit TreeView(QList<TreeLine> lines = {}, QWidget* parent = nullptr);

    const QList<TreeLine>& lines() const { return lines_; }
    void setLines(const QList<TreeLine>& lines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QList<TreeLine> lines_;
};
