/*
 * Shows a tray icon with a menu by exporting two D-Bus objects on a connection of its own to the
 * session bus: a StatusNotifierItem for the icon and a dbusmenu for the menu. The setters change a
 * shared State and emit a change signal; the desktop then reads the new values back through
 * property and method calls, and clicks arrive as calls that end in the owner's handlers. The icon
 * is registered once the connection is up, the objects are exported, the bus name is owned and a
 * watcher is present. The GDBus callbacks hold weak references to the State and run in the main
 * context it was created under.
 */
#include "cvn_platform_desktop/StatusItem.h"

#include "BusAddress.h"
#include "cvn_common/Log/Logger.h"

#include "cvn_platform_cholders/Gio.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cvn::desktop {
namespace {

constexpr int kCallTimeoutMs = 5000;
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Separators and repeated tags get ids of their own, above every tag.
constexpr int32_t kExtraIdBase = 1 << 20;

// GDBus checks incoming calls against this description before onItemCall() sees them, and the
// types that onItemProperty() returns have to match it. A property added here also needs a branch
// in itemProperty().
const char kItemXml[] =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionMovieName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='ContextMenu'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='Activate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='Scroll'><arg type='i' direction='in'/><arg type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewAttentionIcon'/>"
    "<signal name='NewOverlayIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg type='s'/></signal>"
    "</interface></node>";

// The signatures here and the format strings in menuCall() have to change together: GDBus rejects
// calls with other argument types beforehand, which is why menuCall() unpacks its parameters
// without checking them.
const char kMenuXml[] =
    "<node><interface name='com.canonical.dbusmenu'>"
    "<property name='Version' type='u' access='read'/>"
    "<property name='TextDirection' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconThemePath' type='as' access='read'/>"
    "<method name='GetLayout'><arg type='i' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='u' direction='out'/><arg type='(ia{sv}av)' direction='out'/></method>"
    "<method name='GetGroupProperties'><arg type='ai' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a(ia{sv})' direction='out'/></method>"
    "<method name='GetProperty'><arg type='i' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='Event'><arg type='i' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='in'/>"
    "<arg type='u' direction='in'/></method>"
    "<method name='EventGroup'><arg type='a(isvu)' direction='in'/><arg type='ai' direction='out'/></method>"
    "<method name='AboutToShow'><arg type='i' direction='in'/><arg type='b' direction='out'/></method>"
    "<method name='AboutToShowGroup'><arg type='ai' direction='in'/><arg type='ai' direction='out'/>"
    "<arg type='ai' direction='out'/></method>"
    "<signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})'/><arg type='a(ias)'/></signal>"
    "<signal name='LayoutUpdated'><arg type='u'/><arg type='i'/></signal>"
    "<signal name='ItemActivationRequested'><arg type='i'/><arg type='u'/></signal>"
    "</interface></node>";

// Numbers the items of this process, so that several icons get different bus names.
std::atomic<int> g_itemCount{0};

// A dbusmenu label treats '_' as the mnemonic marker; ours are plain text.
std::string menuLabel(const std::string& text) {
    // Doubling the underscore makes it show as a plain character: "my_file" goes out as
    // "my__file".
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

// A menu entry together with the id under which the desktop knows it. Id 0 is the root of the menu
// and is not given to an entry.
struct MenuNode {
    int32_t id = 0;
    TrayMenuEntry entry;
};

// Everything the bus callbacks and the StatusItem share. It has to live in a shared_ptr, because
// ref() takes a weak reference to it. The StatusItem is the lasting owner; callbacks lock it only
// while they run, which also keeps it alive if a handler destroys the StatusItem.
struct State : std::enable_shared_from_this<State> {
    std::string id;
    std::string title;
    StatusItem::Handlers handlers;
    std::string busName;

    TrayImage icon;
    std::string toolTipTitle;
    std::string toolTipText;
    bool attention = false;
    // The menu as last set, kept to recognise an unchanged one; nodes holds the same entries in
    // the same order with their ids.
    std::vector<TrayMenuEntry> entries;
    std::vector<MenuNode> nodes;
    // Goes up with each change of the menu and is sent with the layout, so the desktop can tell a
    // stale layout from a current one.
    uint32_t revision = 1;

    GDBusConnection* connection = nullptr;
    bool connecting = false;
    // Set when the address is unknown or the connection fails, and not cleared again: the icon is
    // not retried for the life of this State.
    bool unavailable = false;
    cholders::GDBusNodeInfoPtr itemInfo;
    cholders::GDBusNodeInfoPtr menuInfo;
    guint itemRegistration = 0;
    guint menuRegistration = 0;
    guint ownerId = 0;
    guint watchId = 0;
    // Registration needs both this and watcherPresent. They are reported by separate callbacks in
    // no fixed order, so both callbacks call registerWithWatcher().
    bool nameOwned = false;
    bool watcherPresent = false;
    // Limits the warning about a missing watcher to one, however often watchers come and go.
    bool watcherMissingLogged = false;
    // The watcher answered the registration, and has not gone since.
    bool registered = false;
    // Shared by the connection attempt and the registration call, so the destructor can end both
    // at once.
    GCancellable* cancellable = g_cancellable_new();

    // Cancelling does not suppress the callbacks: they still run later with an error, and find
    // their weak reference expired. The name and the objects are withdrawn while the connection
    // still exists, and the connection is closed last.
    ~State() {
        g_cancellable_cancel(cancellable);
        if (watchId) g_bus_unwatch_name(watchId);
        if (ownerId) g_bus_unown_name(ownerId);
        if (connection) {
            if (itemRegistration) g_dbus_connection_unregister_object(connection, itemRegistration);
            if (menuRegistration) g_dbus_connection_unregister_object(connection, menuRegistration);
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_object_unref(cancellable);
    }

    // Weak handles for the C callbacks: the item may go while a call is under way.
    struct Ref {
        std::weak_ptr<State> state;
    };
    // The caller passes this on as user data, and it has to be freed once. One-shot calls take it
    // into a unique_ptr in their callback; for the object, name and watch registrations GDBus
    // frees it through freeRef().
    Ref* ref() { return new Ref{weak_from_this()}; }
    static void freeRef(gpointer data) { delete static_cast<Ref*>(data); }
    // Returns null once the State is gone. The result has to be kept in a local variable for as
    // long as the State is used.
    static std::shared_ptr<State> lock(gpointer data) { return static_cast<Ref*>(data)->state.lock(); }

    // Gives the entries their ids. Tag 4 becomes id 5, as 0 is the root; a separator, a negative
    // or too large tag, or a second entry with tag 4 takes the next number from 1048576 on. Ids
    // from tags end at 1048575, so the two ranges cannot meet.
    void rebuildNodes() {
        nodes.clear();
        std::map<int32_t, bool> used;
        int32_t extra = kExtraIdBase;
        for (const auto& e : entries) {
            MenuNode node{0, e};
            // An item keeps its id across rebuilds, so a click on a menu that changed meanwhile never hits another.
            if (!e.separator && e.tag >= 0 && e.tag < kExtraIdBase - 1 && !used[e.tag]) {
                node.id = e.tag + 1;
                used[e.tag] = true;
            } else {
                node.id = extra++;
            }
            nodes.push_back(node);
        }
    }

    // The pointer leads into the nodes vector, so it is valid only until the next rebuildNodes().
    // Null stands for an unknown id, and also for the root, which has no node.
    const MenuNode* node(int32_t nodeId) const {
        for (const auto& n : nodes) {
            if (n.id == nodeId) return &n;
        }
        return nullptr;
    }

    // Starts the connection without waiting for it. Setters may be used meanwhile: they store
    // their values, and the desktop reads the current ones once the item is published.
    void connect() {
        if (connection || connecting || unavailable) return;
        const auto address = busAddress(G_BUS_TYPE_SESSION);
        if (!address) {
            unavailable = true;
            LOGS(Log::WRN, "[tray] no session bus: its address is unknown");
            return;
        }
        connecting = true;
        g_dbus_connection_new_for_address(
            address->c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Ref> ref(static_cast<Ref*>(data));
                GError* error = nullptr;
                GDBusConnection* made = g_dbus_connection_new_for_address_finish(result, &error);
                auto self = ref->state.lock();
                // The State may have gone while the connection was being made; what the finish
                // call returned then belongs to nobody else and is released here.
                if (!self) {
                    if (made) g_object_unref(made);
                    if (error) g_error_free(error);
                    return;
                }
                self->connecting = false;
                if (!made) {
                    self->unavailable = true;
                    LOGF(Log::WRN, "[tray] no session bus: %s", error ? error->message : "");
                    if (error) g_error_free(error);
                    return;
                }
                // Keeps GDBus from ending the process when the session bus closes the connection.
                g_dbus_connection_set_exit_on_close(made, FALSE);
                self->connection = made;
                self->publish();
            },
            ref());
    }

    // Exports both objects before asking for the name, so that whoever sees the name appear can
    // already call them. If an export fails, neither the name nor the watcher is requested and the
    // icon does not show.
    void publish() {
        static const GDBusInterfaceVTable itemTable = {&State::onItemCall, &State::onItemProperty, nullptr, {}};
        static const GDBusInterfaceVTable menuTable = {&State::onMenuCall, &State::onMenuProperty, nullptr, {}};
        GError* error = nullptr;
        itemRegistration = g_dbus_connection_register_object(connection, kItemPath, itemInfo->interfaces[0], &itemTable,
                                                             ref(), &State::freeRef, &error);
        if (!itemRegistration) {
            LOGF(Log::WRN, "[tray] cannot export the status item: %s", error ? error->message : "");
            if (error) g_error_free(error);
            return;
        }
        menuRegistration = g_dbus_connection_register_object(connection, kMenuPath, menuInfo->interfaces[0], &menuTable,
                                                             ref(), &State::freeRef, &error);
        if (!menuRegistration) {
            LOGF(Log::WRN, "[tray] cannot export the menu: %s", error ? error->message : "");
            if (error) g_error_free(error);
            return;
        }
        // The name is refused at once if it is taken, instead of waiting in a queue for it. The
        // second callback reports both that refusal and a later loss.
        ownerId = g_bus_own_name_on_connection(
            connection, busName.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
            [](GDBusConnection*, const gchar*, gpointer data) {
                if (auto self = lock(data)) {
                    self->nameOwned = true;
                    self->registerWithWatcher();
                }
            },
            [](GDBusConnection*, const gchar* name, gpointer data) {
                if (auto self = lock(data)) {
                    self->nameOwned = false;
                    LOGF(Log::WRN, "[tray] lost the bus name %s", name);
                }
            },
            ref(), &State::freeRef);
        // GDBus reports the current state first and then the changes, so one of the two callbacks
        // runs even if no watcher comes or goes. After a watcher restarts, the first one registers
        // the item with it again.
        watchId = g_bus_watch_name_on_connection(
            connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
                if (auto self = lock(data)) {
                    self->watcherPresent = true;
                    self->registerWithWatcher();
                }
            },
            [](GDBusConnection*, const gchar*, gpointer data) {
                auto self = lock(data);
                if (!self) return;
                self->watcherPresent = false;
                // A new watcher knows nothing of earlier registrations, so the item counts as not
                // shown until it has answered a new one.
                self->registered = false;
                if (!self->watcherMissingLogged) {
                    self->watcherMissingLogged = true;
                    LOGS(Log::WRN, "[tray] no status notifier watcher on the session bus; the icon waits for one");
                }
            },
            ref(), &State::freeRef);
    }

    // Called when the name is acquired and when a watcher appears. Whichever comes first returns
    // here, and the second one sends the call.
    void registerWithWatcher() {
        if (!connection || !nameOwned || !watcherPresent) return;
        g_dbus_connection_call(
            connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
            g_variant_new("(s)", busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
            cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Ref> ref(static_cast<Ref*>(data));
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (reply) g_variant_unref(reply);
                auto self = ref->state.lock();
                // A cancelled call arrives as an error as well, but with the State gone, so
                // nothing is logged for it.
                if (self && error) {
                    LOGF(Log::WRN, "[tray] registration with the watcher failed: %s", error->message);
                } else if (self) {
                    // The watcher may have vanished between answering and this callback; taking
                    // over the flag keeps the item from counting as shown in that case.
                    self->registered = self->watcherPresent;
                    LOGF(Log::INF, "[tray] registered name=%s", self->busName.c_str());
                }
                if (error) g_error_free(error);
            },
            ref());
    }

    // Takes over the floating reference of the parameters on both ways out. Before the object is
    // exported there is nobody to tell, and the signal is dropped without loss, since the values
    // are read from the State later.
    void emit(const char* interface, const char* path, const char* signal, GVariant* params) {
        if (!connection || (path == std::string(kItemPath) ? !itemRegistration : !menuRegistration)) {
            // Sinking the floating reference and dropping it frees the parameters that were not
            // sent.
            if (params) g_variant_unref(g_variant_ref_sink(params));
            return;
        }
        g_dbus_connection_emit_signal(connection, nullptr, path, interface, signal, params, nullptr);
    }

    // Returns a list with the one icon, or an empty list when there is no usable image. The empty
    // list still has the declared type, which a null would not have.
    GVariant* pixmaps() const {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
        if (icon.width > 0 && icon.height > 0 && !icon.argb.empty()) {
            // The bytes are copied into the variant, so a later setIcon() does not affect a reply
            // already built. The "@ay" below takes over its floating reference.
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.argb.data(), icon.argb.size(), 1);
            g_variant_builder_add(&builder, "(ii@ay)", icon.width, icon.height, bytes);
        }
        return g_variant_builder_end(&builder);
    }

    // Returns a new floating variant, or null for an unknown name, which onItemProperty() turns
    // into a D-Bus error. The strings for icon names are empty because the icon goes out as
    // pixels.
    GVariant* itemProperty(const std::string& name) const {
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(id.c_str());
        if (name == "Title") return g_variant_new_string(title.c_str());
        if (name == "Status") return g_variant_new_string(attention ? "NeedsAttention" : "Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        // Both states show the same image, which is why setIcon() announces both as changed.
        if (name == "IconPixmap" || name == "AttentionIconPixmap") return pixmaps();
        if (name == "OverlayIconPixmap") return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        if (name == "ToolTip") {
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 toolTipTitle.c_str(), toolTipText.c_str());
        }
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (name == "Menu") return g_variant_new_object_path(kMenuPath);
        if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
            name == "AttentionMovieName")
            return g_variant_new_string("");
        return nullptr;
    }

    // Describes one entry for GetLayout, GetGroupProperties and GetProperty alike, so the three
    // cannot disagree. A separator carries neither label nor enabled state.
    GVariant* nodeProperties(const MenuNode& n) const {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        if (n.entry.separator) {
            g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
        } else {
            g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(menuLabel(n.entry.label).c_str()));
            g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(n.entry.enabled));
        }
        g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
        return g_variant_builder_end(&props);
    }

    // Builds the complete GetLayout reply: the revision, then id, properties and children of the
    // requested node. The menu is flat, so only the root has children, and any depth other than 0
    // lists them all; depth 0 returns the root alone. With tag 4 and a separator, the root 0 has
    // the children 5 and 1048576.
    GVariant* layout(int32_t parent, int32_t depth) const {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (parent == 0) {
            if (depth != 0) {
                for (const auto& n : nodes) {
                    // A "v" child is a boxed variant of id, properties and its own children, and
                    // that last list is empty as there are no submenus.
                    g_variant_builder_add(&children, "v",
                                          g_variant_new("(i@a{sv}@av)", n.id, nodeProperties(n),
                                                        g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)));
                }
            }
            GVariantBuilder root;
            g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
            return g_variant_new("(u(i@a{sv}@av))", revision, 0, g_variant_builder_end(&root),
                                 g_variant_builder_end(&children));
        }
        const MenuNode* n = node(parent);
        if (!n) {
            // The builder was started before the id was looked up, so it has to be cleared on this
            // way out or its memory leaks.
            g_variant_builder_clear(&children);
            return nullptr;
        }
        return g_variant_new("(u(i@a{sv}@av))", revision, n->id, nodeProperties(*n), g_variant_builder_end(&children));
    }

    // Runs a handler of the owner; nothing it throws crosses the C frames of the bus.
    template <class Fn>
    void guarded(const char* what, Fn&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "[tray] %s failed: %s", what, e.what());
        } catch (...) {
            LOGF(Log::FLT, "[tray] %s failed", what);
        }
    }

    // Returns false only for an unknown id. Events other than "clicked", and clicks on separators
    // or disabled entries, count as handled but reach no handler; the enabled state is checked
    // here because the desktop may still show an older menu.
    bool click(int32_t nodeId, const std::string& event) {
        const MenuNode* n = node(nodeId);
        if (!n) return false;
        if (event != "clicked" || n->entry.separator || !n->entry.enabled) return true;
        // Copied before the handler runs: the handler may set a new menu, which rebuilds the nodes
        // and leaves the pointer dangling.
        const int32_t tag = n->entry.tag;
        if (handlers.menuItem) guarded("menu item", [&] { handlers.menuItem(tag); });
        return true;
    }

    // Gives the owner the chance to refresh the menu just before it opens. A handler that calls
    // setMenu() with different entries raises the revision, and the result is true; with equal
    // entries it stays, and the result is false.
    bool aboutToShow() {
        const uint32_t before = revision;
        if (handlers.menuAboutToShow) guarded("menu refresh", [&] { handlers.menuAboutToShow(); });
        return revision != before;
    }

    // Only Activate has an effect. The other declared methods get an empty answer, so the caller
    // does not run into an error or a timeout.
    static void onItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                           GDBusMethodInvocation* invocation, gpointer data) {
        auto self = lock(data);
        if (self && std::string(method) == "Activate" && self->handlers.activate) {
            self->guarded("activation", [&] { self->handlers.activate(); });
        }
        // Answers on all paths, even with the State gone, because the invocation has to be
        // completed exactly once.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* onItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                    GError** error, gpointer data) {
        auto self = lock(data);
        GVariant* value = self ? self->itemProperty(name) : nullptr;
        // GDBus expects an error to be set whenever null is returned.
        if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return value;
    }

    static void onMenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        // This reference keeps the State alive through the whole call, even if a menu handler
        // destroys the StatusItem.
        auto self = lock(data);
        if (!self) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "gone");
            return;
        }
        self->menuCall(method, params, invocation);
    }

    // Each branch answers the invocation exactly once. The answer consumes the invocation, which
    // must not be touched afterwards.
    void menuCall(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
        const char* invalid = "org.freedesktop.DBus.Error.InvalidArgs";
        if (method == "GetLayout") {
            gint32 parent = 0, depth = 0;
            // The list of property names the caller is interested in is skipped; the reply carries
            // all properties of a node.
            g_variant_get(params, "(ii@as)", &parent, &depth, nullptr);
            GVariant* reply = layout(parent, depth);
            if (!reply) {
                g_dbus_method_invocation_return_dbus_error(invocation, invalid, "unknown menu id");
                return;
            }
            g_dbus_method_invocation_return_value(invocation, reply);
        } else if (method == "GetGroupProperties") {
            GVariantIter* ids = nullptr;
            g_variant_get(params, "(ai@as)", &ids, nullptr);
            std::vector<int32_t> wanted;
            gint32 one = 0;
            while (g_variant_iter_next(ids, "i", &one)) wanted.push_back(one);
            g_variant_iter_free(ids);
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
            for (const auto& n : nodes) {
                // An empty list of ids asks for all entries. Ids not in the menu are left out of
                // the answer without an error.
                bool take = wanted.empty();
                for (int32_t w : wanted) take = take || w == n.id;
                if (take) g_variant_builder_add(&out, "(i@a{sv})", n.id, nodeProperties(n));
            }
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
        } else if (method == "GetProperty") {
            gint32 nodeId = 0;
            const gchar* name = nullptr;
            g_variant_get(params, "(i&s)", &nodeId, &name);
            const MenuNode* n = node(nodeId);
            GVariant* value = nullptr;
            if (n) {
                // The fresh variant is floating; sinking it makes this reference ours, to be
                // dropped after the lookup. The value found has a reference of its own and
                // outlives the dictionary.
                GVariant* props = g_variant_ref_sink(nodeProperties(*n));
                value = g_variant_lookup_value(props, name, nullptr);
                g_variant_unref(props);
            }
            if (!value) {
                g_dbus_method_invocation_return_dbus_error(invocation, invalid, "unknown menu id or property");
                return;
            }
            // The box takes its own reference to the value, so the one from the lookup is dropped
            // here.
            GVariant* boxed = g_variant_new_variant(value);
            g_variant_unref(value);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@v)", boxed));
        } else if (method == "Event") {
            gint32 nodeId = 0;
            const gchar* event = nullptr;
            g_variant_get(params, "(i&s@vu)", &nodeId, &event, nullptr, nullptr);
            // The unpacked string points into the parameters, which belong to the invocation and
            // can go with the answer, so it is copied first.
            const std::string name = event;
            // Answer first: the handler may open windows or quit.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            click(nodeId, name);
        } else if (method == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get(params, "(a(isvu))", &events);
            // Collected before anything runs, since the names point into the parameters and the
            // handlers are called only after the answer.
            std::vector<std::pair<int32_t, std::string>> todo;
            gint32 nodeId = 0;
            const gchar* name = nullptr;
            GVariant* payload = nullptr;
            guint32 stamp = 0;
            // The payload comes as a new reference in each round and has to be dropped; the id,
            // name and time stamp need no release.
            while (g_variant_iter_next(events, "(i&svu)", &nodeId, &name, &payload, &stamp)) {
                todo.emplace_back(nodeId, name);
                g_variant_unref(payload);
            }
            g_variant_iter_free(events);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            // The answer lists the ids that are not in the menu. Events for 5 and 99, with only 5
            // present, are answered with [99]; then 5 is handled and 99 has no effect.
            for (const auto& [n, e] : todo) {
                if (!node(n)) g_variant_builder_add(&errors, "i", n);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
            // Each click looks up its id anew, so an entry that an earlier handler in the same
            // group removed is ignored.
            for (const auto& [n, e] : todo) click(n, e);
        } else if (method == "AboutToShow") {
            // Here the handler runs before the answer, as the answer has to say whether the menu
            // changed.
            const bool changed = aboutToShow();
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", changed));
        } else if (method == "AboutToShowGroup") {
            const bool changed = aboutToShow();
            GVariantBuilder updates;
            g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
            // The menu has one level, so a change is reported for the root id 0, whichever ids
            // were asked about.
            if (changed) g_variant_builder_add(&updates, "i", 0);
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(@ai@ai)", g_variant_builder_end(&updates),
                                                                g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       "unknown method");
        }
    }

    // The values are fixed and do not depend on the State, so unlike onItemProperty() this works
    // without locking it.
    static GVariant* onMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                    GError** error, gpointer) {
        const std::string n = name;
        if (n == "Version") return g_variant_new_uint32(3);
        if (n == "TextDirection") return g_variant_new_string("ltr");
        if (n == "Status") return g_variant_new_string("normal");
        if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return nullptr;
    }
};

// The owner's handle. Its setters do nothing when the value is unchanged, which spares the desktop
// needless signals and re-reads; otherwise they store the value first and signal second, so that a
// read caused by the signal finds the new value.
class StatusItemImpl final : public StatusItem {
public:
    explicit StatusItemImpl(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void setIcon(TrayImage image) override {
        if (image == m_state->icon) return;
        m_state->icon = std::move(image);
        // These signals carry no data; they tell the desktop to read the pixmap properties again.
        m_state->emit(kItemInterface, kItemPath, "NewIcon", nullptr);
        m_state->emit(kItemInterface, kItemPath, "NewAttentionIcon", nullptr);
    }

    void setToolTip(const std::string& title, const std::string& text) override {
        if (title == m_state->toolTipTitle && text == m_state->toolTipText) return;
        m_state->toolTipTitle = title;
        m_state->toolTipText = text;
        m_state->emit(kItemInterface, kItemPath, "NewToolTip", nullptr);
    }

    void setNeedsAttention(bool attention) override {
        if (attention == m_state->attention) return;
        m_state->attention = attention;
        // Unlike the other item signals, this one carries the new value, with the same two strings
        // as the Status property.
        m_state->emit(kItemInterface, kItemPath, "NewStatus",
                      g_variant_new("(s)", attention ? "NeedsAttention" : "Active"));
    }

    void setMenu(std::vector<TrayMenuEntry> entries) override {
        if (entries == m_state->entries) return;
        m_state->entries = std::move(entries);
        // Nodes and revision have to be up to date before the signal. The signal names the root 0
        // as changed, so the desktop fetches the whole menu again; aboutToShow() relies on the
        // raised revision as well.
        m_state->rebuildNodes();
        ++m_state->revision;
        m_state->emit(kMenuInterface, kMenuPath, "LayoutUpdated", g_variant_new("(ui)", m_state->revision, 0));
    }

    // True from the watcher's answer until the watcher vanishes. It is false just after create(),
    // as the steps up to the registration run asynchronously.
    bool shown() const override { return m_state->registered; }

private:
    std::shared_ptr<State> m_state;
};

}  // namespace

// Returns at once with an item that may not be visible yet, or not at all if there is no session
// bus; shown() tells.
std::unique_ptr<StatusItem> StatusItem::create(const std::string& id, const std::string& title, Handlers handlers) {
    auto state = std::make_shared<State>();
    state->id = id;
    state->title = title;
    state->handlers = std::move(handlers);
    // Process id and counter make the name unique on the bus: the first item of process 1234 is
    // called "org.kde.StatusNotifierItem-1234-1".
    state->busName = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++g_itemCount);
    state->itemInfo.reset(g_dbus_node_info_new_for_xml(kItemXml, nullptr));
    state->menuInfo.reset(g_dbus_node_info_new_for_xml(kMenuXml, nullptr));
    // Comes last, since publish() needs the bus name and both interface descriptions, and ref()
    // needs the shared_ptr to exist.
    state->connect();
    return std::make_unique<StatusItemImpl>(std::move(state));
}

}  // namespace cvn::desktop
