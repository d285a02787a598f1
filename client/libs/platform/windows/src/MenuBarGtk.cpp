/*
 * Puts a GTK menu bar above a window's content and turns GTK's signals into calls on the listener.
 * setMenus makes empty menus and records them by tag; when one is shown, its handler asks the
 * listener for an update, the moment to call setItems, and then reports the menu open. Widgets
 * carry their tags as object data, so the handlers need just the bar object besides. Observers run
 * from a GLib source on the default main loop, which exists while there are observers. The bar
 * widget belongs to its window, and a weak pointer shows when it is gone.
 */
#include "cvn_platform_windows/MenuBar.h"

#include <gtk/gtk.h>

#include <map>

namespace cvn::windows {

namespace {

// The desktop's key for a function-key character of the menus' key table.
guint functionKeyval(gunichar c) {
    static const std::map<gunichar, guint> table = {
        {0xF700, GDK_KEY_Up},      {0xF701, GDK_KEY_Down},      {0xF702, GDK_KEY_Left},
        {0xF703, GDK_KEY_Right},   {0xF729, GDK_KEY_Home},      {0xF72B, GDK_KEY_End},
        {0xF72C, GDK_KEY_Page_Up}, {0xF72D, GDK_KEY_Page_Down}, {0xF746, GDK_KEY_Help},
    };
    // F1 to F20 follow one another in both numberings: U+F707 gives F1 + 3, which is F4, and
    // U+F717 gives F1 + 19, which is F20.
    if (c >= 0xF704 && c <= 0xF717) return GDK_KEY_F1 + (c - 0xF704);
    auto it = table.find(c);
    return it == table.end() ? 0 : it->second;
}

guint keyvalOf(const std::string& key) {
    // 0 means no key, for an empty or malformed string. The check comes first because
    // g_utf8_get_char needs valid UTF-8. Of a longer string the first character counts.
    if (key.empty() || !g_utf8_validate(key.c_str(), gssize(key.size()), nullptr)) return 0;
    const gunichar c = g_utf8_get_char(key.c_str());
    if (const guint f = functionKeyval(c)) return f;
    return gdk_unicode_to_keyval(c);
}

GdkModifierType modifiersOf(uint32_t bits) {
    if (bits == 0) bits = kMenuCommand;
    int mask = 0;
    // Both bits end as Ctrl: kMenuCommand | kMenuShift (9) gives Ctrl+Shift, while kMenuCommand |
    // kMenuControl (5) gives plain Ctrl.
    if (bits & (kMenuCommand | kMenuControl)) mask |= GDK_CONTROL_MASK;
    if (bits & kMenuOption) mask |= GDK_MOD1_MASK;
    if (bits & kMenuShift) mask |= GDK_SHIFT_MASK;
    return GdkModifierType(mask);
}

class GtkMenuBar final : public MenuBar {
public:
    GtkMenuBar(GtkWidget* bar, Listener& listener) : m_bar(bar), m_listener(listener) {
        // GObject sets m_bar to null when the widget goes away, which is what the null checks in
        // the other methods rely on.
        g_object_add_weak_pointer(G_OBJECT(m_bar), reinterpret_cast<gpointer*>(&m_bar));
    }

    ~GtkMenuBar() override {
        stopObserving();
        if (!m_bar) return;
        // The weak pointer refers to a member of this object, so it is taken back before the
        // object ends.
        g_object_remove_weak_pointer(G_OBJECT(m_bar), reinterpret_cast<gpointer*>(&m_bar));
        gtk_widget_destroy(m_bar);
    }

    void setMenus(const std::vector<std::pair<std::string, int>>& menus) override {
        // The map goes first: destroying the bar's items also destroys their submenus, which the
        // map points to. It is emptied even when the window has already taken the bar away.
        m_menus.clear();
        if (!m_bar) return;
        clear(GTK_CONTAINER(m_bar));
        for (const auto& [title, tag] : menus) {
            GtkWidget* item = gtk_menu_item_new_with_label(title.c_str());
            GtkWidget* menu = gtk_menu_new();
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
            g_object_set_data(G_OBJECT(menu), "cvn-menu-tag", GINT_TO_POINTER(tag));
            // The plus turns the lambda into a plain function pointer, as G_CALLBACK needs. The
            // update comes before the report of opening, so the listener can fill the menu in
            // between.
            g_signal_connect(menu, "show", G_CALLBACK(+[](GtkWidget* m, gpointer self) {
                                 const int t = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(m), "cvn-menu-tag"));
                                 static_cast<GtkMenuBar*>(self)->m_listener.menuNeedsUpdate(t);
                                 static_cast<GtkMenuBar*>(self)->m_listener.menuWillOpen(t);
                             }),
                             this);
            g_signal_connect(menu, "hide", G_CALLBACK(+[](GtkWidget* m, gpointer self) {
                                 const int t = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(m), "cvn-menu-tag"));
                                 static_cast<GtkMenuBar*>(self)->m_listener.menuDidClose(t);
                             }),
                             this);
            gtk_menu_shell_append(GTK_MENU_SHELL(m_bar), item);
            gtk_widget_show(item);
            // If a tag is given twice, both menus appear and report that tag, but setItems reaches
            // the later one.
            m_menus[tag] = menu;
        }
    }

    void setItems(int menuTag, const std::vector<MenuEntry>& entries) override {
        auto it = m_menus.find(menuTag);
        if (!m_bar || it == m_menus.end()) return;
        // The items are replaced while the menu widget stays, so its tag and its show and hide
        // handlers remain in force.
        clear(GTK_CONTAINER(it->second));
        fill(it->second, entries);
        // An open menu keeps its size unless its window is sized and placed again.
        if (!gtk_widget_get_visible(it->second)) return;
        // An open menu sits in a popup window of its own. The size is measured after fill, so it
        // already counts the new items.
        GtkWidget* top = gtk_widget_get_toplevel(it->second);
        if (GTK_IS_WINDOW(top)) {
            GtkRequisition size;
            gtk_widget_get_preferred_size(top, nullptr, &size);
            gtk_window_resize(GTK_WINDOW(top), size.width, size.height);
            if (GdkWindow* window = gtk_widget_get_window(top)) gdk_window_resize(window, size.width, size.height);
        }
        gtk_menu_reposition(GTK_MENU(it->second));
    }

    bool hiddenItemsKeyDown() const override {
        // Asked of the server: while a menu holds the keyboard, the key's own events go to the menu.
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        // Without a display or a pointer device the key counts as not held.
        if (!pointer) return false;
        GdkModifierType mask = GdkModifierType(0);
        gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
        return (mask & GDK_MOD1_MASK) != 0;
    }

    void setShown(bool shown) override {
        if (m_bar) gtk_widget_set_visible(m_bar, shown);
    }

    int addObserver(std::function<void()> fn) override {
        // Ids count up from 1 and are not reused, so removing an old id cannot hit a newer
        // observer.
        const int id = m_nextObserver++;
        m_observers[id] = std::move(fn);
        if (!m_source) {
            static GSourceFuncs funcs = {
                &GtkMenuBar::prepare, nullptr, &GtkMenuBar::dispatch, nullptr, nullptr, nullptr};
            // GLib allocates the size of the whole ObserverSource. Its first member is the
            // GSource, so one address serves as both, here and in prepare.
            m_source = g_source_new(&funcs, sizeof(ObserverSource));
            reinterpret_cast<ObserverSource*>(m_source)->self = this;
            // A null context means the default main loop. Our own reference from g_source_new is
            // kept for stopObserving.
            g_source_attach(m_source, nullptr);
        }
        return id;
    }

    void removeObserver(int id) override {
        m_observers.erase(id);
        if (m_observers.empty()) stopObserving();
    }

private:
    struct ObserverSource {
        GSource base;
        GtkMenuBar* self;
    };

    // Runs before the loop waits; it never becomes ready itself.
    static gboolean prepare(GSource* source, gint* timeout) {
        *timeout = -1;
        auto* self = reinterpret_cast<ObserverSource*>(source)->self;
        // An observer may add or remove observers while it runs, so the loop goes over a copy. One
        // removed during this turn is skipped: if observer 1 removes 2, then 2 no longer runs. One
        // added during it waits for the next turn.
        auto copy = self->m_observers;
        for (auto& [id, fn] : copy) {
            if (self->m_observers.count(id)) fn();
        }
        return FALSE;
    }
    // Neither prepare nor a check function reports the source ready, so the loop has no cause to
    // call this.
    static gboolean dispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

    void stopObserving() {
        if (!m_source) return;
        // Destroying takes the source out of the loop; the unref then gives up the reference held
        // since its creation. The next addObserver makes a new source.
        g_source_destroy(m_source);
        g_source_unref(m_source);
        m_source = nullptr;
    }

    static void clear(GtkContainer* container) {
        GList* children = gtk_container_get_children(container);
        // The list is a copy made for the caller, so destroying children does not disturb the
        // walk; g_list_free then frees the list nodes alone.
        for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
        g_list_free(children);
    }

    void fill(GtkWidget* menu, const std::vector<MenuEntry>& entries) {
        for (const auto& e : entries) {
            GtkWidget* item = nullptr;
            if (e.kind == MenuEntry::Kind::Separator) {
                item = gtk_separator_menu_item_new();
            } else {
                item = gtk_menu_item_new_with_label(e.label.c_str());
                if (const guint keyval = keyvalOf(e.key)) {
                    // The item's child is an accel label. Setting the accelerator there draws the
                    // key beside the text without binding it.
                    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), keyval,
                                              modifiersOf(e.modifiers));
                }
                gtk_widget_set_sensitive(item, e.enabled);
                if (e.kind == MenuEntry::Kind::Submenu) {
                    GtkWidget* sub = gtk_menu_new();
                    // Submenus are filled at once, to any depth. They are not recorded in m_menus
                    // and have no show or hide handlers, so the listener hears of choices made in
                    // them but not of their opening.
                    fill(sub, e.children);
                    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
                } else {
                    g_object_set_data(G_OBJECT(item), "cvn-item-tag", GINT_TO_POINTER(e.tag));
                    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                                         const int t = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "cvn-item-tag"));
                                         static_cast<GtkMenuBar*>(self)->m_listener.menuItemChosen(t);
                                     }),
                                     this);
                }
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
            gtk_widget_show(item);
        }
    }

    GtkWidget* m_bar;  // Owned by its window; cleared when the window destroys it.
    Listener& m_listener;
    // Bare pointers to menus that belong to the bar's items; valid until the bar is cleared or
    // destroyed.
    std::map<int, GtkWidget*> m_menus;
    std::map<int, std::function<void()>> m_observers;
    int m_nextObserver = 1;
    GSource* m_source = nullptr;
};

}  // namespace

std::unique_ptr<MenuBar> MenuBar::createForWindow(void* gtkWindow, Listener& listener) {
    if (!gtkWindow || !GTK_IS_WINDOW(gtkWindow)) return nullptr;
    GtkWidget* window = GTK_WIDGET(gtkWindow);
    // A GtkWindow holds one child. After a first call that child is the box made below, so a
    // second call would put the box into another box.
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
    if (!content) return nullptr;
    // The window's content moves below the bar, into a box of ours.
    g_object_ref(content);
    // Removing the content drops the window's reference to it; the one taken above keeps it alive
    // until the box holds it.
    gtk_container_remove(GTK_CONTAINER(window), content);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* bar = gtk_menu_bar_new();
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    // The content takes all the space left over, while the bar keeps its natural height.
    gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show(bar);
    gtk_widget_show(box);
    return std::make_unique<GtkMenuBar>(bar, listener);
}

}  // namespace cvn::windows
