// ClampedLabel: text that wraps onto at most a given number of lines and is cut with "…" after them.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class ClampedLabel : public QWidget {
    Q_OBJECT
public:
    // `maxLines` 0: as many lines as the text needs.
    explicit ClampedLabel(const QString& text = {}, int maxLines = 0, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int maxLines() const { return maxLines_; }
    // The text's colour; the palette's text colour when none.
    void setColor(std::optional<QColor> color);

    // The lines shown at a width: wrapped at word boundaries, the last one cut with "…" when more follow.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    int maxLines_;
    std::optional<QColor> color_;
};
