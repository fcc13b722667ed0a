#include "platform/XServerClock.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcClock, "orvi.xclock", QtWarningMsg)

constexpr char kClockAtom[] = "_ORVI_SERVER_CLOCK";

struct TXcbConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using TXcbConnection = std::unique_ptr<xcb_connection_t, TXcbConnectionCloser>;

TXcbConnection Connect()
{
    TXcbConnection c(xcb_connect(nullptr, nullptr));
    if (c && xcb_connection_has_error(c.get()))
        c.reset();
    return c;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The time of a property change on a window of the connection's own: the server's clock now.
std::optional<std::uint32_t> TimeNow(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t atom = Atom(c, kClockAtom);
    if (!screen || atom == XCB_ATOM_NONE)
        return std::nullopt;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(c);
    std::optional<std::uint32_t> time;
    while (!time) {
        std::unique_ptr<xcb_generic_event_t, decltype(&free)> event(xcb_wait_for_event(c), &free);
        if (!event)
            break; // the connection failed
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->window == window)
                time = notify->time;
        }
    }
    xcb_destroy_window(c, window);
    xcb_flush(c);
    return time;
}

// Qt moves its clock only forward, to any time less than half the clock's round ahead of it. Four
// property changes on a window of the program, each a quarter round ahead of the one before, bring
// it to Now from wherever it stands.
void SetProgramClock(xcb_connection_t* c, xcb_window_t window, std::uint32_t now)
{
    const xcb_atom_t atom = Atom(c, kClockAtom);
    constexpr std::uint32_t kQuarter = 1u << 30;
    for (const std::uint32_t time : {now + kQuarter, now + 2 * kQuarter, now + 3 * kQuarter, now}) {
        xcb_property_notify_event_t notify {};
        notify.response_type = XCB_PROPERTY_NOTIFY;
        notify.window = window;
        notify.atom = atom;
        notify.time = time;
        notify.state = XCB_PROPERTY_NEW_VALUE;
        // No event mask: the event goes to the client that made the window, this program.
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    }
    // A round trip: the server has sent the events before the connection closes.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

class TXServerClockGuard : public QObject, public QAbstractNativeEventFilter {
public:
    explicit TXServerClockGuard(QObject* parent) : QObject(parent)
    {
        // A window of the guard's own, never shown, takes the property changes that set the clock.
        m_window.create();
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const std::uint32_t time = reinterpret_cast<const xcb_selection_request_event_t*>(event)->time;
        if (time == XCB_CURRENT_TIME)
            return false;
        // The latest stamp, as Qt keeps it; looked at once Qt has taken the request.
        if (!m_checkPending || XTimeLater(time, m_latestRequest))
            m_latestRequest = time;
        if (!m_checkPending) {
            m_checkPending = true;
            QMetaObject::invokeMethod(this, &TXServerClockGuard::Check, Qt::QueuedConnection);
        }
        return false;
    }

    void Hold(bool held)
    {
        m_holds += held ? 1 : -1;
        if (m_holds == 0 && m_checkPending)
            QMetaObject::invokeMethod(this, &TXServerClockGuard::Check, Qt::QueuedConnection);
    }

private:
    void Check()
    {
        if (m_holds > 0 || !m_checkPending)
            return; // again when the hold ends
        m_checkPending = false;
        TXcbConnection c = Connect();
        if (!c)
            return;
        const std::optional<std::uint32_t> now = TimeNow(c.get());
        if (!now || !XTimeLater(m_latestRequest, *now))
            return;
        qCDebug(lcClock) << "a selection request stamped" << m_latestRequest << "set the clock ahead of the server's"
                         << *now << "; set back";
        SetProgramClock(c.get(), xcb_window_t(m_window.winId()), *now);
    }

    QWindow m_window;
    bool m_checkPending = false;
    int m_holds = 0;
    std::uint32_t m_latestRequest = 0;
};

QPointer<TXServerClockGuard> g_guard;

} // namespace

std::optional<std::uint32_t> XServerTimeNow()
{
    TXcbConnection c = Connect();
    return c ? TimeNow(c.get()) : std::nullopt;
}

void GuardXServerClock()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (g_guard)
        return;
    g_guard = new TXServerClockGuard(app);
    app->installNativeEventFilter(g_guard);
}

TXServerClockHold::TXServerClockHold()
{
    if (g_guard)
        g_guard->Hold(true);
}

TXServerClockHold::~TXServerClockHold()
{
    if (g_guard)
        g_guard->Hold(false);
}
