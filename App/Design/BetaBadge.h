// BetaBadge: the small outlined capsule that reads "Beta " and the version.
#pragma once

#include <QWidget>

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
