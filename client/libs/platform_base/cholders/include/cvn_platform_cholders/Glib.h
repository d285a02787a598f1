#pragma once

// Holders for GLib and GObject handles.

#include "cvn_platform_cholders/Handle.h"

#include <glib-object.h>

#include <utility>

namespace cvn::cholders {

using GCharPtr = Unique<gchar, g_free>;
using GStrvPtr = Unique<gchar*, g_strfreev>;
using GErrorPtr = Unique<GError, g_error_free>;
using GBytesPtr = Unique<GBytes, g_bytes_unref>;
using GHashTablePtr = Unique<GHashTable, g_hash_table_unref>;
using GMainLoopPtr = Unique<GMainLoop, g_main_loop_unref>;
using GVariantPtr = Unique<GVariant, g_variant_unref>;

// Takes a floating variant (as g_variant_new makes) or a full reference.
inline GVariantPtr sinkVariant(GVariant* v) { return GVariantPtr(v ? g_variant_ref_sink(v) : nullptr); }

// A source attached to a context: detached (destroyed) and unreferenced together.
struct GSourceRelease {
    void operator()(GSource* s) const noexcept {
        g_source_destroy(s);
        g_source_unref(s);
    }
};
using GSourcePtr = std::unique_ptr<GSource, GSourceRelease>;

// A source of the default context known by its id (g_idle_add, g_unix_fd_add, ...): removed unless it is given up
// first, as a source that removes itself must be.
class GSourceId {
public:
    GSourceId() = default;
    explicit GSourceId(guint id) noexcept : m_id(id) {}
    GSourceId(GSourceId&& o) noexcept : m_id(std::exchange(o.m_id, 0)) {}
    GSourceId& operator=(GSourceId&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    GSourceId(const GSourceId&) = delete;
    GSourceId& operator=(const GSourceId&) = delete;
    ~GSourceId() { reset(); }

    guint get() const noexcept { return m_id; }
    explicit operator bool() const noexcept { return m_id != 0; }
    // Forgets the source without removing it: for a callback whose source goes with its return value.
    guint release() noexcept { return std::exchange(m_id, 0); }
    void reset(guint id = 0) noexcept {
        if (const guint old = std::exchange(m_id, id)) g_source_remove(old);
    }

private:
    guint m_id = 0;
};

// One reference to a GObject (or a type derived from it).
template <class T>
class GObjectPtr {
public:
    struct Sink {};
    static constexpr Sink refSink{};

    GObjectPtr() = default;
    // Takes over a full reference.
    explicit GObjectPtr(T* owned) noexcept : m_p(owned) {}
    // Takes a floating reference (a new GtkWidget, a GInitiallyUnowned) as a full one; a full one gets one more.
    GObjectPtr(Sink, T* floating) noexcept : m_p(floating ? static_cast<T*>(g_object_ref_sink(floating)) : nullptr) {}
    GObjectPtr(GObjectPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    // Another reference to an object that the caller keeps too.
    static GObjectPtr ref(T* p) noexcept { return GObjectPtr(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

    T* get() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    T* release() noexcept { return std::exchange(m_p, nullptr); }
    void reset(T* owned = nullptr) noexcept {
        if (T* old = std::exchange(m_p, owned)) g_object_unref(old);
    }

private:
    T* m_p = nullptr;
};

}  // namespace cvn::cholders
