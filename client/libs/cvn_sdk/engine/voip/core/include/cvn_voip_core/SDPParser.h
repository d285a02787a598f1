#pragma once

#include "cvn_common/Utils/EString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vz {

class SDPSkipSection;

// Reads a conference's session description into a global section and one record per media name. Never throws:
// malformed lines are logged and skipped.
class SDPParser : public Utils::LbLParser {
public:
    class Section {
    public:
        virtual ~Section();
        // Called when the parser moves on to another section.
        virtual void destroySection() = 0;
        virtual void addLine(Utils::EString& line) = 0;
    };

    class GlobalSection : public Section {
    public:
        void destroySection() override;
        void addLine(Utils::EString& line) override;

        std::string connectionAddress;
        uint32_t connectionId = 0;
        std::string mediaIP;
        uint32_t mediaPort = 0;
    };

    class Media : public Section {
    public:
        struct CodecInfo {
            int32_t payloadType = 0;
            // The rtpmap value up to its first "/".
            std::string name;
            std::string rtpmap;
        };

        Media(std::string name, std::string connectionAddress, uint32_t port);

        void destroySection() override;
        void addLine(Utils::EString& line) override;
        // Type, transport and codecs from the media line's tokens; empties the attributes.
        void init(const std::vector<Utils::EString>& tokens);

        std::string name;
        std::string connectionAddress;
        uint32_t port = 0;
        // 0 unknown, 1 RTP/AVP, 2 RTP/SAVP.
        uint32_t transport = 0;
        // 0 unknown, 1 audio, 2 video, 3 screen sharing.
        uint32_t type = 0;
        // -1 none read; 0 inactive, 1 recvonly, 2 sendonly, 3 sendrecv.
        int32_t direction = -1;
        std::string internalAddress;
        uint32_t internalPort = 0;
        std::vector<CodecInfo> codecs;
        // Every attribute line of the section without "a=", trimmed.
        std::vector<std::string> attributes;
    };

    SDPParser();
    SDPParser(const SDPParser&) = delete;
    SDPParser& operator=(const SDPParser&) = delete;
    ~SDPParser() override;

    void addLine(const Utils::EString& line) override;

    const GlobalSection& global() const { return m_global; }
    const std::vector<std::unique_ptr<Media>>& medias() const { return m_medias; }

private:
    void addMedia(Utils::EString rest);
    void switchTo(Section* section);
    void skipSection();

    GlobalSection m_global;
    std::vector<std::unique_ptr<Media>> m_medias;
    std::unique_ptr<SDPSkipSection> m_skip;
    Section* m_current;
};

// Takes the lines of a media section that is not kept.
class SDPSkipSection : public SDPParser::Section {
public:
    void destroySection() override;
    void addLine(Utils::EString& line) override;
};

}  // namespace vz
