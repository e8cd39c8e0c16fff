// The usage-sharing switch with its explanation and the preview of today's report.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class Switch;
class QLabel;
class QPushButton;
class QTextBrowser;

// The switch writes the choice on each click; the link shows or hides today's report, built away
// from the main thread each time it is shown.
class UsageRow : public QWidget {
    Q_OBJECT
public:
    using Preview = std::function<QString()>;

    // `preview` builds today's report (by default Usage::preview now, from the log folder).
    UsageRow(bool on, Preview preview = {}, QWidget* parent = nullptr);

    bool on() const;
    std::optional<QString> preview() const { return preview_; }
    Switch* toggle() const { return switch_; }
    QPushButton* link() const { return link_; }

signals:
    void onChanged(bool on);

private:
    void linkClicked();
    void showPreview();

    Preview build_;
    std::optional<QString> preview_;
    Switch* switch_;
    QPushButton* link_;
    QLabel* text_;
};
