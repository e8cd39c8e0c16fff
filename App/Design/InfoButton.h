// InfoButton: the small "i" in a circle that opens an explanatory sheet.
#pragma once

#include "App/Navigation/Nav.h"

#include <QAbstractButton>

class InfoButton : public QAbstractButton {
    Q_OBJECT
public:
    // A click opens `info`'s sheet through `nav`, or swaps it in for the one open.
    InfoButton(Info info, Nav* nav, QWidget* parent = nullptr);

    const Info& info() const { return info_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Info info_;
    Nav* nav_;
};
