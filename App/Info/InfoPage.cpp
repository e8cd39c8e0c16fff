// InfoPage: the titled, headed paragraphs of an explanation, scrolled when long.
#include "App/Info/InfoPage.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/FocusFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

// Builds a titled sheet of headed paragraphs in a height-capped scroll area, with two helpers: a
// dimmed label and the Close row. The constructor lays out the frame once and calls fill, which
// makes the section labels and ends in fitScroll to size the scroll area. setContent later
// rewrites the body labels in place or calls fill again, depending on whether the headings still
// match. bodies_ keeps one label for each entry of sections_, in the same order, so the two must
// change together.
QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette muted = label->palette();
    // Text as well: under a Base ground a label draws with the Text role.
    const QColor dim = RVColor::secondary(muted);
    muted.setColor(QPalette::WindowText, dim);
    muted.setColor(QPalette::Text, dim);
    label->setPalette(muted);
    return label;
}

// The row owns the button and the shortcut, so both go with it. An empty `close` is allowed and
// makes the button do nothing.
QWidget* closeRow(std::function<void()> close, QPushButton** button, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Close"), row);
    done->setObjectName(QStringLiteral("sheet.close"));
    line->addWidget(done);
    QObject::connect(done, &QPushButton::clicked, row, [close] {
        if (close)
            close();
    });
    // The cancel action: Escape closes, wherever the focus is in the sheet.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), row);
    escape->setContext(Qt::WindowShortcut);
    // Escape goes through the button's click, so both ways run the one handler above.
    QObject::connect(escape, &QShortcut::activated, done, &QPushButton::click);
    if (button)
        *button = done;
    return row;
}

InfoPage::InfoPage(const QString& title, const QList<InfoSection>& sections, std::function<void()> close,
                   QWidget* parent)
    : QWidget(parent)
    , sections_(sections)
    , onClose_(std::move(close))
{
    setObjectName(QStringLiteral("sheet.page"));
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    title_ = new QLabel(title, this);
    title_->setFont(RVFont::rvHeadline());
    title_->setWordWrap(true);
    title_->setAccessibleName(title);
    column->addWidget(title_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FocusFrame::follow(scroll_);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    body_ = new QWidget;
    body_->setAutoFillBackground(false);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(spacing);
    scroll_->setWidget(body_);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_);

    column->addWidget(closeRow([this] {
        if (onClose_)
            onClose_();
    }, &close_, this));
    // Comes last because it needs the scroll area and bodyLayout_ to exist.
    fill();
}

QString InfoPage::title() const
{
    return title_->text();
}

void InfoPage::setContent(const QString& title, const QList<InfoSection>& sections)
{
    title_->setText(title);
    title_->setAccessibleName(title);
    // Equal sections leave the labels untouched, so text being selected stays selected.
    if (sections == sections_)
        return;
    // Read before the labels change, since a rebuild can shrink the range and pull the value down
    // with it.
    const int scrolled = scroll_->verticalScrollBar()->value();
    // Live numbers change the bodies only: the labels take their new texts in place.
    const bool sameHeadings = sections.size() == sections_.size()
        && std::equal(sections.cbegin(), sections.cend(), sections_.cbegin(),
                      [](const InfoSection& a, const InfoSection& b) { return a.heading == b.heading; });
    sections_ = sections;
    // The index pairing below relies on equal counts. A section added, removed or renamed takes
    // the rebuild instead.
    if (sameHeadings && bodies_.size() == sections_.size()) {
        for (qsizetype i = 0; i < sections_.size(); ++i)
            bodies_[i]->setText(sections_[i].body);
        fitScroll();
    } else {
        fill();
    }
    // setValue clamps to the bar's range, so an old position beyond it lands on the nearest end.
    scroll_->verticalScrollBar()->setValue(scrolled);
}

QStringList InfoPage::shownBodies() const
{
    QStringList texts;
    const QWidget* viewport = scroll_->viewport();
    for (const QLabel* body : bodies_) {
        const QRect drawn(body->mapTo(viewport, QPoint(0, 0)), body->size());
        // A label scrolled out of view still counts as visible to Qt, hence the rectangle test.
        // One that shows only in part is included.
        if (body->isVisible() && drawn.intersects(viewport->rect()))
            texts.append(body->text());
    }
    return texts;
}

int InfoPage::scrollHeight() const
{
    return scroll_->height();
}

void InfoPage::fill()
{
    // A layout item does not own its widget, so both are deleted. The closing stretch has no
    // widget, and deleting null does nothing.
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The labels died with their section widgets, so the old pointers must not outlive this point.
    bodies_.clear();
    const int textWidth = sheetWidth - 2 * padding;
    for (const InfoSection& s : std::as_const(sections_)) {
        auto* section = new QWidget(body_);
        auto* stack = new QVBoxLayout(section);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        if (!s.heading.isEmpty()) {
            auto* heading = new QLabel(s.heading, section);
            heading->setFont(RVFont::rvLabel());
            heading->setWordWrap(true);
            stack->addWidget(heading);
        }
        QLabel* body = secondaryLabel(s.body, RVFont::rvCallout(), section);
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->setMinimumWidth(textWidth - 20);
        stack->addWidget(body);
        bodies_.append(body);
        bodyLayout_->addWidget(section);
        // A layout shows a widget added to a shown parent only later, and measures none until
        // then: the scroll view would be sized for no text at all.
        section->show();
    }
    bodyLayout_->addStretch(1);
    fitScroll();
}

void InfoPage::fitScroll()
{
    const int textWidth = sheetWidth - 2 * padding;
    // Room for the scroll bar is kept even when none shows, so the text does not wrap anew when
    // the bar appears.
    body_->setFixedWidth(textWidth - scroll_->verticalScrollBar()->sizeHint().width());
    body_->adjustSize();
    const int wanted = body_->layout()->heightForWidth(body_->width());
    // Text 150 high gives a view of 150, text 600 high gives 400 and scrolls. heightForWidth is -1
    // for a layout that has none, and then the size hint decides.
    scroll_->setFixedHeight(std::min(maxScrollHeight, wanted > 0 ? wanted : body_->sizeHint().height()));
}
