// Small views several screens share: the beta badge and the divider rule.
#pragma once

#include <QWidget>

// Views several screens share.

// A small outlined capsule reading "Beta " and the version.
class BetaBadge : public QWidget {
    Q_OBJECT
public:
    explicit BetaBadge(QWidget* parent = nullptr);

    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// A one-pixel rule in the separator colour.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
