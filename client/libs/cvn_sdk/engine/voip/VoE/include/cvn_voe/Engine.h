#pragma once

#include "cvn_voe/VoETypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vz::VoE {

class Channel;
class FileSource;

// The process-wide voice engine: its codec list and the voice channels of the calls.
class Engine : public std::enable_shared_from_this<Engine> {
public:
    // The engine, or null before create() and after destroy(); never creates one.
    static std::shared_ptr<Engine> instance();
    static void create();
    static void destroy();
    static int32_t defaultPlayoutDevice();
    static int32_t defaultRecordDevice();

    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    virtual ~Engine();

    // Any thread.
    std::vector<Codec> codecs() const;
    void setCodecsForTesting(std::vector<Codec> codecs);
    // 0 to 255; 0 when not available.
    unsigned micVolume() const;
    unsigned speakerVolume() const;
    // A new channel with the next identifier (1, 2, 3 ... never reused), or null when none can be made.
    std::shared_ptr<Channel> createChannel();
    // The kit's audio thread: a file source of the channel has played out.
    void fileSourceEnded(uint32_t channelId, std::shared_ptr<FileSource> source);

private:
    mutable std::mutex m_lock;
    std::vector<Codec> m_codecs;
    uint32_t m_channelCounter = 0;
};

}  // namespace vz::VoE
