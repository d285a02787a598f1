#include "cvn_platform_mediakit/AudioProcessing.h"

#include "cvn_platform_mediakit/AudioFrame.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <webrtc/common.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cstring>
#include <mutex>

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
    // The post-processor's view of the frame; reshaped only when the format changes.
    std::unique_ptr<AudioBuffer> buffer GUARDED_BY(lock);
    int postRate GUARDED_BY(lock) = 0;
    size_t postChannels GUARDED_BY(lock) = 0;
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
    if (frame == nullptr || !copyIn(*frame, d.capture)) return -1;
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
    d.apm->set_stream_delay_ms(d.delayMs);
    if (d.apm->gain_control()->is_enabled() && d.apm->gain_control()->mode() == webrtc::GainControl::kAdaptiveAnalog)
        d.apm->gain_control()->set_stream_analog_level(d.analogLevel);
    const int result = d.apm->ProcessStream(&d.capture);
    // Without the analog gain control the level stays where the device has it.
    if (d.apm->gain_control()->is_enabled() && d.apm->gain_control()->mode() == webrtc::GainControl::kAdaptiveAnalog)
        d.recommendedLevel = d.apm->gain_control()->stream_analog_level();
    else
        d.recommendedLevel = d.analogLevel;
    int16_t* out = frame->mutable_data();
    const size_t samples = frame->samples_per_channel_ * frame->num_channels_;
    // The post-processor reads the module's output where it is; only its own result is copied back.
    const int16_t* processed = result == 0 ? d.capture.data_ : out;
    if (!d.postProcessing) {
        if (result == 0) std::memcpy(out, processed, samples * sizeof(int16_t));
    } else {
        d.buffer->set_speech_probability(lent && result == 0 && d.nsRunning
                                             ? std::clamp(d.apm->noise_suppression()->speech_probability(), 0.f, 1.f)
                                             : -1.f);
        d.buffer->CopyFromInterleaved(processed);
        d.postProcessing->Process(d.buffer.get());
        d.buffer->CopyToInterleaved(out);
    }
    return result == 0 ? 0 : -1;
}

int AudioProcessing::ProcessReverseStream(AudioFrame* frame) {
    Impl& d = *m_impl;
    Utils::LockGuard guard(d.lock);
    if (frame == nullptr || !copyIn(*frame, d.render)) return -1;
    return d.apm->AnalyzeReverseStream(&d.render) == 0 ? 0 : -1;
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
