// The kept-running tab: the sorted keep list, removal, and the two-line command text.
#include "App/Settings/KeptPane.h"

#include "App/Design/BetaBadge.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Divider.h"
#include "App/Design/Symbols.h"
#include "App/Settings/SettingsForm.h"
#include "Core/Base/Fmt.h"
#include "Core/Gate/KeepList.h"
#include "Core/Monitor/Monitor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The command line in the mono font, as it is (Fmt::visible), recut whenever its width changes.
class CommandLabel : public QLabel {
public:
    CommandLabel(const QString& command, QWidget* parent)
        : QLabel(parent)
        , command_(Fmt::visible(command))
    {
        setFont(RVFont::rvMono());
        // The tooltip and the accessible name keep the whole command, since the text on screen may
        // lose its middle.
        setToolTip(command_);
        setAccessibleName(command_);
        // The text is cut to the width, so the width must not follow the text. Ignored keeps a
        // long command from widening the row, and keeps each new cut from asking for another size.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(command_);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Cuts from command_, not from the text now shown, so a label that grows wider gets back
        // what an earlier cut removed.
        setText(KeptPane::twoLines(command_, fontMetrics(), event->size().width()));
        QLabel::resizeEvent(event);
    }

private:
    QString command_;
};
}

// The monitor may be null. The list is read at once, so kept() holds the commands even before the
// tab is first shown.
KeptPane::KeptPane(Monitor* monitor, QWidget* parent)
    : QWidget(parent)
    , monitor_(monitor)
{
    auto* form = SettingsForm::fill(this);
    form->addSection(QStringLiteral("Kept running"));
    group_ = new QWidget;
    rows_ = new QVBoxLayout(group_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    form->addRow(group_);
    form->addFooter(QStringLiteral("Matched by the full command line. Kept processes still show in Diagnosis, "
                                   "marked kept, with no button."));
    read();
}

QStringList KeptPane::sorted(const QSet<QString>& commands)
{
    QStringList list(commands.begin(), commands.end());
    // QString's own comparison goes by UTF-16 units and would put U+1F600, stored as D83D DE00,
    // before U+FF5E. As UTF-8 bytes, EF comes before F0, which gives code point order in every
    // locale.
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    return list;
}

QString KeptPane::twoLines(const QString& command, const QFontMetrics& metrics, int width)
{
    // A label that is not laid out yet has no width to cut to, so the command comes back whole.
    if (width <= 0)
        return command;
    // The longest prefix that fits one line.
    auto firstLine = [&](const QString& text) {
        int n = 0;
        while (n < text.size() && metrics.horizontalAdvance(text.left(n + 1)) <= width)
            ++n;
        // At least one character goes on the first line even when none fits. For an empty text the
        // 1 is past its end, so it is returned below without a break.
        return std::max(n, 1);
    };
    QString text = command;
    int n = firstLine(text);
    if (n < text.size() && metrics.horizontalAdvance(text.mid(n)) > width) {
        // The rest is too long for the second line, so the whole command is cut in its middle to
        // fit both. Two average characters are held back because the first line seldom fills its
        // width exactly. With width 200 and characters of 8 the budget is 384, or 48 characters:
        // 25 on the first line and 23 on the second. The break is then found anew, as the text has
        // changed.
        text = metrics.elidedText(command, Qt::ElideMiddle, 2 * width - metrics.averageCharWidth() * 2);
        n = firstLine(text);
    }
    if (n >= text.size())
        return text;
    return text.left(n) + QLatin1Char('\n') + text.mid(n);
}

void KeptPane::read()
{
    kept_ = sorted(KeepList::commands());
    // The layout gives up its items while group_ still owns the widgets, so each is deleted on its
    // own.
    while (auto* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (kept_.isEmpty()) {
        auto* empty = SettingsForm::note(QStringLiteral("Nothing yet. On a leftover's card, choose Keep this one "
                                                        "running — a dev server you meant to leave up, for example."),
                                         group_);
        empty->setObjectName(QStringLiteral("empty"));
        rows_->addWidget(empty);
        return;
    }
    for (int i = 0; i < kept_.size(); ++i) {
        const QString command = kept_[i];
        // Dividers go between rows, not around them: three commands give two.
        if (i > 0)
            rows_->addWidget(new Divider(group_));
        auto* row = new QWidget(group_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* pin = new QLabel(row);
        pin->setPixmap(Symbols::pixmap(QStringLiteral("pin.fill"), 14, RVColor::secondary(palette()),
                                       devicePixelRatioF()));
        line->addWidget(pin, 0, Qt::AlignVCenter);
        line->addWidget(new CommandLabel(command, row), 1);
        auto* remove = new QPushButton(QStringLiteral("Remove"), row);
        // The buttons all read Remove, so the description tells a screen reader which command each
        // one belongs to.
        remove->setAccessibleDescription(command);
        // The lambda holds its own copy of the command, as the loop's is gone by the time of a
        // click. The local button hides the method of the same name, hence this->.
        connect(remove, &QPushButton::clicked, this, [this, command] { this->remove(command); });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        rows_->addWidget(row);
    }
}

void KeptPane::remove(const QString& command)
{
    // The list is changed first, because read rebuilds the rows from it. The monitor comes last
    // and is skipped when none was given or it has since been destroyed.
    KeepList::remove(command);
    read();
    if (monitor_)
        monitor_->refresh();
}

void KeptPane::showEvent(QShowEvent* event)
{
    // A command can be added from a leftover's card while this tab is hidden.
    read();
    QWidget::showEvent(event);
}
