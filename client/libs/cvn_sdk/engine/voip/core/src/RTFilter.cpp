/*
 * Takes the RT command lines meant for the audio and video plugins out of a text block and leaves
 * the rest for the caller. RTFilter keeps its plugins in a linked list, and addLine offers a line
 * to them in order until one accepts it; unclaimed lines gather in m_passedLines. RTParser is a
 * separate helper that splits a block into lines and tokens and hands them to onRTMessage.
 */
#include "cvn_voip_core/RTFilter.h"

#include "cvn_common/Log/InCallMask.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_voip_core/RTFilterPlugin.h"
#include "cvn_voip_core/TextUtils.h"

#include <exception>
#include <string>
#include <string_view>

namespace vz {

// The list holds the references that the destructor releases; m_audioPlugin and m_videoPlugin are
// plain shortcuts into it.
RTFilter::RTFilter() {
    m_audioPlugin = new MTE::RTFilterPlugin(1);
    append(m_audioPlugin);
    m_videoPlugin = new MTE::RTFilterPlugin(8);
    append(m_videoPlugin);
}

RTFilter::~RTFilter() {
    while (IPlugin* plugin = m_head) {
        m_head = plugin->next;
        plugin->prev = plugin->next = nullptr;
        // Released rather than deleted, since a task posted by the plugin may still hold a
        // reference.
        plugin->releaseRef();
    }
    m_tail = nullptr;
}

void RTFilter::append(IPlugin* plugin) {
    plugin->prev = m_tail;
    plugin->next = nullptr;
    if (m_tail)
        m_tail->next = plugin;
    else
        m_head = plugin;
    m_tail = plugin;
}

MTE::RTFilterPlugin* RTFilter::pluginFor(int media) const {
    if (media == 1) return m_audioPlugin;
    if (media == 8) return m_videoPlugin;
    return nullptr;
}

// Returns true if lines are left for the caller, who finds them in block. They are gathered in a
// separate string because loadData reads from block's own storage.
bool RTFilter::processRTMessages(std::string& block) {
    m_passedLines.clear();
    if (Log::enabled(Log::DBG)) LOGF(Log::DBG, "ON RT MESSAGE [%s]", cvn::incall::maskText(block).c_str());
    loadData(block.data(), uint32_t(block.size()));
    block.swap(m_passedLines);
    m_passedLines.clear();
    return !block.empty();
}

void RTFilter::addLine(const Utils::EString& line) {
    if (line.empty()) return;
    Utils::parseCommandLine(line, m_tokens);
    for (IPlugin* plugin = m_head; plugin; plugin = plugin->next) {
        try {
            // A plugin that throws counts as not having taken the line: the next one is tried, and
            // if none accepts it the line is passed on.
            if (plugin->processRTLine(m_tokens)) return;
        } catch (const std::exception& e) {
            if (Log::enabled(Log::PNC)) {
                const std::string shown = cvn::incall::maskText(std::string_view(line.data(), line.size()));
                LOGF(Log::PNC, "RTFilter fail process line [%s]: %s", shown.c_str(), e.what());
            }
        }
    }
    m_passedLines.append(line.data(), line.size());
    m_passedLines.push_back('\n');
}

// --- RTParser ---------------------------------------------------------------------------------------------------

RTParser::~RTParser() = default;

void RTParser::parseRawData(const std::string& block) {
    for (const std::string& line : split(block)) {
        const std::vector<std::string> tokens = tokenize(line);
        if (tokens.empty()) continue;
        // Caught per line, so one bad message does not stop those after it.
        try {
            onRTMessage(tokens);
        } catch (const std::exception& e) {
            LOGS(Log::FLT, std::string("RT processing error: ") + e.what());
        }
    }
}

std::vector<std::string> RTParser::split(const std::string& block) {
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < block.size()) {
        while (i < block.size() && (block[i] == '\r' || block[i] == '\n')) ++i;
        const size_t start = i;
        while (i < block.size() && block[i] != '\r' && block[i] != '\n') ++i;
        if (i > start) lines.push_back(block.substr(start, i - start));
    }
    return lines;
}

// Splits at spaces, but a token that opens with a quote runs to the closing one: A "b c" d gives
// A, b c and d. An unclosed quote takes the rest of the line.
std::vector<std::string> RTParser::tokenize(const std::string& line) {
    std::vector<std::string> tokens;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t start, end;
        if (line[pos] == '"') {
            start = pos + 1;
            end = line.find('"', start);
        } else {
            start = pos;
            end = line.find(' ', start);
        }
        if (end == std::string::npos) {
            tokens.push_back(line.substr(start < line.size() ? start : line.size()));
            break;
        }
        tokens.push_back(line.substr(start, end - start));
        pos = end + 1;
        while (pos < line.size() && line[pos] == ' ') ++pos;
    }
    return tokens;
}

// Maps each known media to whether it is marked "p": "audio:p,video" gives {1: true, 4: false}.
// Unknown names are skipped, and the first entry wins for a repeated media.
std::map<int, bool> RTParser::parseMedias(const std::string& text) {
    std::map<int, bool> medias;
    for (const std::string& item : str_tokenize(text, ',')) {
        const std::vector<std::string> parts = str_tokenize(item, ':');
        if (parts.empty()) continue;
        const int media = str2media(parts[0]);
        if (media == 0) continue;
        medias.emplace(media, parts.size() > 1 && parts[1] == "p");
    }
    return medias;
}

// Video is 4 here but 8 in RTFilter::pluginFor, so the two sets of codes cannot be mixed.
int RTParser::str2media(const std::string& name) {
    const std::string lower = str_tolower(name);
    if (lower == "audio") return 1;
    if (lower == "screensharing") return 2;
    if (lower == "video") return 4;
    return 0;
}

}  // namespace vz
