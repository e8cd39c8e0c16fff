// Hero: the header of a main-window page: a large readout, the words beside it, an optional line
// under them, and a trailing view (typically the page's primary button and an info button).
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class ClampedLabel;
class QGridLayout;
class Readout;

class Hero : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString value;
        QString unit;
        bool live = false;
        qreal size = 40;                 // the readout's size in points
        QString label;
        std::optional<QString> line;

        bool operator==(const Content&) const = default;
    };

    // The hero takes ownership of `trailing`, which may be null.
    explicit Hero(Content content, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    // New texts and numbers; the trailing view stays.
    void setContent(const Content& content);
    const Content& content() const { return content_; }
    Readout* readout() const { return readout_; }
    QWidget* trailing() const { return trailing_; }

    // 32 above a readout larger than 40 points, 16 otherwise.
    static int topPadding(qreal size);
    // Whether the trailing view goes under the words: when a hero `width` wide (paddings included)
    // cannot hold the words' and the trailing view's widths side by side. The words keep their width.
    static bool stacks(int width, int words, int trailing);
    bool isStacked() const { return stacked_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void apply();
    // Puts the words and the trailing view side by side or one above the other.
    void arrange(bool stacked);
    void restack();

    Content content_;
    Readout* readout_;
    QWidget* label_;
    ClampedLabel* line_;
    QWidget* words_;
    QWidget* baseline_;
    QWidget* trailing_;
    QGridLayout* layout_;
    bool stacked_ = false;
};
