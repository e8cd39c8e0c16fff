// EvidenceSheet: the header, the sentence, the evidence grid and the two buttons.
#include "App/Diagnosis/EvidenceSheet.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Divider.h"
#include "App/Design/EvidenceGrid.h"
#include "App/Design/IconView.h"
#include "App/Design/VerdictMark.h"
#include "App/Design/Words.h"
#include "App/Diagnosis/FindingValues.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Builds a label that wraps and takes its text literally. Qt guesses the format of a label by
// default, so without PlainText a name such as "<b>x</b>" would be drawn as bold markup instead of
// as written.
QLabel* wrapped(const QString& words, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(words, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);   // kept from word wrap: the sentence's height follows its width
    label->setSizePolicy(policy);
    return label;
}

} // namespace

// Lays the sheet out once from a local FindingValues; no method here redraws it for a newer
// sample. Both callbacks are optional: an empty `keep` leaves its button out, while an empty
// `close` still gives a Close button, which then does nothing.
EvidenceSheet::EvidenceSheet(const Finding& f, const Snapshot& snap, std::function<void()> keep,
                             std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , keep_(std::move(keep))
    , close_(std::move(close))
{
    const FindingValues v(f, snap);
    setFixedWidth(sheetWidth);
    setAccessibleName(v.name);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new IconView(v.face.icon, 40, this), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    // Centred beside the icon, 2 apart, whatever height the header is given.
    titles->addStretch(1);
    QLabel* name = wrapped(v.name, RVFont::rvHeadline(), this);
    name->setObjectName(QStringLiteral("name"));
    titles->addWidget(name);
    QLabel* sub = wrapped(v.face.sub, RVFont::rvMono(), this);
    sub->setObjectName(QStringLiteral("sub"));
    QPalette subColors = sub->palette();
    subColors.setColor(QPalette::WindowText, RVColor::secondary(palette()));
    subColors.setColor(QPalette::Text, RVColor::secondary(palette()));
    sub->setPalette(subColors);
    // A hidden label takes no room in the layout, so without a sub line the name alone is centred
    // between the two stretches.
    sub->setVisible(!v.face.sub.isEmpty());
    titles->addWidget(sub);
    titles->addStretch(1);
    // Stretch 1 gives the titles the spare width, which holds the verdict mark at the right edge.
    header->addLayout(titles, 1);
    // The sheet explains the verdict in the tone's own words; a kept finding reads "kept", as everywhere.
    header->addWidget(new VerdictMark(v.tone, Words::kept(f) ? std::optional<QString>(QStringLiteral("kept")) : std::nullopt,
                                      false, this), 0, Qt::AlignVCenter);
    column->addLayout(header);

    QLabel* sentence = wrapped(v.sentence, RVFont::rvBody(), this);
    sentence->setObjectName(QStringLiteral("sentence"));
    column->addWidget(sentence);
    column->addWidget(new Divider(this));
    column->addWidget(new EvidenceGrid(f, snap, this));
    // Extra height collects here, below the grid, so the buttons stay at the bottom.
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    // Tested once, here: the click handler calls keep_ unchecked because it is connected only when
    // keep_ holds a function.
    if (keep_) {
        keepButton_ = new QPushButton(QStringLiteral("Keep this one running"), this);
        keepButton_->setObjectName(QStringLiteral("keep"));
        keepButton_->setToolTip(QString::fromUtf8(keepHelp));
        // A dialog can choose an auto-default button as the one Return presses. Turning this off
        // stops it from choosing Keep.
        keepButton_->setAutoDefault(false);
        connect(keepButton_, &QPushButton::clicked, this, [this] { keep_(); });
        buttons->addWidget(keepButton_);
    }
    // Added with or without the Keep button, so Close sits at the right edge either way.
    buttons->addStretch(1);
    closeButton_ = new QPushButton(QStringLiteral("Close"), this);
    closeButton_->setObjectName(QStringLiteral("close"));
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        if (close_)
            close_();
    });
    buttons->addWidget(closeButton_);
    column->addLayout(buttons);
}

void EvidenceSheet::keyPressEvent(QKeyEvent* event)
{
    // Escape is the cancel key: it closes the sheet before the dialog around it sees the key.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Only a bare Escape gets here; with a modifier such as Shift held, the key goes on to the
        // base class.
        if (close_)
            close_();
        // Accepted even when close_ is empty, so the key does not travel on to the parent in that
        // case either.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
