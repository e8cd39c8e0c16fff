// PanelFooter: the panel's footer — the feedback line, the autopilot's mark, Open Mirev and the "…"
// menu.
#pragma once

#include <QAction>
#include <QPalette>
#include <QString>

#include <functional>
#include <optional>

class QMenu;
class QWidget;

// A menu item that runs a stored action.
class ClosureItem : public QAction {
    Q_OBJECT
public:
    ClosureItem(const QString& title, const QString& key, bool enabled, std::function<void()> run,
                QObject* parent = nullptr);
};

namespace PanelFooter {

// The feedback line while there is one, then the autopilot's mark for `approved` rules, Open Mirev
// (runs `open`) and the "…" button (runs `more`), for a screen of `ratio` device pixels a point.
QWidget* make(const std::optional<QString>& feedback, int approved, const QPalette& palette, qreal ratio,
              std::function<void()> open, std::function<void()> more);

// The "…" menu: the version and what it was updated from, the week line, feedback (runs
// `sendFeedback`) and Quit (runs `quit`); the caller owns it.
QMenu* moreMenu(const std::optional<QString>& week, const std::optional<QString>& feedback,
                std::function<void()> sendFeedback, std::function<void()> quit);

} // namespace PanelFooter
