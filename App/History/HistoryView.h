// The History page: swap over the last 24 hours or 8 days, the apps, the leftovers and the fixes.
#pragma once

#include "App/History/HistoryFigures.h"

#include <QDateTime>
#include <QPointer>
#include <QFont>
#include <QStringList>
#include <QWidget>

#include <optional>

class Hero;
class HistoryModel;
class HourCard;
class InfoButton;
class ModePicker;
class Nav;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class SwapChart;

// Reads the model's history and draws it; refreshes the model each time it is shown. The span and the
// pointed-at hour are view state only: a span change redraws from the loaded history.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    using Span = HistoryFigures::Span;
    enum class State { loading, collecting, content };

    // `now`: a fixed end of the range; nothing means the latest hour. The info button opens the
    // page's explanatory sheet through `nav`.
    explicit HistoryView(HistoryModel* store, Nav* nav = nullptr, std::optional<QDateTime> now = std::nullopt,
                         QWidget* parent = nullptr);

    State state() const;
    Span span() const { return span_; }
    void setSpan(Span span);
    // What the pointer on the swap chart points at; the card shows while it is set.
    void setScrub(const std::optional<QDateTime>& scrub);
    const std::optional<QDateTime>& scrub() const { return scrub_; }

    SwapChart* swapChart() const { return swap_; }
    HourCard* hourCard() const { return card_; }
    // The header's value, label and line.
    HistoryFigures::Headline headline() const { return headline_; }
    Hero* hero() const { return hero_; }
    ModePicker* spanPicker() const { return picker_; }
    InfoButton* infoButton() const { return info_; }

    // The chart height for a body area `height` high.
    static int chartHeight(int height);
    // The width of the events' times: the design's, or the longest of `times` in `font`.
    static constexpr int timeWidth = 150;
    static int timeColumnWidth(const QStringList& times, const QFont& font);
    // The label column beside the app and lane charts: the design's, or the longest of `names` in
    // `font` after the app's icon, up to 28 average characters; a longer name is cut with "…".
    static constexpr int iconSide = 18;
    static constexpr int iconGap = 8;
    static int labelColumnWidth(const QStringList& names, const QFont& font);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void follow();
    void rebuild();
    void placeCard();

    QPointer<HistoryModel> store_;
    std::optional<QDateTime> now_;
    Span span_ = Span::week;
    std::optional<QDateTime> scrub_;
    HistoryFigures::Headline headline_;
    QList<HourBucket> hours_;

    QStackedLayout* stack_;
    QWidget* loading_;
    QWidget* collecting_;
    QWidget* content_;
    Hero* hero_;
    ModePicker* picker_;
    InfoButton* info_;
    QScrollArea* scroll_;
    QWidget* body_ = nullptr;
    SwapChart* swap_ = nullptr;
    HourCard* card_ = nullptr;
    bool remeasuring_ = false;
};
