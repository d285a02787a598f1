#include "cvn_platform_mediakit/AudioProcessing.h"

#include "cvn_platform_mediakit/AudioFrame.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <webrtc/common.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace mediakit {

struct AudioProcessing::Impl {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    std::unique_ptr<CustomProcessing> postProcessing;
    // Settings calls and the audio threads meet here; each holder keeps it for one call into the module.
    mutable Utils::Mutex lock;
    Config config GUARDED_BY(lock);
    int analogLevel GUARDED_BY(lock) = 128;
    int recommendedLevel GUARDED_BY(lock) = 128;
    int delayMs GUARDED_BY(lock) = 0;
    // The suppressor as the settings calls left it, and as it runs now (a post-processor may borrow it).
    bool nsEnabled GUARDED_BY(lock) = false;
    int nsLevel GUARDED_BY(lock) = webrtc::NoiseSuppression::kModerate;
    bool nsRunning GUARDED_BY(lock) = false;
    int nsRunningLevel GUARDED_BY(lock) = webrtc::NoiseSuppression::kModerate;
    webrtc::AudioFrame capture GUARDED_BY(lock);
    webrtc::AudioFrame render GUARDED_BY(lock);
    // The played frame as the module's float reverse interface takes it, one plane per channel, at its own rate.
    std::vector<float> renderPlanes GUARDED_BY(lock);
    // The rate of the last captured frame: the one the module's 16-bit reverse interface takes.
    int captureRate GUARDED_BY(lock) = 0;
    // Played frames that come before the first captured one. The module learns the capture format only from that
    // frame and starts afresh then, which would drop what it had taken of the played side; so they wait, and go in
    // after the module has been set up with both formats.
    struct EarlyRender {
        int rate;
        size_t channels;
        std::vector<int16_t> samples;
    };
    std::deque<EarlyRender> early GUARDED_BY(lock);
    bool captureSeen GUARDED_BY(lock) = false;

    // Hands one played 10 ms frame to the module; answers 0, or -1 when it refuses it.
    int analyzeRender(const int16_t* samples, int rate, size_t channels) REQUIRES(lock);
    // Sets the module up for the first captured frame's format and hands it the played frames that waited.
    void takeEarlyRender(const AudioFrame& capture) REQUIRES(lock);
    // The post-processor's view of the frame; reshaped only when the format changes.
    std::unique_ptr<AudioBuffer> buffer GUARDED_BY(lock);
    int postRate GUARDED_BY(lock) = 0;
    size_t postChannels GUARDED_BY(lock) = 0;
    // The capture frame as the module's float stages take it, one plane per channel, processed in place.
    std::vector<float> planes GUARDED_BY(lock);
};

namespace {

bool copyIn(const AudioFrame& from, webrtc::AudioFrame& to) {
    const size_t samples = from.samples_per_channel_ * from.num_channels_;
    if (samples == 0 || samples > static_cast<size_t>(webrtc::AudioFrame::kMaxDataSizeSamples)) return false;
    to.samples_per_channel_ = from.samples_per_channel_;
    to.sample_rate_hz_ = from.sample_rate_hz_;
    to.num_channels_ = static_cast<int>(from.num_channels_);
    std::memcpy(to.data_, from.data(), samples * sizeof(int16_t));
    return true;
}

// The module's float scale: full scale is 32767 above zero and 32768 below, as its own conversions have it. Divided,
// not multiplied by the inverse, so that every 16-bit sample reaches the module's stages as the same whole number.
void toModuleFloats(const int16_t* in, size_t stride, size_t count, float* out) {
    for (size_t i = 0; i < count; ++i) {
        const float v = static_cast<float>(in[i * stride]);
        out[i] = v / (v > 0 ? 32767.f : 32768.f);
    }
}

// Rounds half away from zero and saturates, as the module's own conversion to 16 bits does.
void fromModuleFloats(const float* in, size_t count, int16_t* out, size_t stride) {
    for (size_t i = 0; i < count; ++i) {
        const float v = in[i];
        float s = v * (v > 0 ? 32767.f : 32768.f);
        s = s == s ? std::clamp(s, -32768.f, 32767.f) : 0.f;
        out[i * stride] = static_cast<int16_t>(s + std::copysign(0.5f, s));
    }
}

// The longest echo path the module takes (its stream delay's limit): played audio older than that when the first
// frame is captured cannot be in it.
constexpr size_t kEarlyRenderFrames = 50;

bool renderable(const AudioFrame& frame) {
    const int rate = frame.sample_rate_hz_;
    return rate >= 8000 && rate <= 48000 && rate % 100 == 0 && frame.num_channels_ >= 1 && frame.num_channels_ <= 2 &&
           frame.samples_per_channel_ == static_cast<size_t>(rate / 100);
}

// Frames the module's float interface takes as its 16-bit one would: its own rates, one or two channels, 10 ms.
bool floatProcessable(const AudioFrame& frame) {
    const int rate = frame.sample_rate_hz_;
    return (rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000) && frame.num_channels_ >= 1 &&
           frame.num_channels_ <= 2 && frame.samples_per_channel_ == static_cast<size_t>(rate / 100);
}

}  // namespace

AudioProcessing::AudioProcessing(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
AudioProcessing::~AudioProcessing() = default;

void AudioProcessing::SetExtraOptions(const ExtraOptions& options) {
    webrtc::Config config;
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(options.delay_agnostic));
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(options.extended_filter));
    config.Set<webrtc::ExperimentalNs>(new webrtc::ExperimentalNs(options.experimental_ns));
    Utils::LockGuard guard(m_impl->lock);
    m_impl->apm->SetExtraOptions(config);
}

AudioProcessing::Config AudioProcessing::GetConfig() const {
    Utils::LockGuard guard(m_impl->lock);
    return m_impl->config;
}

void AudioProcessing::ApplyConfig(const Config& config) {
    Utils::LockGuard guard(m_impl->lock);
    webrtc::AudioProcessing& apm = *m_impl->apm;
    // The module runs one of its two echo cancellers at a time.
    const bool full = config.echo_canceller.enabled && !config.echo_canceller.mobile_mode;
    const bool mobile = config.echo_canceller.enabled && config.echo_canceller.mobile_mode;
    apm.echo_control_mobile()->Enable(false);
    apm.echo_cancellation()->Enable(false);
    if (full) {
        apm.echo_cancellation()->enable_drift_compensation(false);
        apm.echo_cancellation()->set_suppression_level(config.echo_canceller.legacy_moderate_suppression_level
                                                           ? webrtc::EchoCancellation::kModerateSuppression
                                                           : webrtc::EchoCancellation::kHighSuppression);
        apm.echo_cancellation()->Enable(true);
    }
    if (mobile) apm.echo_control_mobile()->Enable(true);
    apm.high_pass_filter()->Enable(config.high_pass_filter.enabled);
    apm.level_estimator()->Enable(config.level_estimation.enabled);
    // The second gain controller and the residual echo detector have no counterpart here: kept and answered.
    m_impl->config = config;
}

namespace {

// Sets the suppressor only where it differs from how it runs.
int runSuppressor(webrtc::AudioProcessing& apm, bool enable, int level, bool& running, int& runningLevel) {
    int result = 0;
    if (level != runningLevel) {
        result = apm.noise_suppression()->set_level(static_cast<webrtc::NoiseSuppression::Level>(level));
        if (result == 0) runningLevel = level;
    }
    if (enable != running) {
        const int enabled = apm.noise_suppression()->Enable(enable);
        if (enabled == 0) running = enable;
        if (result == 0) result = enabled;
    }
    return result == 0 ? 0 : -1;
}

}  // namespace

int AudioProcessing::EnableNoiseSuppression(bool enable) {
    Impl& d = *m_impl;
    Utils::LockGuard guard(d.lock);
    d.nsEnabled = enable;
    return runSuppressor(*d.apm, enable, d.nsLevel, d.nsRunning, d.nsRunningLevel);
}

int AudioProcessing::SetNoiseSuppressionLevel(int level) {
    if (level < 0 || level > 3) return -1;
    Impl& d = *m_impl;
    Utils::LockGuard guard(d.lock);
    d.nsLevel = level;
    return runSuppressor(*d.apm, d.nsRunning, level, d.nsRunning, d.nsRunningLevel);
}

int AudioProcessing::EnableGainControl(bool enable) {
    Utils::LockGuard guard(m_impl->lock);
    return m_impl->apm->gain_control()->Enable(enable) == 0 ? 0 : -1;
}

int AudioProcessing::SetGainControlMode(int mode) {
    if (mode < 0 || mode > 2) return -1;
    Utils::LockGuard guard(m_impl->lock);
    return m_impl->apm->gain_control()->set_mode(static_cast<webrtc::GainControl::Mode>(mode)) == 0 ? 0 : -1;
}

int AudioProcessing::set_stream_analog_level(int level) {
    if (level < 0 || level > 255) return -1;
    Utils::LockGuard guard(m_impl->lock);
    m_impl->analogLevel = level;
    return 0;
}

int AudioProcessing::recommended_stream_analog_level() const {
    Utils::LockGuard guard(m_impl->lock);
    return m_impl->recommendedLevel;
}

int AudioProcessing::RMSLevel() {
    Utils::LockGuard guard(m_impl->lock);
    return m_impl->apm->level_estimator()->RMS();
}

int AudioProcessing::set_stream_delay_ms(int delay) {
    if (delay < 0 || delay > 500) return -1;
    Utils::LockGuard guard(m_impl->lock);
    m_impl->delayMs = delay;
    return 0;
}

int AudioProcessing::ProcessStream(AudioFrame* frame) {
    Impl& d = *m_impl;
    Utils::LockGuard guard(d.lock);
    if (frame == nullptr) return -1;
    // The mobile echo canceller takes no more than 16 kHz through the 16-bit interface and refuses the frame there;
    // the float interface would resample for it instead, so such frames keep the 16-bit way.
    const bool viaFloat = floatProcessable(*frame) && !d.apm->echo_control_mobile()->is_enabled();
    if (!viaFloat && !copyIn(*frame, d.capture)) return -1;
    if (d.postProcessing && (d.postRate != frame->sample_rate_hz_ || d.postChannels != frame->num_channels_ ||
                             !d.buffer || d.buffer->num_frames() != frame->samples_per_channel_)) {
        d.postRate = frame->sample_rate_hz_;
        d.postChannels = frame->num_channels_;
        d.buffer = std::make_unique<AudioBuffer>(frame->samples_per_channel_, frame->num_channels_);
        d.postProcessing->Initialize(d.postRate, static_cast<int>(d.postChannels));
    }
    // A post-processor that cleans with the module's suppressor has it run on the bands already split here.
    const int borrowed = d.postProcessing ? d.postProcessing->ModuleNoiseSuppressionLevel() : -1;
    const bool lent = borrowed >= 0 && borrowed <= 3;
    runSuppressor(*d.apm, lent || d.nsEnabled, lent ? borrowed : d.nsLevel, d.nsRunning, d.nsRunningLevel);
    if (!d.captureSeen) d.takeEarlyRender(*frame);
    d.captureRate = frame->sample_rate_hz_;
    d.apm->set_stream_delay_ms(d.delayMs);
    if (d.apm->gain_control()->is_enabled() && d.apm->gain_control()->mode() == webrtc::GainControl::kAdaptiveAnalog)
        d.apm->gain_control()->set_stream_analog_level(d.analogLevel);
    const size_t frames = frame->samples_per_channel_;
    const size_t channels = frame->num_channels_;
    int result = -1;
    if (viaFloat) {
        // The module's stages work in floats: handing it floats spares its 16-bit copies of the whole frame.
        d.planes.resize(frames * channels);
        for (size_t c = 0; c < channels; ++c)
            toModuleFloats(frame->data() + c, channels, frames, d.planes.data() + c * frames);
        float* planes[2] = {d.planes.data(), d.planes.data() + frames};
        const webrtc::StreamConfig config(frame->sample_rate_hz_, static_cast<int>(channels));
        result = d.apm->ProcessStream(planes, config, config, planes);
    } else {
        result = d.apm->ProcessStream(&d.capture);
    }
    // Without the analog gain control the level stays where the device has it.
    if (d.apm->gain_control()->is_enabled() && d.apm->gain_control()->mode() == webrtc::GainControl::kAdaptiveAnalog)
        d.recommendedLevel = d.apm->gain_control()->stream_analog_level();
    else
        d.recommendedLevel = d.analogLevel;
    int16_t* out = frame->mutable_data();
    const size_t samples = frames * channels;
    if (result == 0 && viaFloat) {
        // Each channel's plane goes where the post-processor reads it, or straight into the frame.
        for (size_t c = 0; c < channels; ++c) {
            const float* plane = d.planes.data() + c * frames;
            if (d.postProcessing)
                fromModuleFloats(plane, frames, d.buffer->channel(c), 1);
            else
                fromModuleFloats(plane, frames, out + c, channels);
        }
    }
    if (!d.postProcessing) {
        if (result == 0 && !viaFloat) std::memcpy(out, d.capture.data_, samples * sizeof(int16_t));
        return result == 0 ? 0 : -1;
    }
    d.buffer->set_speech_probability(lent && result == 0 && d.nsRunning
                                         ? std::clamp(d.apm->noise_suppression()->speech_probability(), 0.f, 1.f)
                                         : -1.f);
    // The post-processor reads the module's output, or the frame as it came when the module refused it.
    if (result != 0)
        d.buffer->CopyFromInterleaved(out);
    else if (!viaFloat)
        d.buffer->CopyFromInterleaved(d.capture.data_);
    d.postProcessing->Process(d.buffer.get());
    d.buffer->CopyToInterleaved(out);
    return result == 0 ? 0 : -1;
}

int AudioProcessing::Impl::analyzeRender(const int16_t* samples, int rate, size_t channels) {
    const size_t frames = static_cast<size_t>(rate / 100);
    if (rate == captureRate) {
        // At the captured rate the 16-bit interface takes it as it is.
        render.UpdateFrame(0, 0, samples, frames, rate, webrtc::AudioFrame::kNormalSpeech,
                           webrtc::AudioFrame::kVadUnknown, static_cast<int>(channels));
        if (apm->AnalyzeReverseStream(&render) == 0) return 0;
    }
    // Elsewhere (or where the module refused the captured frame's rate) only the float interface takes it, with a
    // format of its own; the module resamples it.
    renderPlanes.resize(frames * channels);
    for (size_t c = 0; c < channels; ++c)
        toModuleFloats(samples + c, channels, frames, renderPlanes.data() + c * frames);
    float* planes[2] = {renderPlanes.data(), renderPlanes.data() + frames};
    const webrtc::StreamConfig config(rate, static_cast<int>(channels));
    return apm->ProcessReverseStream(planes, config, config, planes) == 0 ? 0 : -1;
}

void AudioProcessing::Impl::takeEarlyRender(const AudioFrame& capture) {
    captureSeen = true;
    captureRate = capture.sample_rate_hz_;
    if (early.empty()) return;
    webrtc::ProcessingConfig formats;
    formats.input_stream() = webrtc::StreamConfig(capture.sample_rate_hz_, static_cast<int>(capture.num_channels_));
    formats.output_stream() = formats.input_stream();
    formats.reverse_input_stream() = webrtc::StreamConfig(early.back().rate, static_cast<int>(early.back().channels));
    formats.reverse_output_stream() = formats.reverse_input_stream();
    if (apm->Initialize(formats) == 0)
        for (const EarlyRender& frame : early) analyzeRender(frame.samples.data(), frame.rate, frame.channels);
    early.clear();
}

int AudioProcessing::ProcessReverseStream(AudioFrame* frame) {
    Impl& d = *m_impl;
    Utils::LockGuard guard(d.lock);
    if (frame == nullptr || !renderable(*frame)) return -1;
    const size_t samples = frame->samples_per_channel_ * frame->num_channels_;
    if (d.captureSeen) return d.analyzeRender(frame->data(), frame->sample_rate_hz_, frame->num_channels_);
    // The module would start afresh on a change of the played format too: only frames of the last one can count.
    if (!d.early.empty() &&
        (d.early.back().rate != frame->sample_rate_hz_ || d.early.back().channels != frame->num_channels_))
        d.early.clear();
    if (d.early.size() == kEarlyRenderFrames) d.early.pop_front();
    d.early.push_back({frame->sample_rate_hz_, frame->num_channels_, {frame->data(), frame->data() + samples}});
    return 0;
}

AudioProcessingBuilder& AudioProcessingBuilder::SetCapturePostProcessing(std::unique_ptr<CustomProcessing> processing) {
    m_postProcessing = std::move(processing);
    return *this;
}

std::unique_ptr<AudioProcessing> AudioProcessingBuilder::Create() {
    auto impl = std::make_unique<AudioProcessing::Impl>();
    // The engine's settings keep the experimental gain controller off; the library would start it by default, and
    // with it a pitch analysis of every captured frame.
    webrtc::Config options;
    options.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    impl->apm.reset(webrtc::AudioProcessing::Create(options));
    if (!impl->apm) return nullptr;
    impl->apm->gain_control()->set_analog_level_limits(0, 255);
    impl->postProcessing = std::move(m_postProcessing);
    return std::unique_ptr<AudioProcessing>(new AudioProcessing(std::move(impl)));
}

}  // namespace mediakit
