#pragma once

#include <cstdint>
#include <string>

namespace JSON {
class ObjectWriter;
}

namespace UCC::UI {

// The structured payload a message carries in its meta JSON.
class AMetaMessage {
public:
    enum Type : uint32_t {
        None = 0,
        TCC = 1,
        Attachment = 2,
        Quote = 3,
        SPCRecording = 4,
        ConfRecording = 5,
    };

    explicit AMetaMessage(uint32_t type) : metaType(type) {}
    virtual ~AMetaMessage();

    static void writeMessageType(uint32_t type, JSON::ObjectWriter& writer);
    // 0 for an empty or unknown meta JSON.
    static uint32_t decodeType(const std::string& meta);

    uint32_t metaType;
};

}  // namespace UCC::UI
