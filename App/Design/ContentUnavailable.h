// ContentUnavailable: a page's empty state: a large symbol, a title and a description, centred.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// What a page shows in place of content it does not have yet ("Collecting", "Still learning").
// Fills the space it is given and keeps its three parts in the middle.
class ContentUnavailable : public QWidget {
    Q_OBJECT
public:
    ContentUnavailable(const QString& symbol, const QString& title, const QString& description,
                       QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    QString title() const;
    QString description() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintSymbol();

    QString symbol_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* description_;
};
