#pragma once

#include <boost/chrono/duration.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace rz::VideoProcessing {
struct Config;
struct State;
}  // namespace rz::VideoProcessing

// The frame pipeline between the camera path and the effects add-on, over the process-wide add-on client.
// process runs on the capture thread; the rest on the thread that drives the effects module.
template <class Buffer>
class VideoProcessor {
public:
    VideoProcessor();
    ~VideoProcessor();
    VideoProcessor(const VideoProcessor&) = delete;
    VideoProcessor& operator=(const VideoProcessor&) = delete;

    // Creates the add-on client for the configuration's name unless one exists (which keeps its own name).
    bool init(const rz::VideoProcessing::Config& config);
    bool isInitialised() const;
    bool isStarted() const;
    // True when at least that many whole seconds passed since the client's last connect or frame exchange.
    // Requires the client.
    bool isIdle(boost::chrono::seconds seconds) const;
    void enableExternalProcessing(bool enable);
    bool useExternalProcessing() const;

    // False without a client or when it is connected already; otherwise the client's connect.
    bool start();
    // Disconnects a connected client and logs the statistics.
    void stop();
    uint32_t getError() const;

    // One frame through the add-on; the processed picture is copied into out's planes. False when not connected
    // or when the add-on did not answer. Requires the client.
    bool process(const Buffer& in, const Buffer& out, unsigned long long timestamp);
    // Writes the effect while the client is connected; false (and nothing written) otherwise.
    bool setState(const rz::VideoProcessing::State& state);

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
    std::atomic<bool> m_externalProcessing{false};
};
