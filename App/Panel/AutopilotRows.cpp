// AutopilotRows: the panel's autopilot part — what the autopilot would do, with Do it and Not this,
// and what it did, with Undo.
#include "App/Panel/AutopilotRows.h"

#include "App/Design/DesignSystem.h"
#include "App/Panel/PanelFigures.h"
#include "App/Panel/PanelParts.h"
#include "Core/Monitor/Monitor.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

using namespace PanelParts;

namespace AutopilotRows {

namespace {

// How a suggestion's demotion would slow it, as the autopilot read it. The autopilot offers a
// demotion only once that is read; one it has not read is shown as one that slows, and its Do it
// still does nothing that would not slow (the plan reads it again).
Lever::Slowing slowingOf(const Decision& d, const Monitor* monitor, const SlowingOf& given = {})
{
    const auto known = given ? given(d) : monitor ? monitor->slowingOf(d) : std::nullopt;
    return known.value_or(Lever::Slowing::scope);
}

} // namespace

QString suggestionsKey(const QList<Decision>& suggestions, const Monitor* monitor)
{
    // The words follow the lever that would slow each, which can change (a manager that starts).
    QString key = QStringLiteral("suggestions:");
    for (const Decision& d : PanelFigures::shownSuggestions(suggestions)) {
        key += QLatin1Char('\n') + d.key() + QLatin1Char('|') + QString::number(d.gainBytes) + QLatin1Char('|') + d.reason
            + QLatin1Char('|') + QString::number(int(slowingOf(d, monitor)));
        for (int32_t pid : d.pids)
            key += QLatin1Char(' ') + QString::number(pid);
    }
    return key;
}

QWidget* suggestions(const QList<Decision>& suggestions, Monitor* monitor, const QPalette& palette,
                     const SlowingOf& slowingOfGiven)
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("suggestions"));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(label(QStringLiteral("Autopilot would"), RVFont::rvCaption(), RVColor::secondary(palette), w));
    for (const Decision& d : PanelFigures::shownSuggestions(suggestions)) {
        const Lever::Slowing slowing = slowingOf(d, monitor, slowingOfGiven);
        auto* r = new QWidget(w);
        r->setObjectName(QStringLiteral("suggestion:") + d.target);
        auto* line = new QHBoxLayout(r);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(cutLabel(PanelFigures::suggestionTitle(d, slowing), RVFont::rvCallout(), RVColor::primary(palette), Qt::ElideRight, r));
        // The reason says why; it wraps rather than being cut, the buttons staying beside it.
        QLabel* detail = label(PanelFigures::suggestionDetail(d, slowing), RVFont::rvCaption(), RVColor::secondary(palette), r);
        detail->setObjectName(QStringLiteral("detail"));
        detail->setWordWrap(true);
        detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        detail->setToolTip(detail->text());
        detail->setAccessibleDescription(detail->text());
        detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        // Nothing to do is never offered as the answer: the row says why instead.
        QPushButton* doIt = nullptr;
        if (PanelFigures::offersDoIt(d, slowing)) {
            doIt = smallButton(QStringLiteral("Do it"), PanelFigures::doItHelp(d.action, slowing), r);
            doIt->setObjectName(QStringLiteral("doIt"));
            QObject::connect(doIt, &QPushButton::clicked, doIt, [monitor = QPointer<Monitor>(monitor), d] {
                if (monitor)
                    monitor->acceptSuggestion(d, QDateTime::currentDateTimeUtc());
            });
        } else {
            detail->setToolTip(PanelFigures::doItHelp(d.action, slowing));
        }
        QPushButton* notThis = smallButton(QStringLiteral("Not this"), PanelFigures::notThisHelp(), r);
        notThis->setObjectName(QStringLiteral("notThis"));
        QObject::connect(notThis, &QPushButton::clicked, notThis, [monitor = QPointer<Monitor>(monitor), d] {
            if (monitor)
                monitor->dismissSuggestion(d, QDateTime::currentDateTimeUtc());
        });
        if (doIt)
            line->addWidget(doIt, 0, Qt::AlignVCenter);
        line->addWidget(notThis, 0, Qt::AlignVCenter);
        column->addWidget(r);
    }
    return w;
}

QString liveKey(const QList<LiveAction>& live, const QDateTime& now)
{
    QString key = QStringLiteral("live");
    for (const LiveAction& action : live)
        key += QLatin1Char('\n') + action.id.toString() + QLatin1Char('|') + PanelFigures::liveTitle(action)
            + QLatin1Char('|') + PanelFigures::minutesLeftText(action.at, now) + QLatin1Char('|') + PanelFigures::undoHelp(action);
    return key;
}

QList<QWidget*> liveRows(const QList<LiveAction>& live, const QDateTime& now, Monitor* monitor, const QPalette& palette)
{
    QList<QWidget*> rows;
    for (const LiveAction& action : live) {
        auto* r = new QWidget;
        r->setObjectName(QStringLiteral("live:") + action.decision.target);
        auto* line = new QHBoxLayout(r);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(symbolLine(QStringLiteral("airplane"), RVColor::primary(palette), PanelFigures::liveTitle(action),
                                   RVFont::rvCallout(), RVColor::primary(palette), Fit::cutMiddle, r), 1, Qt::AlignVCenter);
        QLabel* left = label(PanelFigures::minutesLeftText(action.at, now), RVFont::rvCaption(), RVColor::secondary(palette), r);
        left->setObjectName(QStringLiteral("left"));
        line->addWidget(left);
        QPushButton* undo = smallButton(QStringLiteral("Undo"), PanelFigures::undoHelp(action), r);
        undo->setObjectName(QStringLiteral("undo"));
        QObject::connect(undo, &QPushButton::clicked, undo, [monitor = QPointer<Monitor>(monitor), id = action.id] {
            if (monitor)
                monitor->undoLive(id);
        });
        line->addWidget(undo);
        rows << r;
    }
    return rows;
}

QWidget* live(const QList<LiveAction>& live, const QDateTime& now, Monitor* monitor, const QPalette& palette)
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("live"));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (QWidget* r : liveRows(live, now, monitor, palette))
        column->addWidget(r);
    return w;
}

} // namespace AutopilotRows
