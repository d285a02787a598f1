#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <filesystem>
#include <string>

namespace cvn::secrets {

// A private session bus with a keyring daemon holding only the Secret Service, unlocked with a test password, in a
// home folder of its own. libsecret keeps its connection to the service for the process, so a test executable
// makes one keyring and keeps it until it exits.
class PrivateKeyring {
public:
    static PrivateKeyring& shared() {
        static PrivateKeyring keyring;
        return keyring;
    }
    bool ok() const { return m_ok; }

    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

private:
    PrivateKeyring() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cvn-keyring-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        m_home = pattern;
        int pipeFd[2];
        if (::pipe(pipeFd) != 0) return;
        m_bus = ::fork();
        if (m_bus == 0) {
            ::close(pipeFd[0]);
            const std::string fd = "--print-address=" + std::to_string(pipeFd[1]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", fd.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(pipeFd[1]);
        std::string address;
        char c;
        for (int i = 0; i < 4096 && ::read(pipeFd[0], &c, 1) == 1 && c != '\n'; ++i) address += c;
        ::close(pipeFd[0]);
        if (address.empty()) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ::setenv("HOME", m_home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_home.c_str(), 1);
        int input[2];
        if (::pipe(input) != 0) return;
        const pid_t launcher = ::fork();
        if (launcher == 0) {
            ::dup2(input[0], 0);
            ::close(input[1]);
            ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--daemonize", "--unlock", "--components=secrets",
                     nullptr);
            ::_exit(127);
        }
        ::close(input[0]);
        const char password[] = "test-password";
        const bool written = ::write(input[1], password, sizeof password - 1) == sizeof password - 1;
        ::close(input[1]);
        // The launcher returns once the daemon serves the bus; the daemon ends with the bus.
        int status = 0;
        ::waitpid(launcher, &status, 0);
        m_ok = written && WIFEXITED(status) && WEXITSTATUS(status) == 0 && waitUnlocked(address);
    }

    // The daemon unlocks its keyring after it serves the bus; a store made before then asks for a prompt, which a
    // test session cannot show. Bounded at ten seconds. The queries never start a service: until the daemon holds
    // its name, the bus would start another keyring daemon of its own, without the password, whose locked keyring
    // then answered for good (on a loaded machine the test waited out its bound).
    static bool waitUnlocked(const std::string& address) {
        GError* error = nullptr;
        GDBusConnection* bus =
            g_dbus_connection_new_for_address_sync(address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        if (bus == nullptr) {
            g_clear_error(&error);
            return false;
        }
        bool unlocked = false;
        for (int attempt = 0; attempt < 500 && !unlocked; ++attempt) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.secrets", "/org/freedesktop/secrets/aliases/default",
                "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
                G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
            if (reply != nullptr) {
                GVariant* value = nullptr;
                g_variant_get(reply, "(v)", &value);
                unlocked = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && !g_variant_get_boolean(value);
                g_variant_unref(value);
                g_variant_unref(reply);
            }
            g_clear_error(&error);
            if (!unlocked) g_usleep(20 * 1000);
        }
        g_object_unref(bus);
        return unlocked;
    }
    ~PrivateKeyring() {
        if (m_bus > 0) {
            ::kill(m_bus, SIGTERM);
            ::waitpid(m_bus, nullptr, 0);
        }
        std::error_code ec;
        if (!m_home.empty()) std::filesystem::remove_all(m_home, ec);
    }

    std::filesystem::path m_home;
    pid_t m_bus = -1;
    bool m_ok = false;
};

}  // namespace cvn::secrets
