/*
 * Plays a WAV file into an audio mixer in blocks of 10 ms. Each pull reads the next block,
 * converts it to mono at the asked rate if that differs from the file's, and updates the level
 * that audioLevel reports. When the file runs out, playedOut either reopens it for a loop or
 * reports the end to the engine once.
 */
#include "cvn_voe/FileSource.h"

#include "cvn_voe/Engine.h"
#include "cvn_voe/WebRTCResampler.h"
#include "cvn_voip_core/VoIPException.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/WavReader.h"

#include <algorithm>
#include <cstring>

namespace vz::VoE {

FileSource::FileSource(uint32_t id, std::string path, bool loop) : m_id(id), m_path(std::move(path)), m_loop(loop) {
    reset();
}

FileSource::~FileSource() = default;

// Opens and checks the file in locals first, so a throw leaves the members as they were. In the
// constructor the throw means that no source is made.
void FileSource::reset() {
    auto reader = std::make_unique<mediakit::WavReader>(m_path);
    const int rate = reader->sample_rate();
    const int channels = static_cast<int>(reader->num_channels());
    // A frame must hold 10 ms of every channel; rates below 100 Hz would give empty frames forever.
    const bool fits = rate / 100 > 0 && static_cast<size_t>(rate / 100) * static_cast<size_t>(channels) <=
                                            mediakit::AudioFrame::kMaxDataSizeSamples;
    if (!reader->ok() || !fits) {
        LOGF(Log::DBG, "[VoE] file source id=%u rejects %s: %s", m_id, m_path.c_str(),
             reader->ok() ? "frame too large" : reader->error().c_str());
        throw VoIPException("File(" + m_path + ") can't be read");
    }
    m_reader = std::move(reader);
    m_sampleRate = rate;
    m_channels = channels;
    // Whole samples only: 44100 Hz gives 441, and 11025 Hz gives 110.
    m_samplesPer10ms = rate / 100;
    m_ended = false;
    m_resampler.reset();
    m_resamplerRate = -1;
}

int FileSource::PreferredSampleRate() const { return m_sampleRate; }

int FileSource::audioLevel() const {
    Utils::LockGuard guard(m_levelLock);
    return m_level.LevelFullRange();
}

// Stays false for a looping source, even one whose file could not be reopened.
bool FileSource::hasEnded() const { return m_ended && !m_loop; }

// Makes the resampler fit the asked rate, keeping it between calls because it carries state from
// block to block. False means this rate can't be played.
bool FileSource::prepareResampler(int rate) {
    if (rate == m_sampleRate) {
        m_resampler.reset();
        m_resamplerRate = -1;
        return true;
    }
    if (m_resampler && m_resamplerRate == rate) return true;
    m_resampler.reset();
    m_resamplerRate = -1;
    // A refused rate is remembered, so the costly setup and its log line aren't repeated for each
    // 10 ms block.
    if (rate == m_refusedRate) return false;
    try {
        auto resampler = std::make_shared<WebRTCResampler>();
        resampler->init(static_cast<unsigned>(m_sampleRate), static_cast<unsigned>(m_channels),
                        static_cast<unsigned>(std::max(rate, 0)), 1);
        m_resampler = std::move(resampler);
        m_resamplerRate = rate;
        m_refusedRate = -1;
        return true;
    } catch (const std::exception& e) {
        m_refusedRate = rate;
        LOGF(Log::FLT, "[VoE] file source id=%u can't play %s at %d Hz: %s", m_id, m_path.c_str(), rate, e.what());
        return false;
    }
}

mediakit::AudioMixer::Source::AudioFrameInfo FileSource::GetAudioFrameWithInfo(int rate, mediakit::AudioFrame* frame) {
    if (!m_reader) {
        // The file went away at a loop restart: the source stays silent.
        frame->Mute();
        return AudioFrameInfo::kMuted;
    }
    const bool resampling = rate != m_sampleRate;
    const bool usable = prepareResampler(rate);

    frame->samples_per_channel_ = static_cast<size_t>(m_samplesPer10ms);
    frame->num_channels_ = static_cast<size_t>(m_channels);
    frame->sample_rate_hz_ = rate;
    // Counts the samples of all channels together: 44100 Hz stereo needs 441 * 2 = 882.
    const size_t wanted = static_cast<size_t>(m_samplesPer10ms) * static_cast<size_t>(m_channels);
    int16_t* data = frame->mutable_data();
    const size_t n = m_reader->ReadSamples(wanted, data);
    // Reached on the pull after the last data. A looping source is thus silent for this one block
    // and plays from the start on the next.
    if (n == 0) {
        frame->Mute();
        {
            Utils::LockGuard guard(m_levelLock);
            m_level.Clear();
        }
        playedOut();
        return AudioFrameInfo::kMuted;
    }
    // The last block of a file is padded with silence.
    std::fill(data + n, data + wanted, int16_t(0));

    AudioFrameInfo info = AudioFrameInfo::kNormal;
    if (!usable) {
        // The file still advances, so that a prompt at a refused rate ends on time.
        frame->Mute();
        info = AudioFrameInfo::kMuted;
    } else if (resampling) {
        m_resampler->putData(data, static_cast<unsigned>(m_samplesPer10ms));
        if (m_resampler->getData()) {
            // The frame describes what the resampler gave: 10 ms of mono at the asked rate.
            std::memcpy(data, m_resampler->pcmData(), m_resampler->pcmDataBytes());
            frame->samples_per_channel_ = m_resampler->pcmDataFrames();
            frame->num_channels_ = 1;
        } else {
            frame->Mute();
            info = AudioFrameInfo::kMuted;
        }
    }
    // Measured on the frame as handed out, after resampling. The lock is for audioLevel, which may
    // be called from another thread.
    Utils::LockGuard guard(m_levelLock);
    m_level.ComputeLevel(frame->data(), frame->samples_per_channel_ * frame->num_channels_);
    return info;
}

// Called on each pull that finds no data. m_ended lets a non-looping source report only the first;
// for a loop, reset() clears it again.
void FileSource::playedOut() {
    if (!m_ended) {
        m_ended = true;
        if (!m_loop) {
            const auto engine = Engine::instance();
            auto self = weak_from_this().lock();
            // Passing a strong reference keeps the source alive until the engine's posted work has
            // run.
            if (engine && self) engine->fileSourceEnded(m_id, std::move(self));
            return;
        }
    }
    if (!m_loop) return;
    try {
        reset();
    } catch (const std::exception& e) {
        // Without a reader, later pulls return silence at once and don't try the file again.
        m_reader.reset();
        LOGF(Log::FLT, "[VoE] file source id=%u stops looping: %s", m_id, e.what());
    }
}

}  // namespace vz::VoE
