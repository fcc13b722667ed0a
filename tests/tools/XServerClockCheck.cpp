// Checks the guard on the X server's clock on a real X server, with the clipboard: another client
// asks for the clipboard with a request stamped a day ahead of the server's clock (as PCManFM's
// library does), takes the clipboard over, and then this program copies again. With the guard the
// copy takes the clipboard back; without it the server ignores the claim, made with the stamp Qt
// took from the request.
// x_server_clock_check [--unguarded]: exits 0 when the copy took the clipboard, 1 when it did not,
// 2 when there is no X server.
#include "platform/XServerClock.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t Owner(xcb_connection_t* c, xcb_atom_t selection)
{
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &free);
    return reply ? reply->owner : xcb_window_t(XCB_NONE);
}

// Runs this program's events until Done says so; false after 400 rounds (a few seconds).
bool PumpUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 400; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done())
            return true;
        QThread::msleep(5);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const bool guarded = !(argc > 1 && std::strcmp(argv[1], "--unguarded") == 0);
    if (guarded)
        GuardXServerClock();

    // The other client, with a window of its own to receive the answer in.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    if (!other || xcb_connection_has_error(other))
        return 2;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_window_t window = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = Atom(other, "CLIPBOARD"), utf8 = Atom(other, "UTF8_STRING"),
                     property = Atom(other, "_ORVI_CHECK");

    QGuiApplication::clipboard()->setText(QStringLiteral("first"));
    if (!PumpUntil([&] { return Owner(other, clipboard) != XCB_NONE && Owner(other, clipboard) != window; })) {
        std::fprintf(stderr, "x_server_clock_check: the first copy did not take the clipboard\n");
        return 1;
    }
    const xcb_window_t ours = Owner(other, clipboard);

    // The request, stamped a day ahead of the server's clock.
    const std::optional<std::uint32_t> now = XServerTimeNow();
    if (!now)
        return 2;
    xcb_convert_selection(other, window, clipboard, utf8, property, *now + 24u * 3600u * 1000u);
    xcb_flush(other);
    bool answered = false;
    PumpUntil([&] {
        while (xcb_generic_event_t* e = xcb_poll_for_event(other)) {
            answered = answered || (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
            free(e);
        }
        return answered;
    });
    if (!answered) {
        std::fprintf(stderr, "x_server_clock_check: the request was not answered\n");
        return 1;
    }
    PumpUntil([] { return false; }); // time for the guard; the pump ends after its rounds

    // The other client takes the clipboard, then this program copies again.
    xcb_set_selection_owner(other, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(other);
    if (!PumpUntil([&] { return !QGuiApplication::clipboard()->ownsClipboard(); })) {
        std::fprintf(stderr, "x_server_clock_check: the other client did not take the clipboard\n");
        return 1;
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("second"));
    const bool back = PumpUntil([&] { return Owner(other, clipboard) == ours; });
    std::printf("%s: the second copy %s the clipboard\n", guarded ? "guarded" : "unguarded",
                back ? "took" : "did not take");
    xcb_disconnect(other);
    return back ? 0 : 1;
}
