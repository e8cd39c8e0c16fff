// Divider: a one-pixel rule in the separator colour, across or down.
#pragma once

#include <QWidget>

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
