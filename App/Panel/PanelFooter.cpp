// PanelFooter: the panel's footer — the feedback line, the autopilot's mark, Open Mirev and the "…"
// menu.
#include "App/Panel/PanelFooter.h"

#include "App/Design/ClampedLabel.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Symbols.h"
#include "App/Design/Tone.h"
#include "App/Design/VerdictMark.h"
#include "App/Panel/PanelFigures.h"
#include "App/Panel/PanelParts.h"
#include "App/Updates/Updates.h"
#include "Platform/Self/AppInfo.h"

#include <QBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPushButton>

using namespace PanelParts;

// Builds the panel's bottom strip and the menu behind its "…" button. Texts and enabled states
// come from PanelFigures, while the actions come in as closures, so nothing here knows the panel
// itself. Both builders return a fresh object without a parent, which the caller must own, and
// what they show is fixed at that moment: a new feedback line, rule count or palette needs a new
// build. ClosureItem is the menu entry that carries its closure with it.
ClosureItem::ClosureItem(const QString& title, const QString& key, bool enabled, std::function<void()> run,
                         QObject* parent)
    : QAction(title, parent)
{
    // The closure is moved into the connection and lives as long as the item. An empty one is
    // allowed: the item then does nothing, where calling it would throw.
    connect(this, &QAction::triggered, this, [run = std::move(run)] {
        if (run)
            run();
    });
    if (!key.isEmpty())
        setShortcut(QKeySequence(key));
    setEnabled(enabled);
}

namespace PanelFooter {

QWidget* make(const std::optional<QString>& feedback, int approved, const QPalette& palette, qreal ratio,
              std::function<void()> open, std::function<void()> more)
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("footer"));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Without a feedback line no row is added at all, so the footer is one row shorter and the
    // panel's height changes with it.
    if (feedback) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        if (PanelFigures::feedbackSpins(*feedback))
            line->addWidget(new Spinner(w));
        auto* text = new ClampedLabel(*feedback, 2, w);
        text->setObjectName(QStringLiteral("feedback"));
        text->setFont(RVFont::rvCallout());
        text->setColor(RVColor::secondary(palette));
        // The stretch gives the text all the width that the spinner leaves.
        line->addWidget(text, 1);
        column->addLayout(line);
    }

    auto* main = new QHBoxLayout;
    main->setSpacing(8);
    main->addWidget(symbolLine(QStringLiteral("airplane"), RVColor::secondary(palette), QStringLiteral("Autopilot"),
                               RVFont::rvCallout(), RVColor::secondary(palette), Fit::natural, w), 0, Qt::AlignVCenter);
    auto* mark = new VerdictMark(Tone::advice, PanelFigures::autopilotWord(approved), false, w);
    mark->setObjectName(QStringLiteral("autopilotMark"));
    mark->setToolTip(PanelFigures::autopilotHelp(approved));
    main->addWidget(mark);
    // Takes up the spare width, which keeps the autopilot mark at the left and both buttons at the
    // right.
    main->addStretch(1);
    auto* openButton = new QPushButton(QStringLiteral("Open Mirev"), w);
    openButton->setObjectName(QStringLiteral("openMirev"));
    openButton->setToolTip(QStringLiteral("Open Mirev (Ctrl+O)"));
    openButton->setMinimumHeight(30);
    // The button is also the connection's context, so the closure goes when the button does.
    // Unlike in ClosureItem it is not tested for being empty, so callers must pass a real one; the
    // same holds for the other button.
    QObject::connect(openButton, &QPushButton::clicked, openButton, std::move(open));
    main->addWidget(openButton);
    auto* moreButton = new QPushButton(w);
    moreButton->setObjectName(QStringLiteral("moreButton"));
    moreButton->setIcon(QIcon(Symbols::pixmap(QStringLiteral("ellipsis"), 16, RVColor::primary(palette), ratio)));
    moreButton->setToolTip(QStringLiteral("Version, this week, feedback and Quit"));
    // The button has an icon and no text, so this name is what a screen reader can announce.
    moreButton->setAccessibleName(QStringLiteral("More"));
    moreButton->setMinimumHeight(30);
    // Measured from the button's own font, so the width follows a larger text size instead of
    // staying at a fixed number of pixels.
    moreButton->setFixedWidth(QFontMetrics(moreButton->font()).horizontalAdvance(QStringLiteral("Open")) + 28);
    QObject::connect(moreButton, &QPushButton::clicked, moreButton, std::move(more));
    main->addWidget(moreButton);
    column->addLayout(main);
    return w;
}

QMenu* moreMenu(const std::optional<QString>& week, const std::optional<QString>& feedback,
                std::function<void()> sendFeedback, std::function<void()> quit)
{
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("moreMenu"));
    // Asked for on every call, so the version lines, the week and the feedback state are those of
    // the moment the menu opens.
    const auto items = PanelFigures::moreMenu(AppInfo::version(), Updates::updatedFrom(), week, feedback);
    for (const PanelFigures::MenuItem& item : items) {
        switch (item.kind) {
        case PanelFigures::MenuItem::Kind::info: {
            QAction* a = menu->addAction(item.title);
            a->setEnabled(false);
            break;
        }
        case PanelFigures::MenuItem::Kind::separator:
            menu->addSeparator();
            break;
        case PanelFigures::MenuItem::Kind::feedback:
            // The menu is passed as parent because adding an existing action does not hand over
            // ownership; this way the items are deleted with the menu. The closure is copied, not
            // moved, as the loop could reach this case again.
            menu->addAction(new ClosureItem(item.title, item.shortcut, item.enabled, sendFeedback, menu));
            break;
        case PanelFigures::MenuItem::Kind::quit:
            menu->addAction(new ClosureItem(item.title, item.shortcut, item.enabled, quit, menu));
            break;
        }
    }
    return menu;
}

} // namespace PanelFooter
