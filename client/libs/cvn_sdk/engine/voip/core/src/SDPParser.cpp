/*
 * Parses an SDP description line by line into global values and a list of media. m_current points
 * to the section that receives the lines: the global one at first, then the one chosen by the
 * latest "m=" line. Media that are refused or malformed switch to a skip section, which swallows
 * their lines. The parser owns all the sections, so destroySection has nothing to free in any of
 * them.
 */
#include "cvn_voip_core/SDPParser.h"

#include "cvn_common/Log/Logger.h"

#include <strings.h>

namespace vz {

namespace {

std::string trimmed(Utils::EString text) {
    text.ltrim();
    text.rtrim();
    return text.toString();
}

Utils::EString trimmedSlice(Utils::EString text) {
    text.ltrim();
    text.rtrim();
    return text;
}

// The sizes are compared first, so a longer word with the same beginning does not match, and no
// terminating zero is needed in text.
bool equalsNoCase(const Utils::EString& text, const char* word) {
    const size_t length = std::strlen(word);
    return text.size() == length && ::strncasecmp(text.data(), word, length) == 0;
}

}  // namespace

SDPParser::Section::~Section() = default;

void SDPParser::GlobalSection::destroySection() {}

void SDPParser::GlobalSection::addLine(Utils::EString& line) {
    Utils::EString rest = line;
    if (rest.lcut("c=IN IP4 ")) {
        // addMedia copies this address into each new media as its default, so it has to come
        // before the "m=" lines; a "c=" line after one goes to the current section instead.
        connectionAddress = trimmed(rest);
    } else if (rest.lcut("i=connectionId:")) {
        connectionId = trimmedSlice(rest).parseUnsigned();
    } else if (rest.lcut("i=mediaip:")) {
        const Utils::EString value = trimmedSlice(rest);
        std::vector<Utils::EString> pieces;
        value.split(':', pieces, true, 2);
        if (pieces.size() == 2) {
            mediaIP = pieces[0].toString();
            mediaPort = pieces[1].toUnsigned();
        } else {
            LOGS(Log::PNC, "Bad media IP value [" + value.toString() + "]");
        }
    }
}

SDPParser::Media::Media(std::string name, std::string connectionAddress, uint32_t port)
    : name(std::move(name)), connectionAddress(std::move(connectionAddress)), port(port) {}

void SDPParser::Media::destroySection() {}

// Reads the pieces of an "m=" line: "audio 5000 RTP/AVP 0 8" gives type 1, transport 1 and codecs
// with payload types 0 and 8, whose names come later from "rtpmap" lines. tokens must not be
// empty. A repeated media line calls this again, hence the clearing of codecs and attributes.
void SDPParser::Media::init(const std::vector<Utils::EString>& tokens) {
    const Utils::EString& kind = tokens[0];
    if (equalsNoCase(kind, "audio")) {
        type = 1;
    } else if (equalsNoCase(kind, "video")) {
        type = 2;
    } else if (equalsNoCase(kind, "viziano")) {
        type = 3;
    } else {
        type = 0;
        LOGS(Log::PNC, "Unknown media type [" + kind.toString() + "]");
    }
    if (tokens.size() >= 3) {
        if (equalsNoCase(tokens[2], "RTP/AVP")) {
            transport = 1;
        } else if (equalsNoCase(tokens[2], "RTP/SAVP")) {
            transport = 2;
        } else {
            transport = 0;
            LOGS(Log::PNC, "Unknown media transport [" + tokens[2].toString() + "]");
        }
    }
    codecs.clear();
    for (size_t i = 3; i < tokens.size(); ++i) {
        CodecInfo codec;
        codec.payloadType = static_cast<int32_t>(tokens[i].toUnsigned());
        codecs.push_back(codec);
    }
    attributes.clear();
}

void SDPParser::Media::addLine(Utils::EString& line) {
    Utils::EString rest = line;
    if (rest.lcut("c=IN IP4 ")) {
        connectionAddress = trimmed(rest);
        return;
    }
    if (!rest.lcut("a=")) return;

    const Utils::EString attribute = trimmedSlice(rest);
    // Each attribute is kept as text, including those interpreted below.
    attributes.push_back(attribute.toString());

    Utils::EString value = attribute;
    if (value.lcut("rtpmap:")) {
        value = trimmedSlice(value);
        std::vector<Utils::EString> pieces;
        value.split(' ', pieces, true, 2);
        if (pieces.size() != 2) {
            LOGS(Log::PNC, "Bad RTP Map value [" + value.toString() + "]");
            return;
        }
        const int32_t payloadType = static_cast<int32_t>(pieces[0].toUnsigned());
        for (CodecInfo& codec : codecs) {
            if (codec.payloadType != payloadType) continue;
            // "rtpmap:0 PCMU/8000" sets rtpmap to "PCMU/8000" and name to "PCMU" on the codec with
            // payload type 0. Only payload types listed in the "m=" line can match.
            codec.rtpmap = pieces[1].toString();
            codec.name = pieces[1].subStrBeforeLR('/').toString();
            return;
        }
        LOGS(Log::WRN, "RTP MAP entry not found for [" + value.toString() + "]");
        return;
    }
    if (equalsNoCase(attribute, "sendonly")) {
        // The direction is a pair of bits: 1 for receiving, 2 for sending, 3 for both and 0 for
        // neither.
        direction = 2;
    } else if (equalsNoCase(attribute, "recvonly")) {
        direction = 1;
    } else if (equalsNoCase(attribute, "sendrecv")) {
        direction = 3;
    } else if (equalsNoCase(attribute, "inactive")) {
        direction = 0;
    } else if (value.lcut("intaddr:")) {
        uint32_t start = 0;
        while (start < value.size() && value[start] == ':') ++start;
        const Utils::EString searched(value.data() + start, value.size() - start);
        const uint32_t colon = searched.findChar(':');
        if (start < value.size() && colon != Utils::EString::npos && colon + 1 < searched.size()) {
            const uint32_t cut = start + colon;
            internalAddress.assign(value.data(), cut);
            internalPort = Utils::EString(value.data() + cut + 1, value.size() - cut - 1).parseUnsigned();
        } else {
            LOGF(Log::PNC, "Can't get internal address from SDP line [%.*s]", static_cast<int>(value.size()),
                 value.data());
        }
    }
}

void SDPSkipSection::destroySection() {}

void SDPSkipSection::addLine(Utils::EString&) {}

SDPParser::SDPParser() : m_current(&m_global) {}

SDPParser::~SDPParser() { m_current->destroySection(); }

void SDPParser::addLine(const Utils::EString& line) {
    Utils::EString text = line;
    if (text.lcut("m=")) {
        addMedia(text);
        return;
    }
    m_current->addLine(text);
}

void SDPParser::switchTo(Section* section) {
    m_current->destroySection();
    m_current = section;
}

// Without this, the lines of a dropped media would land in the section before it. destroySection
// comes first because m_current may be the very skip section that the assignment frees.
void SDPParser::skipSection() {
    m_current->destroySection();
    // The previous skip section is no longer current, so it can go.
    m_skip = std::make_unique<SDPSkipSection>();
    m_current = m_skip.get();
}

void SDPParser::addMedia(Utils::EString rest) {
    std::vector<Utils::EString> tokens;
    rest.split(' ', tokens, true);
    if (tokens.size() < 2) {
        LOGS(Log::FLT, "SDPParser - bad media line [" + rest.toString() + "]");
        skipSection();
        return;
    }
    const uint32_t port = tokens[1].toUnsigned();
    const std::string name = tokens[0].toString();

    // Names are compared with case here, although init ignores it.
    for (const auto& media : m_medias) {
        if (media->name != name) continue;
        LOGF(Log::WRN, "Media [%s] already found in this SDP", name.c_str());
        // Port 0 marks a media as refused. A repeat with port 0 leaves the earlier entry as it
        // was; any other port overwrites it and makes it current again.
        if (port == 0) {
            skipSection();
            return;
        }
        media->port = port;
        media->init(tokens);
        switchTo(media.get());
        return;
    }

    // Held by pointer, so m_current stays valid when the list grows. A refused media is listed
    // too, but without init its line's type and codecs are not read.
    m_medias.push_back(std::make_unique<Media>(name, m_global.connectionAddress, port));
    if (port == 0) {
        skipSection();
        return;
    }
    m_medias.back()->init(tokens);
    switchTo(m_medias.back().get());
}

}  // namespace vz
