#include "cvn_platform_sound/Sound.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_platform_cholders/Glib.h"

#include <gst/gst.h>

namespace cvn::sound {
namespace {

using ElementPtr = cholders::GObjectPtr<GstElement>;

// How long loading may take to decode the start of a file.
constexpr GstClockTime kPrerollTimeout = 10 * GST_SECOND;

class GstSound final : public Sound {
public:
    explicit GstSound(ElementPtr pipeline, GstElement* sink) : m_pipeline(std::move(pipeline)), m_sink(sink) {
        cholders::GObjectPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
        m_watch = gst_bus_add_watch(bus.get(), &GstSound::onBus, this);
    }

    ~GstSound() override {
        if (m_watch != 0) g_source_remove(m_watch);
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    }

    bool play() override {
        if (!m_started) seek(0);
        return start();
    }

    bool resume() override { return start(); }

    void pause() override { gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED); }

    void stop() override {
        m_started = false;
        gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
        seek(0);
    }

    bool isPlaying() const override { return m_started; }

    double currentTime() const override {
        gint64 position = 0;
        if (!gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &position)) return 0;
        return double(position) / GST_SECOND;
    }

    void setCurrentTime(double seconds) override { seek(seconds < 0 ? 0 : gint64(seconds * GST_SECOND)); }

    void setPlaybackDeviceIdentifier(const std::string& identifier) override {
        // Moving an open stream races the sound server's thread inside the plug-in, which frees the device name
        // while the move still reads it: the stream is closed first, and the sound prepared again where it was.
        GstState state = GST_STATE_NULL;
        gst_element_get_state(m_pipeline.get(), &state, nullptr, 0);
        gint64 position = 0;
        const bool open = state > GST_STATE_READY;
        if (open) {
            gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &position);
            gst_element_set_state(m_pipeline.get(), GST_STATE_READY);
        }
        g_object_set(m_sink, "device", identifier.c_str(), nullptr);
        if (!open) return;
        gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
        gst_element_get_state(m_pipeline.get(), nullptr, nullptr, kPrerollTimeout);
        seek(position);
        if (state == GST_STATE_PLAYING) gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING);
    }

    std::string playbackDeviceIdentifier() const override {
        gchar* device = nullptr;
        g_object_get(m_sink, "device", &device, nullptr);
        cholders::GCharPtr owned(device);
        return device ? device : "";
    }

    void setFinishedHandler(std::function<void(bool)> handler) override { m_finished = std::move(handler); }

private:
    bool start() {
        if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
        m_started = true;
        return true;
    }

    void seek(gint64 position) {
        gst_element_seek_simple(m_pipeline.get(), GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), position);
    }

    void end(bool finished) {
        m_started = false;
        gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
        seek(0);
        if (m_finished) m_finished(finished);
    }

    static gboolean onBus(GstBus*, GstMessage* message, gpointer user) {
        auto* self = static_cast<GstSound*>(user);
        try {
            switch (GST_MESSAGE_TYPE(message)) {
                case GST_MESSAGE_EOS:
                    if (self->m_started) self->end(true);
                    break;
                case GST_MESSAGE_ERROR: {
                    GError* raw = nullptr;
                    gst_message_parse_error(message, &raw, nullptr);
                    cholders::GErrorPtr error(raw);
                    LOGF(Log::WRN, "[sound] playback failed: %s", error ? error->message : "unknown");
                    if (self->m_started) self->end(false);
                    break;
                }
                default:
                    break;
            }
        } catch (...) {
            LOGF(Log::FLT, "[sound] exception at the end of a sound");
        }
        return G_SOURCE_CONTINUE;
    }

    ElementPtr m_pipeline;
    GstElement* m_sink;  // Owned by the pipeline.
    guint m_watch = 0;
    bool m_started = false;
    std::function<void(bool)> m_finished;
};

}  // namespace

std::unique_ptr<Sound> Sound::load(const std::string& path) {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    GError* raw = nullptr;
    cholders::GCharPtr uri(gst_filename_to_uri(path.c_str(), &raw));
    cholders::GErrorPtr error(raw);
    if (!uri) return nullptr;
    ElementPtr pipeline(gst_element_factory_make("playbin", nullptr));
    GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
    if (!pipeline || !sink) {
        if (sink) gst_object_unref(sink);
        LOGF(Log::WRN, "[sound] playbin or pulsesink is missing");
        return nullptr;
    }
    g_object_ref_sink(pipeline.get());
    // Audio only: flags audio (0x2) and soft volume (0x10).
    g_object_set(pipeline.get(), "uri", uri.get(), "audio-sink", sink, "flags", 0x2 | 0x10, nullptr);
    if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(pipeline.get(), nullptr, nullptr, kPrerollTimeout) != GST_STATE_CHANGE_SUCCESS) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        return nullptr;
    }
    return std::make_unique<GstSound>(std::move(pipeline), sink);
}

}  // namespace cvn::sound
