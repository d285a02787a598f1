#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_mediakit/AudioLevel.h"
#include "cvn_platform_mediakit/AudioMixer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace mediakit {
class AudioFrame;
class WavReader;
}  // namespace mediakit

namespace vz::VoE {

class WebRTCResampler;

// A 16-bit PCM WAV file fed to a mixer in 10 ms frames at the rate the mixer asks for, optionally looping. When a
// file that does not loop has played out, the voice engine is told, which hands the end to the owner's channel.
class FileSource : public mediakit::AudioMixer::Source, public std::enable_shared_from_this<FileSource> {
public:
    // id is the owner's (a voice channel's id, or 0). Throws vz::VoIPException "File(<path>) can't be read" when the
    // file is missing, unreadable or not 16-bit PCM.
    FileSource(uint32_t id, std::string path, bool loop);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // The kit's audio thread. Never throws: a rate the resampler refuses gives muted frames and one FLT line.
    AudioFrameInfo GetAudioFrameWithInfo(int sampleRateHz, mediakit::AudioFrame* frame) override;
    // The file's sample rate.
    int PreferredSampleRate() const override;
    uint32_t Ssrc() const { return 0; }

    // Opens the file again from its start; throws as the constructor does. Not while a mixer pulls frames.
    void reset();

    // Any thread. The peak of the last frame, 0 to 32767; 0 once the file has ended.
    int audioLevel() const;
    // True once a file that does not loop has played out.
    bool hasEnded() const;

    uint32_t id() const { return m_id; }
    const std::string& path() const { return m_path; }

private:
    bool prepareResampler(int rate);
    void playedOut();

    const uint32_t m_id;
    const std::string m_path;
    const bool m_loop;
    mutable Utils::Mutex m_levelLock;
    mediakit::AudioLevel m_level GUARDED_BY(m_levelLock);
    std::unique_ptr<mediakit::WavReader> m_reader;
    int m_sampleRate = 0;
    int m_samplesPer10ms = 0;
    int m_channels = 0;
    std::atomic<bool> m_ended{false};
    std::shared_ptr<WebRTCResampler> m_resampler;
    int m_resamplerRate = -1;
    // The last rate the resampler refused, so that it is logged once and not retried every frame.
    int m_refusedRate = -1;
};

}  // namespace vz::VoE
