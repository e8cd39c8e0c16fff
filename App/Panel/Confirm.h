// Confirm: the one question asked before anything ends, quits or moves away — its content, the asker, the dialog.
#pragma once

#include "App/Design/AppIcons.h"
#include "App/Design/Tone.h"
#include "Core/Diagnosis/Finding.h"
#include "Core/Log/Log.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QString>

#include <QPoint>

#include <functional>
#include <optional>

// One row of a confirmation: something that will end or stays running.
struct EvidenceLine {
    Tone tone = Tone::safe;    // carried with the line, not drawn
    QString name;
    QString line;              // may be empty
    QString amount;            // already formatted; empty: not shown
    IconRef icon;

    bool operator==(const EvidenceLine&) const = default;
};

size_t qHash(const EvidenceLine& line, size_t seed = 0);

// What one question shows.
struct Confirmation {
    QString title;
    QString message;
    QString verb;                     // the confirming button's label
    QList<EvidenceLine> ends;         // under "Will end", or endsHeading
    QList<EvidenceLine> leftAlone;    // under "Stays running"
    // For what is not a process (folders moved to the Trash): the heading over `ends` and the
    // footnote in place of the process words; empty: those.
    QString endsHeading;
    QString footnote;

    bool operator==(const Confirmation&) const = default;
};

// Asks the user one question at a time, on the main thread. Every screen that ends, quits or moves
// something away is handed one and asks through it; tests hand a scripted one.
class Asker : public QObject {
    Q_OBJECT
public:
    // `log`: where the "confirm" line goes; the event log when empty.
    explicit Asker(Log::Sink log = {}, QObject* parent = nullptr);

    // Announces the question (closePopover), has it answered, logs "confirm" with "title",
    // "confirmed", "seconds" and "active", and returns true when the user confirmed. Returns only
    // once the answer is in.
    bool ask(const Confirmation& confirmation);

signals:
    // Emitted before each question is shown: the shell closes the menu-bar popover on it.
    void closePopover();

protected:
    // The answer to one question; true when confirmed.
    virtual bool answer(const Confirmation& confirmation) = 0;

private:
    Log::Sink log_;
};

// The real asker: a modal dialog in the middle of the screen.
class Confirm : public Asker {
    Q_OBJECT
public:
    explicit Confirm(Log::Sink log = {}, QObject* parent = nullptr);

    // The dialog's list boxes show this many rows, then a line counting the rest.
    static constexpr int shownRows = 6;
    // How many of `count` lines a list box shows, and how many its more-line counts (0: no line).
    struct Rows {
        int shown = 0;
        int more = 0;
        bool operator==(const Rows&) const = default;
    };
    static Rows rows(qsizetype count);
    // "+ 1 more".
    static QString moreLine(int more);

protected:
    bool answer(const Confirmation& confirmation) override;
};

// The dialog's content: heading, "Will end" and "Stays running" boxes, footnote, verb and Cancel
// buttons on a rounded ground, 440 wide.
class ConfirmView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 440;

    explicit ConfirmView(const Confirmation& confirmation, QWidget* parent = nullptr);

    const Confirmation& confirmation() const { return c_; }
    // Rounded corners need a translucent window; without a compositor the ground is square.
    void setRounded(bool rounded);
    bool rounded() const { return rounded_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override { return {contentWidth, heightForWidth(contentWidth)}; }

signals:
    // true: the verb button; false: Cancel.
    void answered(bool confirmed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    Confirmation c_;
    bool restyling_ = false;
    bool rounded_ = true;
};

// The modal dialog around the view: frameless, 440 wide, as tall as its content, moved by dragging
// its background. Ctrl+Backspace presses the verb button (accept), Return presses Cancel (the
// default), Escape cancels. Rounded on a translucent window where a compositor draws it, square
// and opaque where none does.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int contentWidth = ConfirmView::contentWidth;

    explicit ConfirmDialog(const Confirmation& confirmation, QWidget* parent = nullptr, bool rounded = composited());

    ConfirmView* view() const { return view_; }
    // Fixes the height to the content's height at the dialog's width.
    void fitToContent();
    // Keeps the dialog above `owner`'s window (a transient of it) without `owner` owning it.
    void standAbove(QWidget* owner);

    // Whether windows of this session can be translucent: on Wayland always, on X11 while a
    // compositing manager runs.
    static bool composited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ConfirmView* view_;
    // Where the pointer took the dialog, while it is dragged by hand.
    std::optional<QPoint> grip_;
};
