#pragma once

#include <string>

namespace rz {

// Cuts a text into tokens at delimiter characters; quoted stretches (when quote characters are set) keep their
// delimiters. Reads the text in place: the text must outlive the tokenizer.
template <class Str, class ConstIter = typename Str::const_iterator>
class StringTokenizerT {
public:
    StringTokenizerT(const Str& text, const Str& delimiters)
        : m_begin(text.begin()), m_end(text.end()), m_pos(m_begin), m_delimiters(delimiters) {}

    void set_quote_chars(const Str& quotes) { m_quotes = quotes; }

    bool GetNext() { return m_quotes.empty() ? QuickGetNext() : FullGetNext(); }
    Str token() const { return Str(m_tokenBegin, m_tokenEnd); }

private:
    using Char = typename Str::value_type;

    struct AdvanceState {
        bool in_quote = false;
        bool in_escape = false;
        Char quote_char = Char();
    };

    bool isDelimiter(Char c) const { return m_delimiters.find(c) != Str::npos; }
    bool isQuote(Char c) const { return m_quotes.find(c) != Str::npos; }

    // Skips the delimiter that ended the last token and any after it; false at the end of the text.
    bool skipToTokenStart() {
        if (m_onDelimiter) {
            ++m_pos;
            m_onDelimiter = false;
        }
        while (m_pos != m_end && isDelimiter(*m_pos)) ++m_pos;
        return m_pos != m_end;
    }

    bool QuickGetNext() {
        if (!skipToTokenStart()) return false;
        m_tokenBegin = m_pos;
        while (m_pos != m_end && !isDelimiter(*m_pos)) ++m_pos;
        m_tokenEnd = m_pos;
        m_onDelimiter = m_pos != m_end;
        return true;
    }

    bool FullGetNext() {
        if (!skipToTokenStart()) return false;
        m_tokenBegin = m_pos;
        AdvanceState state;
        while (m_pos != m_end && AdvanceOne(&state, *m_pos)) ++m_pos;
        m_tokenEnd = m_pos;
        m_onDelimiter = m_pos != m_end;
        return true;
    }

    // Takes one character into the token; false when it is a delimiter outside quotes, which ends the token.
    bool AdvanceOne(AdvanceState* state, Char c) {
        if (state->in_quote) {
            if (state->in_escape)
                state->in_escape = false;
            else if (c == Char('\\'))
                state->in_escape = true;
            else if (c == state->quote_char)
                state->in_quote = false;
            return true;
        }
        if (isDelimiter(c)) return false;
        if (isQuote(c)) {
            state->in_quote = true;
            state->quote_char = c;
        }
        return true;
    }

    ConstIter m_begin;
    ConstIter m_end;
    ConstIter m_pos;
    ConstIter m_tokenBegin;
    ConstIter m_tokenEnd;
    Str m_delimiters;
    Str m_quotes;
    bool m_onDelimiter = false;
};

using StringTokenizer = StringTokenizerT<std::string>;

}  // namespace rz
