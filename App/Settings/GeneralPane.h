// The general tab: opening at login and the notification permission.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class Switch;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The login-item switch with its error line, and the notifications section read each time the
// pane comes on screen.
class GeneralPane : public QWidget {
    Q_OBJECT
public:
    enum class Permission { notDetermined, denied, allowed };
    Q_ENUM(Permission)

    // What the pane reaches outside itself; an empty member takes the real one.
    struct Services {
        std::function<bool()> loginEnabled;
        std::function<bool(bool on, QString* error)> setLogin;
        // Answers later through `done`, on the main thread.
        std::function<void(QObject* context, std::function<void(Permission)> done)> readPermission;
        // Asks for permission, then answers like readPermission.
        std::function<void(QObject* context, std::function<void(Permission)> done)> requestPermission;
        std::function<bool()> hasSettingsTool;
        std::function<void()> openSettingsTool;
    };

    explicit GeneralPane(Services services = {}, QWidget* parent = nullptr);

    // "Could not change this: " + description + the hint.
    static QString loginErrorText(const QString& description);

    Switch* loginSwitch() const { return login_; }
    QLabel* loginErrorLabel() const { return loginError_; }
    std::optional<Permission> notifications() const { return notifications_; }
    // The texts the notifications section shows now, top to bottom (button titles included).
    QStringList notificationTexts() const;
    QPushButton* notificationButton() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loginToggled(bool on);
    void read();
    void showNotifications();

    Services services_;
    Switch* login_;
    QLabel* loginError_;
    std::optional<Permission> notifications_;
    QWidget* notificationsBox_;
    QVBoxLayout* notificationsRows_;
};
