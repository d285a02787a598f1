#pragma once

#include "CommandLine/AbstractParser.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace boost::program_options {
class variables_map;
}

// Parses option lines, links and the program's arguments into the record. Main thread only. Nothing is logged: the
// usage text goes to the output stream, the option library's errors to the error stream; bad input never escapes
// as an exception.
class CommandLine : public AbstractParser<char> {
public:
    // The streams must outlive the object.
    CommandLine();
    CommandLine(std::ostream& out, std::ostream& err);

    // A line or a link from outside the process (a link the system opens, another instance's line). The options
    // that point the client at other servers or pages, and the debug options, are refused here.
    void parse_cmdline(const std::string& text);
    // The program's own arguments, the program path first; every option is allowed.
    void parse_cmdline(const std::vector<std::string>& arguments);

    // The names of the options that outside input may not set.
    static const std::vector<std::string>& restrictedOptions();

private:
    void parse(const std::string& text, bool outside);

    std::ostream& m_out;
    std::ostream& m_err;
};

bool validate_options(boost::program_options::variables_map& map);
bool is_login(const std::string& text);
bool is_email(const std::string& text);
bool is_name(const std::string& text);
std::string get_callscheme(const std::string& text);
