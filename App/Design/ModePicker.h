// ModePicker: the capsule-shaped segmented control that switches between views of one page.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

class ModePicker : public QWidget {
    Q_OBJECT
public:
    struct Option {
        QVariant value;
        QString label;
    };

    // The options in display order; a selection that is none of their values selects none.
    ModePicker(QList<Option> options, QVariant selection, QWidget* parent = nullptr);

    QVariant selection() const { return selection_; }
    // Selects without telling anyone.
    void setSelection(const QVariant& value);
    const QList<Option>& options() const { return options_; }
    // The option buttons, in display order.
    QList<QAbstractButton*> buttons() const { return buttons_; }

signals:
    // A click on an option, the selected one included.
    void picked(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Option> options_;
    QList<QAbstractButton*> buttons_;
    QVariant selection_;
};
