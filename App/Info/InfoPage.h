// InfoPage: a sheet of a title and headed paragraphs, with Close.
#pragma once

#include "App/Info/InfoText.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The title, the sections in a scroll view at most 400 tall, and Close (also Escape) that runs
// `close`. 520 wide, padded 20, 12 between items.
class InfoPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 520;
    static constexpr int padding = 20;
    static constexpr int spacing = 12;
    static constexpr int maxScrollHeight = 400;

    InfoPage(const QString& title, const QList<InfoSection>& sections, std::function<void()> close,
             QWidget* parent = nullptr);

    // New texts in place, the scroll position kept.
    void setContent(const QString& title, const QList<InfoSection>& sections);
    QString title() const;
    const QList<InfoSection>& sections() const { return sections_; }
    QPushButton* closeButton() const { return close_; }
    // The section bodies a person can see in the scroll view, and the view's height.
    QStringList shownBodies() const;
    int scrollHeight() const;

private:
    void fill();
    void fitScroll();

    QList<InfoSection> sections_;
    QList<QLabel*> bodies_;
    std::function<void()> onClose_;
    QLabel* title_;
    QScrollArea* scroll_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    QPushButton* close_;
};

// A label in the secondary text colour.
QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent);
// The Close row every sheet ends with: a flexible space and a "Close" button, the cancel action.
QWidget* closeRow(std::function<void()> close, QPushButton** button = nullptr, QWidget* parent = nullptr);
