// Tab walks: the controls a page's Tab order should reach and the ones it does, in order.
#pragma once

#include "App/Design/FocusFrame.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QList>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace TabWalk {

// The controls of `page` that Tab should stop at: shown, enabled, taking focus from Tab, and not
// a part of a control (an item view's viewport or header).
inline QList<QWidget*> controls(QWidget* page)
{
    QList<QWidget*> all;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page->window()) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        bool inner = false;
        for (QWidget* up = w->parentWidget(); up && up != page; up = up->parentWidget())
            if (qobject_cast<QAbstractItemView*>(up))
                inner = true;
        if (!inner && !w->focusProxy())
            all.append(w);
    }
    return all;
}

// The focus widgets from `first` on, one per Tab, until Tab comes back to one already reached
// (or after `most` steps).
inline QList<QWidget*> stops(QWidget* first, int most = 120)
{
    first->setFocus(Qt::TabFocusReason);
    QList<QWidget*> reached{QApplication::focusWidget()};
    for (int i = 0; i < most && reached.last(); ++i) {
        QTest::keyClick(reached.last(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || reached.contains(now))
            break;
        reached.append(now);
    }
    return reached;
}

inline QString describe(const QList<QWidget*>& widgets)
{
    QStringList names;
    for (QWidget* w : widgets)
        names << QString::fromLatin1(w ? w->metaObject()->className() : "none") + QLatin1Char(':')
                + (w ? (w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName()) : QString());
    return names.join(QStringLiteral(", "));
}

// Every control of `page` is a stop of its Tab walk, and every stop inside it is one of its
// controls; the walk reaches each once. Empty when so, else what differs.
inline QString check(QWidget* page)
{
    const QList<QWidget*> want = controls(page);
    if (want.isEmpty())
        return QStringLiteral("no controls");
    const QList<QWidget*> got = stops(want.first());
    QList<QWidget*> missing, extra;
    for (QWidget* w : want)
        if (!got.contains(w))
            missing.append(w);
    for (QWidget* w : got)
        if (w && page->isAncestorOf(w) && !want.contains(w))
            extra.append(w);
    if (qEnvironmentVariableIsSet("TABWALK_SHOW"))
        qInfo("%s", qPrintable(describe(got)));
    if (missing.isEmpty() && extra.isEmpty())
        return {};
    return QStringLiteral("missing: ") + describe(missing) + QStringLiteral("; not controls: ") + describe(extra)
        + QStringLiteral("; walk: ") + describe(got);
}

// The scrolling areas of `page` (item views aside, they draw their own) that the Tab walk reaches
// without showing a focus frame while they have the focus. Empty when none.
inline QString unframed(QWidget* page)
{
    const QList<QWidget*> want = controls(page);
    if (want.isEmpty())
        return {};
    QList<QWidget*> bare;
    want.first()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> reached;
    for (QWidget* now = QApplication::focusWidget(); now && !reached.contains(now) && reached.size() < 120;
         now = QApplication::focusWidget()) {
        reached.append(now);
        auto* area = qobject_cast<QAbstractScrollArea*>(now);
        if (area && !qobject_cast<QAbstractItemView*>(now) && page->isAncestorOf(now) && !FocusFrame::shown(area))
            bare.append(now);
        QTest::keyClick(now, Qt::Key_Tab);
    }
    return bare.isEmpty() ? QString() : describe(bare);
}

} // namespace TabWalk
