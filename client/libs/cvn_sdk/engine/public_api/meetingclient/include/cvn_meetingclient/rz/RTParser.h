#pragma once

#include "cvn_meetingclient/rz/StringTokenizer.h"

#include <memory>
#include <string>
#include <vector>

namespace rz {

// Reads one received in-call message line by line; CR and LF each end a line and blank lines are skipped.
class RTParser {
public:
    // The message must outlive the parser.
    explicit RTParser(const std::string& message);
    ~RTParser();
    RTParser(const RTParser&) = delete;
    RTParser& operator=(const RTParser&) = delete;

    bool getNextLine();
    // The words of the current line, split at blanks; a quoted word loses its enclosing quotes.
    std::vector<std::string> getTokens();

private:
    std::string m_line;
    StringTokenizer m_lines;
    std::unique_ptr<StringTokenizer> m_tokens;
};

}  // namespace rz
