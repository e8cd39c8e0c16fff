// RowGroup and RowDivider: the tinted, rounded container of a list of rows and the inset rule
// between two of its rows.
#pragma once

#include <QWidget>

class QVBoxLayout;

// Rows one under another without gaps on a rounded ground; the rows bring their own padding.
class RowGroup : public QWidget {
    Q_OBJECT
public:
    explicit RowGroup(QWidget* parent = nullptr);

    // Appends a row; hosts put a RowDivider before every row but the first.
    void addRow(QWidget* row);
    QVBoxLayout* rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* rows_;
};

// A hairline in the separator colour, `inset` points from the leading edge.
class RowDivider : public QWidget {
    Q_OBJECT
public:
    explicit RowDivider(int inset = 60, QWidget* parent = nullptr);

    int inset() const { return inset_; }
    QSize sizeHint() const override { return QSize(inset_ + 1, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int inset_;
};
