// Test support: a client of the test's own X server that makes windows and plays the window
// manager's part.
#pragma once

#include "Platform/Desktop/Xcb.h"

#include <QByteArray>
#include <QList>

#include <cstdlib>
#include <xcb/xcb.h>

// The pids it writes into windows are only numbers: nothing is signalled.
class XDesktop {
public:
    explicit XDesktop(const QByteArray& display)
    {
        c_ = xcb_connect(display.constData(), nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~XDesktop()
    {
        if (managing_) {
            xcb_delete_property(c_, screen_->root, atom("_NET_SUPPORTED"));
            xcb_delete_property(c_, screen_->root, atom("_NET_CLIENT_LIST"));
            sync();
        }
        xcb_disconnect(c_);
    }
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    bool ok() const { return !xcb_connection_has_error(c_) && screen_; }

    // A top-level window whose _NET_WM_PID is pid (none when 0), taking WM_DELETE_WINDOW when
    // deletable.
    xcb_window_t window(uint32_t pid, bool deletable = false)
    {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, 0, nullptr);
        if (pid)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (deletable) {
            const xcb_atom_t del = atom("WM_DELETE_WINDOW");
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, &del);
        }
        sync();
        return w;
    }

    // Makes w the active window, as the window manager announces it.
    void activate(xcb_window_t w)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &w);
        sync();
    }

    // Becomes the system tray of the default screen: a window of its own owns _NET_SYSTEM_TRAY_S0
    // and, when colours are given (twelve values of 16 bits), states them in _NET_SYSTEM_TRAY_COLORS;
    // then it says so with the MANAGER message on the root window, as a tray does.
    bool becomeTray(const QList<uint32_t>& colors = {})
    {
        const xcb_window_t w = window(0);
        tray_ = w;
        if (!colors.isEmpty())
            stateTrayColors(colors);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(c_, w, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen_->root;
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = w;
        xcb_send_event(c_, 0, screen_->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
        sync();
        const auto owner = Xcb::owned(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr));
        return owner && owner->owner == w;
    }
    // The tray states other colours.
    void stateTrayColors(const QList<uint32_t>& colors)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, tray_, atom("_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 32,
                            uint32_t(colors.size()), colors.constData());
        sync();
    }
    // The tray goes: its window is destroyed, and the selection with it.
    void leaveTray()
    {
        xcb_destroy_window(c_, tray_);
        tray_ = XCB_WINDOW_NONE;
        sync();
    }

    // Becomes the window manager: takes the root's redirected requests, lists clients, and
    // supports _NET_CLOSE_WINDOW.
    bool manage(const QList<xcb_window_t>& clients)
    {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        auto* error = xcb_request_check(c_, xcb_change_window_attributes_checked(c_, screen_->root, XCB_CW_EVENT_MASK, &mask));
        std::free(error);
        if (error)
            return false;
        managing_ = true;
        const xcb_atom_t supported[] = {atom("_NET_CLIENT_LIST"), atom("_NET_CLOSE_WINDOW")};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 2, supported);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            uint32_t(clients.size()), clients.constData());
        sync();
        return true;
    }

    // The windows the window manager has been asked to close so far.
    QList<xcb_window_t> closeRequests()
    {
        sync();
        QList<xcb_window_t> windows;
        const xcb_atom_t close = atom("_NET_CLOSE_WINDOW");
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->type == close)
                    windows.append(message->window);
            }
            std::free(event);
        }
        return windows;
    }

    void sync() { Xcb::sync(c_); }

private:
    xcb_atom_t atom(const char* name) { return Xcb::atom(c_, name); }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    bool managing_ = false;
    xcb_window_t tray_ = XCB_WINDOW_NONE;
};
