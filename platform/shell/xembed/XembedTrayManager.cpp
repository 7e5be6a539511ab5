/*
 * Finds the window owning the tray selection and follows it through native X events. The
 * constructor resolves the root window and the atoms, starts listening, then calls findTray; a
 * MANAGER message or the tray's destruction calls it again. A new owner is announced and passed to
 * the icons, whose trayChanged comes back to requestDock. The tray answers by reparenting the
 * icon's window, and that event makes the icon show itself. Off X11 the constructor leaves at once
 * and no tray is ever found.
 */
#include "XembedTrayManager.h"

#include "platform/shell/xembed/XembedTrayIcon.h"

#include <QByteArray>
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

constexpr std::uint32_t kRequestDock = 0;
constexpr std::uint32_t kXembedVersion = 0;
constexpr std::uint32_t kXembedMapped = 1;

// The screen number of $DISPLAY (":0.1" is screen 1), whose tray selection we look for.
int screenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    // The search for the dot starts after the last colon, so dots in a host name do not count:
    // "box.lan:0.1" gives 1, and ":0" has no dot and gives 0.
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon + 1);
    return dot < 0 ? 0 : display.mid(dot + 1).toInt();
}

} // namespace

XembedTrayManager::XembedTrayManager(QObject *parent) : TrayArea(parent) {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_connection = x11->connection();
    const int screen = screenNumber();
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Stops early when the display has fewer screens than the number asks for; rem is then 0 and
    // the tray stays unavailable.
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return;
    m_root = it.data->root;
    m_selection = atom(QByteArray("_NET_SYSTEM_TRAY_S" + QByteArray::number(screen)).constData());
    m_opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
    m_manager = atom("MANAGER");
    m_xembedInfo = atom("_XEMBED_INFO");
    // A tray that starts later announces itself with MANAGER, sent to the root window's structure listeners.
    addEventMask(m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    qGuiApp->installNativeEventFilter(this);
    // Looked for only after listening has begun, so a tray starting in between is not missed.
    findTray();
}

XembedTrayManager::~XembedTrayManager() {
    if (qGuiApp && m_connection)
        qGuiApp->removeNativeEventFilter(this);
}

std::uint32_t XembedTrayManager::atom(const char *name) const {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
    // 0 is the X11 "none" atom and stands for a failed request. The reply was allocated by xcb and
    // must be freed.
    const std::uint32_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

void XembedTrayManager::addEventMask(std::uint32_t window, std::uint32_t mask) {
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    if (!attributes)
        return;
    // Setting an event mask replaces the one this connection had on the window. Qt shares the
    // connection, so its own events, on the root window above all, are kept by merging.
    const std::uint32_t events = attributes->your_event_mask | mask;
    std::free(attributes);
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &events);
    xcb_flush(m_connection);
}

void XembedTrayManager::findTray() {
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
    const std::uint32_t owner = reply ? reply->owner : 0;
    std::free(reply);
    // Unchanged owner, or still none: no signal, and docked icons are not hidden and docked again.
    if (owner == m_trayWindow)
        return;
    // Stored before the signal and the loop, since available() and requestDock() read it.
    m_trayWindow = owner;
    if (owner != 0)
        addEventMask(owner, XCB_EVENT_MASK_STRUCTURE_NOTIFY); // to hear of its end
    emit availabilityChanged(owner != 0);
    for (const QPointer<XembedTrayIcon> &icon : std::as_const(m_icons)) {
        if (icon)
            icon->trayChanged();
    }
}

TrayIconBackend *XembedTrayManager::createIcon(QObject *parent) {
    auto *icon = new XembedTrayIcon(this, parent);
    // Icons belong to their parent, not to this list; entries whose icon has been deleted have
    // turned null and are dropped here.
    m_icons.removeAll(nullptr);
    m_icons.append(icon);
    // Docks at once if a tray is there; otherwise the icon stays hidden until findTray meets one.
    icon->trayChanged();
    return icon;
}

bool XembedTrayManager::requestDock(std::uint32_t window) {
    if (!m_trayWindow)
        return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = m_trayWindow;
    event.type = m_opcode;
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = kRequestDock;
    event.data.data32[2] = window;
    // With no event mask the message goes to the client that created the tray window.
    xcb_send_event(m_connection, 0, m_trayWindow, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(m_connection);
    // True means the request was sent; only a later reparent event shows that the tray took the
    // window.
    return true;
}

void XembedTrayManager::setXembedInfo(std::uint32_t window) {
    const std::uint32_t info[2] = {kXembedVersion, kXembedMapped};
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_xembedInfo, m_xembedInfo, 32, 2, info);
    xcb_flush(m_connection);
}

bool XembedTrayManager::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events made with SendEvent, as MANAGER is: 161 becomes 33,
    // XCB_CLIENT_MESSAGE.
    switch (event->response_type & ~0x80) {
    case XCB_CLIENT_MESSAGE: {
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // The second data word names the selection taken, so managers of other selections are
        // ignored.
        if (client->window == m_root && client->type == m_manager && client->data.data32[1] == m_selection)
            findTray();
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *destroy = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        // The selection is asked for again rather than cleared, as another tray may already own
        // it.
        if (m_trayWindow != 0 && destroy->window == m_trayWindow)
            findTray();
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        for (const QPointer<XembedTrayIcon> &icon : std::as_const(m_icons)) {
            if (icon && icon->window() == reparent->window)
                icon->reparented(reparent->parent != m_root);
        }
        break;
    }
    default:
        break;
    }
    // False in every case, so Qt still handles the events seen here.
    return false;
}
