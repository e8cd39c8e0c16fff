// Gallery views of the Autopilot page (reading, still learning, rules in every standing, the track) and its sheet.
#include "Core/Autopilot/Approvals.h"
#include "Gallery.h"

#include "App/Autopilot/AutopilotInfo.h"
#include "App/Autopilot/AutopilotView.h"
#include "App/Autopilot/RuleTrack.h"
#include "App/Navigation/Nav.h"
#include "Core/Autopilot/LiveAutopilot.h"

namespace {

using Action = Decision::Action;

// The static state is made on the first call and outlives the pages that hold its pointer, so it
// must not be deleted.
Nav* nav()
{
    static Nav shared;
    return &shared;
}

// Rules in every standing: pause ready and approved, demote too often wrong, restart ready in 2 days
// (set by the span), end needing data.
ShadowRecord mixed(double days = 8)
{
    ShadowRecord r;
    // Rewrites the rules a fresh record already holds, so their number and order stay as
    // ShadowRecord sets them; an action without a case would keep its default figures.
    for (ShadowRecord::Rule& rule : r.rules) {
        switch (rule.action) {
        case Action::pause: rule = { Action::pause, 120, 96, 4, 3, 1 }; break;
        case Action::demote: rule = { Action::demote, 80, 61, 7, 0, 2 }; break;
        case Action::restart: rule = { Action::restart, 40, 34, 0, 0, 0 }; break;
        case Action::end: rule = { Action::end, 12, 9, 1, 0, 0 }; break;
        }
    }
    const QDateTime since(QDate(2026, 12, 5), QTime(9, 0), Qt::UTC);
    r.since = since;
    // In whole seconds: 8 days are 691,200 s and end the record on 13 December at 9:00, 5.2 days
    // are 449,280 s and end it on 10 December at 13:48.
    r.until = since.addSecs(qint64(days * 86'400));
    return r;
}

AutopilotView* page(std::optional<ShadowRecord> record)
{
    auto* view = new AutopilotView(nullptr, nav(), [](const QString&, const QJsonObject&) { });
    // Without a record take() is not called, which leaves the page reading; a default ShadowRecord
    // still counts as a record and is taken.
    if (record)
        view->take(*record);
    return view;
}

} // namespace

MIREV_GALLERY_VIEW("autopilot.page-reading", 740, 560)
{
    return page(std::nullopt);
}

MIREV_GALLERY_VIEW("autopilot.page-still-learning", 740, 560)
{
    return page(ShadowRecord());
}

MIREV_GALLERY_VIEW("autopilot.page-rules", 740, 560)
{
    // The page gets no approvals as an argument, so they are set before it is built and emptied
    // afterwards; otherwise pause would stay approved for views built later.
    Approvals::setActions({ Action::pause });
    AutopilotView* view = page(mixed());
    Approvals::setActions({});
    return view;
}

MIREV_GALLERY_VIEW("autopilot.page-ready-in", 740, 560)
{
    return page(mixed(5.2));
}

MIREV_GALLERY_VIEW("autopilot.rule-track", 420, 0)
{
    // Being over is passed in, not worked out here: 4.96 comes with false, 5 with true. Having no
    // value is a case apart from 0.
    auto track = [](std::optional<double> p, bool over, bool label) {
        auto* t = new RuleTrack(p, 25, over, label);
        t->setFixedWidth(300);
        return t;
    };
    return Gallery::column({
        Gallery::captioned(QStringLiteral("4.2 %, labelled"), track(4.2, false, true)),
        Gallery::captioned(QStringLiteral("4.96 %"), track(4.96, false, false)),
        Gallery::captioned(QStringLiteral("5 %, over"), track(5, true, false)),
        Gallery::captioned(QStringLiteral("0 %"), track(0, false, false)),
        Gallery::captioned(QStringLiteral("no data"), track(std::nullopt, false, false)),
    });
}

MIREV_GALLERY_VIEW("autopilot.info", 560, 0)
{
    ShadowRecord record = mixed();
    // Lies inside the record's span of 5 to 13 December; the entries follow at 14:05, 14:15 and
    // 14:25.
    const QDateTime at(QDate(2026, 12, 12), QTime(14, 5), Qt::UTC);
    record.entries = {
        { 1, at, Action::pause, QStringLiteral("Slack"), QStringLiteral("idle 3 h"), 420, QStringLiteral("held"), 60 },
        { 2, at.addSecs(600), Action::demote, QStringLiteral("cargo"), QStringLiteral("busy 40 min"), 0,
          QStringLiteral("regret:focused"), 4 },
        { 3, at.addSecs(1200), Action::end, QStringLiteral("node"), QStringLiteral("left by a session"), 180, std::nullopt,
          std::nullopt },
    };
    record.mostRegretted = { { QStringLiteral("Firefox"), 3 }, { QStringLiteral("Slack"), 2 } };
    return new AutopilotInfo(record, [] { });
}
