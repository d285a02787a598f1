/*
 * Pulls one 10 ms frame from each added source, brings it to a common rate and channel count, and
 * sums the results into a single frame. Mix picks the rate, asks the sources in turn, converts
 * through each entry's own resampler and passes the usable frames to FrameCombiner. One lock
 * guards the source list and is held while sources are called, so a source must not take a lock
 * that another thread holds while it adds or removes sources.
 */
#include "cvn_platform_mediakit/AudioMixer.h"

#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/PushResampler.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace mediakit {

void FrameCombiner::Combine(const std::vector<const AudioFrame*>& frames, size_t channels, int sampleRateHz,
                            AudioFrame* out) {
    const size_t perChannel = static_cast<size_t>(sampleRateHz) / 100;
    const size_t samples = perChannel * channels;
    // Gives the output its format and mutes it first, so the early returns below leave a valid
    // silent frame.
    out->UpdateFrame(0, nullptr, perChannel, sampleRateHz, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown,
                     channels);
    if (samples == 0 || samples > AudioFrame::kMaxDataSizeSamples) return;
    int32_t sum[AudioFrame::kMaxDataSizeSamples] = {};
    bool any = false;
    for (const AudioFrame* f : frames) {
        // The sum runs index by index, so a frame of another rate, length or channel count cannot
        // take part.
        if (f == nullptr || f->muted() || f->num_channels_ != channels || f->sample_rate_hz_ != sampleRateHz ||
            f->samples_per_channel_ != perChannel)
            continue;
        any = true;
        const int16_t* d = f->data();
        for (size_t i = 0; i < samples; ++i) sum[i] += d[i];
    }
    if (!any) return;
    int32_t peak = 0;
    for (size_t i = 0; i < samples; ++i) peak = std::max(peak, std::abs(sum[i]));
    int16_t* o = out->mutable_data();
    // With a peak of 40000, a sum of 20000 becomes 20000 * 32767 / 40000 = 16383. The product
    // needs 64 bits: a sum of 70000 would already overflow 32.
    if (m_useLimiter && peak > 32767) {
        // One gain over the block keeps the waveform's shape instead of flattening its tops.
        const int64_t p = peak;
        for (size_t i = 0; i < samples; ++i) o[i] = static_cast<int16_t>(static_cast<int64_t>(sum[i]) * 32767 / p);
        return;
    }
    for (size_t i = 0; i < samples; ++i) o[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
}

void DownmixInterleavedToMono(const int16_t* interleaved, size_t frames, size_t channels, int16_t* mono) {
    if (channels == 0) return;
    for (size_t f = 0; f < frames; ++f) {
        int32_t s = 0;
        for (size_t c = 0; c < channels; ++c) s += interleaved[f * channels + c];
        // The divisor is cast to signed because a size_t would turn a negative sum into a huge
        // unsigned one. Division truncates toward zero: -3 over two channels gives -1.
        mono[f] = static_cast<int16_t>(s / static_cast<int32_t>(channels));
    }
}

namespace {

struct Entry {
    AudioMixer::Source* source;
    std::unique_ptr<PushResampler> resampler = std::make_unique<PushResampler>();
    std::unique_ptr<AudioFrame> raw = std::make_unique<AudioFrame>();
    std::unique_ptr<AudioFrame> ready = std::make_unique<AudioFrame>();
};

}  // namespace

struct AudioMixer::Impl {
    Utils::Mutex lock;
    std::vector<Entry> entries GUARDED_BY(lock);
    // Sized when sources are added, so that mixing allocates nothing.
    std::vector<const AudioFrame*> frames GUARDED_BY(lock);
    FrameCombiner combiner GUARDED_BY(lock){true};
};

AudioMixer::AudioMixer() : m_impl(std::make_unique<Impl>()) {}
AudioMixer::~AudioMixer() = default;

bool AudioMixer::AddSource(Source* source) {
    if (source == nullptr) return false;
    Utils::LockGuard guard(m_impl->lock);
    for (const auto& e : m_impl->entries)
        if (e.source == source) return false;
    // The entry owns its frames through pointers, so they stay where they are when the vector
    // grows and moves its entries.
    m_impl->entries.push_back(Entry{source});
    m_impl->frames.reserve(m_impl->entries.size());
    return true;
}

// Waits for a running Mix, since both take the lock; after the return the mixer no longer calls
// this source unless it is added again.
void AudioMixer::RemoveSource(Source* source) {
    Utils::LockGuard guard(m_impl->lock);
    std::erase_if(m_impl->entries, [source](const Entry& e) { return e.source == source; });
}

void AudioMixer::Mix(size_t channels, AudioFrame* out) {
    Utils::LockGuard guard(m_impl->lock);
    // The highest preferred rate wins, within 8000 to 48000: sources at 16000 and 44100 mix at
    // 44100, and with no sources the silent output is at 8000.
    int rate = 8000;
    for (const auto& e : m_impl->entries) rate = std::max(rate, e.source->PreferredSampleRate());
    rate = std::min(rate, 48000);
    std::vector<const AudioFrame*>& frames = m_impl->frames;
    frames.clear();
    for (auto& e : m_impl->entries) {
        // Wiped each round, so a source that reports kNormal without filling the frame is caught
        // by the muted check below and not mixed with its previous audio.
        e.raw->UpdateFrame(0, nullptr, 0, rate, AudioFrame::kUndefined, AudioFrame::kVadUnknown, channels);
        if (e.source->GetAudioFrameWithInfo(rate, e.raw.get()) != Source::AudioFrameInfo::kNormal) continue;
        if (e.raw->muted() || e.raw->num_channels_ == 0 || e.raw->sample_rate_hz_ <= 0 ||
            e.raw->samples_per_channel_ != static_cast<size_t>(e.raw->sample_rate_hz_) / 100)
            continue;
        // Each source keeps its own resampler, so its filter state follows its own signal.
        e.ready->UpdateFrame(0, nullptr, 0, rate, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown, channels);
        RemixAndResample(e.raw->data(), e.raw->samples_per_channel_, e.raw->num_channels_, e.raw->sample_rate_hz_,
                         e.resampler.get(), e.ready.get());
        // Borrowed from the entry; the list is cleared at the start of the next Mix, before
        // anything reads it again.
        frames.push_back(e.ready.get());
    }
    m_impl->combiner.Combine(frames, channels, rate, out);
}

}  // namespace mediakit
