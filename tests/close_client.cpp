// A small X client the window-close tests run as a child of their own.
//
//   close_client LOG [undumpable]
//                       maps a top-level window with _NET_WM_PID and WM_PROTOCOLS [WM_DELETE_WINDOW],
//                       writes "ready" to LOG, then waits; it writes "WM_DELETE_WINDOW" and exits 0
//                       when asked to close, or "SIGTERM" and exits 1 on that signal. Undumpable, it
//                       first closes its open files to its own user, as a password manager does

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

int logFd = -1;

void note(const char* line)
{
    const size_t length = std::strlen(line);
    if (::write(logFd, line, length) != ssize_t(length) || ::write(logFd, "\n", 1) != 1)
        std::_Exit(3);
}

void onTerm(int)
{
    note("SIGTERM");
    std::_Exit(1);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "undumpable") == 0))
        return 2;
    if (argc == 3 && ::prctl(PR_SET_DUMPABLE, 0) != 0)
        return 2;
    logFd = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (logFd < 0)
        return 2;
    std::signal(SIGTERM, onTerm);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(c, "WM_DELETE_WINDOW");
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const uint32_t pid = uint32_t(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
    xcb_map_window(c, w);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    note("ready");

    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->type == protocols && message->data.data32[0] == deleteWindow) {
                note("WM_DELETE_WINDOW");
                std::free(event);
                xcb_disconnect(c);
                return 0;
            }
        }
        std::free(event);
    }
    note("disconnected");
    return 4;
}
