#include "cvn_common/XML/XMLException.h"

#include "cvn_common/Utils/StrUtils.h"

namespace XML {
namespace {

std::string buildMessage(const std::string& text, const std::string& streamName, int line, int column, int offset) {
    std::string message = "[" + streamName + "] " + text;
    if (line < 0 && column < 0 && offset < 0) return message;
    message += " at";
    if (line >= 0) Utils::strcatf(message, " line:%u", static_cast<unsigned>(line));
    if (column >= 0) Utils::strcatf(message, " linePos:%u", static_cast<unsigned>(column));
    if (offset >= 0) Utils::strcatf(message, " absPos:%u", static_cast<unsigned>(offset));
    return message;
}

}  // namespace

XMLException::XMLException(const std::string& text, const std::string& streamName, const StreemPosition& position)
    : XMLException(text, streamName, position.line, position.column, position.offset) {}

XMLException::XMLException(const std::string& text, const std::string& streamName, int line, int column, int offset)
    : Exception(buildMessage(text, streamName, line, column, offset)),
      m_text(text),
      m_streamName(streamName),
      m_line(line),
      m_column(column),
      m_offset(offset) {}

XMLException::~XMLException() = default;

const char* XMLException::name() const { return "XML::XMLException"; }

}  // namespace XML
