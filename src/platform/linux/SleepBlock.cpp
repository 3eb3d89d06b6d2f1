#include "platform/SleepBlock.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <memory>

namespace BraskLauncher::platform {
namespace {

// Owned GLib objects, released however the call ends.
template <class T>
struct Unref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref<T>>;

struct FreeError {
    void operator()(GError* error) const { g_error_free(error); }
};
struct UnrefVariant {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

constexpr int kCallTimeoutMs = 2000;

}  // namespace

// logind's inhibitor: a descriptor handed over the system bus, the block lasting until every copy
// of it is closed. A private connection, closed at once: the descriptor is all that is kept.
SleepBlock::SleepBlock(const std::string& reason) {
    GError* raw_error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw_error);
    std::unique_ptr<GError, FreeError> error(raw_error);
    if (!address) return;
    GPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    g_free(address);
    error.reset(raw_error);
    if (!bus) return;
    GUnixFDList* raw_fds = nullptr;
    std::unique_ptr<GVariant, UnrefVariant> reply(g_dbus_connection_call_with_unix_fd_list_sync(
        bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep", "Tandrel", reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw_fds, nullptr, &raw_error));
    GPtr<GUnixFDList> fds(raw_fds);
    error.reset(raw_error);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    if (!reply || !fds) return;
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    // A copy of ours, closed on exec: a game started meanwhile does not keep the block.
    const int fd = g_unix_fd_list_get(fds.get(), index, &raw_error);
    error.reset(raw_error);
    if (fd >= 0) m_handle = fd;
}

SleepBlock::~SleepBlock() {
    if (m_handle != kNoHandle) ::close(m_handle);
}

}  // namespace BraskLauncher::platform
