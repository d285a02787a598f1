/*
 * Splits an RT message into lines at CR or LF and each line into tokens at spaces, except inside
 * quotes. Call getNextLine before getTokens, which uses up the line's tokens.
 */
#include "cvn_meetingclient/rz/RTParser.h"

namespace rz {

namespace {

const std::string kLineDelimiters = "\r\n";
const std::string kTokenDelimiters = " ";
const std::string kQuotes = "\"'";

std::string unwrapped(std::string token) {
    // Removes one matching outer pair, so "a b" in quotes becomes a b. A lone quote character is
    // shorter than two and stays.
    if (token.size() >= 2 && (token.front() == '"' || token.front() == '\'') && token.back() == token.front())
        return token.substr(1, token.size() - 2);
    return token;
}

}  // namespace

RTParser::RTParser(const std::string& message) : m_lines(message, kLineDelimiters) {}

RTParser::~RTParser() = default;

bool RTParser::getNextLine() {
    // The token reader walks the current line in place, so it goes before the line changes.
    m_tokens.reset();
    if (!m_lines.GetNext()) return false;
    m_line = m_lines.token();
    m_tokens = std::make_unique<StringTokenizer>(m_line, kTokenDelimiters);
    m_tokens->set_quote_chars(kQuotes);
    return true;
}

std::vector<std::string> RTParser::getTokens() {
    std::vector<std::string> tokens;
    if (!m_tokens) return tokens;
    while (m_tokens->GetNext()) tokens.push_back(unwrapped(m_tokens->token()));
    return tokens;
}

}  // namespace rz
