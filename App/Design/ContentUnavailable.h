// ContentUnavailable: a page's empty or failed state — a symbol, a label, a description, an action.
#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

// Centred in the space it is given: the symbol large in the secondary colour, the label, the
// description (shown as given, wrapped) and an optional button.
class ContentUnavailable : public QWidget {
    Q_OBJECT
public:
    // No button when `action` is empty.
    ContentUnavailable(const QString& label, const QString& symbol, const QString& description,
                       const QString& action = {}, QWidget* parent = nullptr);

    QString label() const { return label_; }
    QString description() const { return description_; }
    // The action's button; null when there is none.
    QPushButton* button() const { return button_; }

signals:
    void triggered();

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QString label_;
    QString symbol_;
    QString description_;
    class QLabel* image_;
    QPushButton* button_ = nullptr;
};
