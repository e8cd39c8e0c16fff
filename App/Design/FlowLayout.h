// FlowLayout: places its items left to right and starts a new line when the next one would overflow
// the width, like words in a paragraph. Its height grows as its width shrinks.
#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

class FlowLayout : public QLayout {
    Q_OBJECT
public:
    // `spacing`: the gap after each item within a line; `lineSpacing`: the gap between two lines.
    explicit FlowLayout(int spacing = 16, int lineSpacing = 4, QWidget* parent = nullptr);
    ~FlowLayout() override;

    struct Arrangement {
        QList<QRect> frames;   // one per size, in order, from (0, 0)
        QSize size;            // the width offered, or the widest line when none was; the lines' height
    };
    // Sizes laid out in lines no wider than `limit` (none: one line). An item that ends exactly at the
    // limit stays on its line; the first item of a line never wraps, however wide.
    static Arrangement arrange(const QList<QSize>& sizes, std::optional<int> limit, int spacing, int lineSpacing);

    int horizontalSpacing() const { return spacing_; }
    int lineSpacing() const { return lineSpacing_; }
    void setSpacing(int spacing) override;
    int spacing() const override { return spacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The items on one line.
    QSize sizeHint() const override;
    // As wide as the widest item, so that the items can wrap down to one per line.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QSize> sizes() const;
    QList<QLayoutItem*> shown() const;

    QList<QLayoutItem*> items_;
    int spacing_;
    int lineSpacing_;
};
