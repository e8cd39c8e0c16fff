// The processes page's remedy bar: which buttons stand for the selected row, and their widget.
#include "App/Processes/RemedyBar.h"

#include "Core/Classifier.h"
#include "Platform/PlatformWords.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace RemedyBar {

namespace {

const QString ellipsis = QString(QChar(0x2026));

const Proc* find(const QList<Proc>& procs, int32_t pid)
{
    for (const Proc& p : procs)
        if (p.id == pid)
            return &p;
    return nullptr;
}

bool blank(const QString& command)
{
    return command.split(QLatin1Char(' '), Qt::SkipEmptyParts).isEmpty();
}

} // namespace

QString keptLine()
{
    return QStringLiteral("Kept: never in Free or the autopilot");
}

QString endName(const QString& command)
{
    const QStringList pieces = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("process") : Classifier::lastPathComponent(pieces.first());
}

QString endLabel(const ProcRow& row)
{
    if (blank(row.command) && row.pid)
        return QStringLiteral("process ") + QString::number(*row.pid);
    return endName(row.command);
}

std::optional<QString> keepCommand(const ProcRow& row, const Snapshot& snap)
{
    if (!row.pid)
        return std::nullopt;
    const Proc* p = find(snap.processes, *row.pid);
    if (!p || !snap.orphans.contains(*p))
        return std::nullopt;
    return p->command;
}

QList<RemedyButton> buttons(const std::optional<ProcRow>& row, const Snapshot& snap)
{
    using Kind = RemedyButton::Kind;
    if (!row)
        return { { Kind::end, QStringLiteral("End") + ellipsis, false, QStringLiteral("Pick a program first") } };
    if (row->app)
        return { { Kind::quit, QStringLiteral("Quit ") + *row->app + ellipsis, true,
                   QStringLiteral("Asks the app to quit, like ") + PlatformWords::shortcutPrefix() + QStringLiteral("Q") } };
    if (!row->pid)
        return { { Kind::quit, QStringLiteral("Quit") + ellipsis, false,
                   QStringLiteral("Not an app. End it from Left running or Everything.") } };
    QList<RemedyButton> list;
    const bool never = row->tone == Tone::never;
    list.append({ Kind::end, QStringLiteral("End ") + endName(row->command) + ellipsis, !never,
                  never ? row->word.value_or(QStringLiteral("Mirev leaves this one alone"))
                        : QStringLiteral("Ends it and what it started, after a safety check") });
    if (keepCommand(*row, snap))
        list.append({ Kind::keep, QStringLiteral("Keep"), true,
                      QStringLiteral("Leave this one running. Undo in Settings \u203A Kept running.") });
    return list;
}

} // namespace RemedyBar

RemedyBarView::RemedyBarView(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
}

void RemedyBarView::show(const QList<RemedyButton>& buttons)
{
    if (buttons == shown_)
        return;
    shown_ = buttons;
    qDeleteAll(buttons_);
    buttons_.clear();
    for (const RemedyButton& b : buttons) {
        auto* button = new QPushButton(b.title, this);
        button->setEnabled(b.enabled);
        button->setToolTip(b.help);
        button->setAccessibleName(b.title);
        button->setAccessibleDescription(b.help);
        button->setFocusPolicy(Qt::TabFocus);
        // A disabled button still explains itself on hover.
        button->setAttribute(Qt::WA_AlwaysShowToolTips);
        connect(button, &QPushButton::clicked, this, [this, kind = b.kind] { emit triggered(kind); });
        layout()->addWidget(button);
        buttons_.append(button);
    }
}

QPushButton* RemedyBarView::button(RemedyButton::Kind kind) const
{
    for (qsizetype i = 0; i < shown_.size(); ++i)
        if (shown_.at(i).kind == kind)
            return buttons_.at(i);
    return nullptr;
}
