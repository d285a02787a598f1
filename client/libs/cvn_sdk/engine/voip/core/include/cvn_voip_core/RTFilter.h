#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/CommandLine.h"
#include "cvn_common/Utils/EString.h"

#include <map>
#include <string>
#include <vector>

namespace vz {

namespace MTE {
class RTFilterPlugin;
}

// Takes the media layer's own lines out of a session's incoming in-call text before the rest reaches the
// signalling side. Used on the thread that delivers the session's messages; not reentrant.
class RTFilter : public Utils::LbLParser {
public:
    // A consumer of lines; the filter holds one reference of each and offers lines in list order.
    class IPlugin : public RefObj {
    public:
        // True when the plug-in consumed the line.
        virtual bool processRTLine(const Utils::CommandLineTokens& tokens) = 0;
        virtual void resetRTState() {}

        IPlugin* prev = nullptr;
        IPlugin* next = nullptr;
    };

    // Creates the audio plug-in, then the video plug-in.
    RTFilter();
    ~RTFilter() override;
    RTFilter(const RTFilter&) = delete;
    RTFilter& operator=(const RTFilter&) = delete;

    // On return the block holds the lines no plug-in consumed, each ended by one line feed; true when any did.
    bool processRTMessages(std::string& block);
    void addLine(const Utils::EString& line) override;

    MTE::RTFilterPlugin* audioPlugin() const { return m_audioPlugin; }
    MTE::RTFilterPlugin* videoPlugin() const { return m_videoPlugin; }
    // The plug-in of a media kind (1 audio, 8 video); null for any other.
    MTE::RTFilterPlugin* pluginFor(int media) const;

private:
    void append(IPlugin* plugin);

    IPlugin* m_head = nullptr;
    IPlugin* m_tail = nullptr;
    MTE::RTFilterPlugin* m_audioPlugin = nullptr;
    MTE::RTFilterPlugin* m_videoPlugin = nullptr;
    Utils::CommandLineTokens m_tokens;
    std::string m_passedLines;
};

// Cuts the in-call text that passed the filter into lines and tokens for its consumers.
class RTParser {
public:
    virtual ~RTParser();
    virtual void onRTMessage(const std::vector<std::string>& tokens) = 0;

    void parseRawData(const std::string& block);

    // Runs of CR and LF separate lines; no empty line is produced.
    static std::vector<std::string> split(const std::string& block);
    // Tokens separated by spaces; a token that starts with a double quote runs to the next one.
    static std::vector<std::string> tokenize(const std::string& line);
    // "audio:p,video" style lists: media value -> marked with "p".
    static std::map<int, bool> parseMedias(const std::string& text);
    // 1 audio, 2 screensharing, 4 video (any case); 0 otherwise.
    static int str2media(const std::string& name);
};

}  // namespace vz
