// The launcher keeps the computer awake while games are installed or repaired, through logind's
// inhibitors on the system bus. A bus of the test's own carries a stand-in for logind that hands
// out one end of a pipe per inhibitor, so that the test sees when the launcher lets go of it.

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

#include "platform/Process.h"
#include "platform/SleepBlock.h"
#include "support/PublishedGame.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// GDBus checks incoming calls against this description before on_call sees them, so the four
// strings here must match the ones unpacked there. The "h" result is an index into the descriptors
// sent along with the reply.
constexpr const char* kLogindInterface = R"(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" name="what" direction="in"/>
      <arg type="s" name="who" direction="in"/>
      <arg type="s" name="why" direction="in"/>
      <arg type="s" name="mode" direction="in"/>
      <arg type="h" name="fd" direction="out"/>
    </method>
  </interface>
</node>)";

struct Inhibitor {
    std::string what, who, why, mode;
    // Copies of this struct share the descriptor's number and don't own it. StandInLogind closes
    // it in its destructor, so released() is meaningful only while that object lives.
    int watched = -1;  // the pipe's other end: it hangs up once every copy of the given end closes

    bool released() const {
        // Nothing is ever written to the pipe, so the one event to expect is the hang-up. A
        // timeout of 0 asks for the state now and doesn't wait.
        pollfd p{watched, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }
};

// A private message bus as the system bus, with a stand-in for logind on it.
class StandInLogind {
  public:
    // The variable is set before anything connects, so code that looks up the system bus
    // afterwards finds this one.
    StandInLogind() : m_bus_env("DBUS_SYSTEM_BUS_ADDRESS", address()) {
        auto daemon = platform::start_process(
            {"/usr/bin/dbus-daemon",
             {"--session", "--nofork", "--nopidfile", "--address=" + address()},
             m_dir.path()});
        if (!daemon) throw std::runtime_error("dbus-daemon did not start");
        m_daemon.emplace(std::move(*daemon));
        m_thread = std::thread([this] { serve(); });
        std::unique_lock lock(m_mutex);
        // Waits until serve() has finished its setup, well or badly. Without this a test could ask
        // for an inhibitor before the name is on the bus.
        m_ready_cv.wait_for(lock, 10s, [this] { return m_ready; });
    }
    ~StandInLogind() {
        if (m_loop) g_main_loop_quit(m_loop);
        // The thread must be gone before the descriptors are closed, since on_call adds to the
        // same list from there. The daemon is ended last, after the connection to it.
        if (m_thread.joinable()) m_thread.join();
        for (auto& i : m_inhibitors) ::close(i.watched);
        m_daemon->kill();
        m_daemon->wait();
    }

    bool ready() {
        std::lock_guard lock(m_mutex);
        // Not m_ready, which is also set when the setup failed: this is true once the bus has
        // answered the request for the name.
        return m_owned;
    }
    std::vector<Inhibitor> inhibitors() {
        std::lock_guard lock(m_mutex);
        // A copy made under the lock, because the serving thread may add to the list at any time.
        return m_inhibitors;
    }

  private:
    std::string address() const { return "unix:path=" + (m_dir.path() / "bus").string(); }

    void serve() {
        GMainContext* context = g_main_context_new();
        // Must come before the connection and the registration: GDBus delivers method calls to the
        // context that is the thread's default at registration, and the loop below runs that one.
        g_main_context_push_thread_default(context);
        m_loop = g_main_loop_new(context, FALSE);
        GDBusConnection* bus = nullptr;
        // The daemon may not have made its socket yet. A hundred tries 50 ms apart are about 5 s
        // of pauses, within the constructor's wait of 10 s.
        for (int i = 0; i < 100 && !bus; ++i) {
            bus = g_dbus_connection_new_for_address_sync(
                address().c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            if (!bus) std::this_thread::sleep_for(50ms);
        }
        if (bus) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kLogindInterface, nullptr);
            static const GDBusInterfaceVTable vtable{&StandInLogind::on_call, nullptr, nullptr, {}};
            // Registered before the name is requested, so that a caller who finds the name also
            // finds the object.
            g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            std::lock_guard lock(m_mutex);
            m_owned = reply != nullptr;
            if (reply) g_variant_unref(reply);
        }
        {
            std::lock_guard lock(m_mutex);
            // Set even without a bus, so the constructor wakes at once and ready() reports the
            // failure.
            m_ready = true;
        }
        m_ready_cv.notify_all();
        if (bus) g_main_loop_run(m_loop);
        if (bus) g_object_unref(bus);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* logind = static_cast<StandInLogind*>(self);
        const gchar *what, *who, *why, *mode;
        // "&s" borrows the strings from parameters without copying; the Inhibitor built below
        // makes its own copies.
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        int ends[2];
        // O_CLOEXEC keeps both ends out of programs started meanwhile. A copy of the writing end
        // in a child would put off the hang-up that released() looks for.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.test.Failed", "pipe");
            return;
        }
        {
            std::lock_guard lock(logind->m_mutex);
            logind->m_inhibitors.push_back({what, who, why, mode, ends[0]});
        }
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the end
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0),
                                                                fds);
        // Closes the list's hold on the writing end once the reply no longer needs it. If this
        // process kept a copy, the inhibitor would never look released.
        g_object_unref(fds);
    }

    // Declared first because address() is built from it while m_bus_env and the daemon are being
    // set up.
    test::TempDir m_dir;
    test::ScopedEnv m_bus_env;
    std::optional<platform::ChildProcess> m_daemon;
    std::thread m_thread;
    GMainLoop* m_loop = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_ready_cv;
    bool m_ready = false;
    bool m_owned = false;
    std::vector<Inhibitor> m_inhibitors;
};

TEST(SleepBlock, holds_while_it_lives_and_lets_go_after) {
    StandInLogind logind;
    ASSERT_TRUE(logind.ready());
    std::optional<platform::ChildProcess> child;
    {
        platform::SleepBlock block("Tandrel: installazione di demo");
        EXPECT_TRUE(block.held());
        auto held = logind.inhibitors();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].what, "sleep");
        EXPECT_EQ(held[0].who, "Tandrel");
        EXPECT_EQ(held[0].why, "Tandrel: installazione di demo");
        EXPECT_EQ(held[0].mode, "block");
        // Moving hands the one inhibitor over: the source no longer holds it, and the pipe has not
        // hung up.
        platform::SleepBlock moved(std::move(block));
        EXPECT_FALSE(block.held());
        EXPECT_TRUE(moved.held());
        EXPECT_FALSE(held[0].released());
        // A program started meanwhile (a game) does not keep the block after the launcher ends it.
        auto started = platform::start_process({"/bin/sleep", {"30"}, "."});
        ASSERT_TRUE(started);
        child.emplace(std::move(*started));
    }
    // The sleep is still running here, so a descriptor inherited by it would keep the pipe open
    // and fail this.
    EXPECT_TRUE(logind.inhibitors()[0].released());
    child->kill();
    child->wait();
}

TEST(SleepBlock, without_a_bus_or_logind_nothing_is_held_and_nothing_fails) {
    test::TempDir dir;
    // A socket path where nobody listens, so the connection fails.
    test::ScopedEnv nowhere("DBUS_SYSTEM_BUS_ADDRESS",
                            "unix:path=" + (dir.path() / "no-bus").string());
    auto start = std::chrono::steady_clock::now();
    platform::SleepBlock block("x");
    EXPECT_FALSE(block.held());
    // The missing bus must not hold up the caller for long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

class SleepDuringInstall : public test::PublishedGame {};

TEST_F(SleepDuringInstall, an_install_and_a_failed_one_each_hold_and_release_the_block) {
    StandInLogind logind;
    ASSERT_TRUE(logind.ready());
    publish("1.0", v1);
    ASSERT_TRUE(call("install_game", {{"gameId", "demo"}}));
    // The repair fails, yet it must have taken the block and let go of it, which makes the second
    // inhibitor below.
    ASSERT_FALSE(call("repair_game", {{"gameId", "missing"}}));
    auto held = logind.inhibitors();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].why, "Tandrel: installazione di demo");
    EXPECT_EQ(held[1].why, "Tandrel: riparazione di missing");
    for (const auto& inhibitor : held) EXPECT_TRUE(inhibitor.released()) << inhibitor.why;
}

}  // namespace
}  // namespace BraskLauncher
