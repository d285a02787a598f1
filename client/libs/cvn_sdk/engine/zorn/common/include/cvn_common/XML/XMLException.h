#pragma once

#include "cvn_common/Exception.h"

#include <string>

namespace XML {

// A place in the parsed text; -1 means unknown. The line counts from 1, the column and the offset from 0.
struct StreemPosition {
    int line = -1;
    int column = -1;
    int offset = -1;
};

// Malformed XML or a bad attribute. The message is "[<stream>] <text>", followed by " at" and the known
// parts of the position.
class XMLException : public Exception {
public:
    XMLException(const std::string& text, const std::string& streamName, const StreemPosition& position);
    XMLException(const std::string& text, const std::string& streamName, int line, int column, int offset);
    ~XMLException() override;

    const char* name() const override;

    const std::string& getText() const { return m_text; }
    const std::string& getStreamName() const { return m_streamName; }
    int getLine() const { return m_line; }
    int getColumn() const { return m_column; }
    int getOffset() const { return m_offset; }

private:
    std::string m_text;
    std::string m_streamName;
    int m_line;
    int m_column;
    int m_offset;
};

}  // namespace XML
