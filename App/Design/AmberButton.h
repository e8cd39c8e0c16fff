// AmberButton: the look of every primary action, an amber rounded button that greys out when disabled.
#pragma once

#include <QColor>
#include <QPalette>
#include <QPushButton>

class QTimer;

// The measures and colours of the amber button, by variant and state.
struct AmberButtonStyle {
    bool large = false;

    int horizontalPadding() const { return large ? 20 : 12; }
    int minimumHeight() const { return large ? 34 : 26; }
    static constexpr qreal cornerRadius = 8;

    struct Look {
        QColor fill;
        QColor label;
        QColor border;
        qreal opacity = 1;
        bool operator==(const Look&) const = default;
    };
    // Grey while disabled (hovered or not), the hover amber while hovered or pressed, amber otherwise.
    static Look look(bool enabled, bool hovered, bool pressed, const QPalette& palette);
};

class AmberButton : public QPushButton {
    Q_OBJECT
public:
    // A large button takes all the width it is offered; a normal one is as wide as its label.
    explicit AmberButton(const QString& text = {}, bool large = false, QWidget* parent = nullptr);

    AmberButtonStyle measures() const { return { large_ }; }
    bool isLarge() const { return large_; }
    void setLarge(bool large);
    bool isHovered() const { return hover_; }
    // A small spinning indicator before the text, for work under way.
    void setBusy(bool busy);
    bool isBusy() const { return spinner_ != nullptr; }

    AmberButtonStyle::Look look() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool large_;
    bool hover_ = false;
    QTimer* spinner_ = nullptr;
    int spin_ = 0;
};
