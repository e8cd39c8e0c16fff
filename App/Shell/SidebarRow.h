// The sidebar's row for one page: symbol, title and badge.
#pragma once

#include "App/Navigation/Nav.h"

#include <QAbstractButton>

#include <optional>

// One page row of the sidebar: symbol, title and badge; amber when selected.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int rowHeight = 28;

    explicit SidebarRow(Destination d, QWidget* parent = nullptr);

    Destination destination() const { return d_; }
    const std::optional<QString>& badge() const { return badge_; }
    void setBadge(const std::optional<QString>& badge);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHovered() const { return hover_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateAccessibleName();

    Destination d_;
    std::optional<QString> badge_;
    bool selected_ = false;
    bool hover_ = false;
};
