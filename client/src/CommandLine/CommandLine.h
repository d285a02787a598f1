#pragma once

#include "CommandLine/AbstractParser.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace boost::program_options {
class options_description;
class variables_map;
}  // namespace boost::program_options

// Parses option lines, links and the program's arguments into the record. Main thread only. Nothing is logged: the
// usage text goes to the output stream, the option library's errors to the error stream; bad input never escapes
// as an exception.
class CommandLine : public AbstractParser<char> {
public:
    // The streams must outlive the object. `secrets` is read only for "--secrets-stdin" (standard input unless
    // given).
    CommandLine();
    CommandLine(std::ostream& out, std::ostream& err);
    CommandLine(std::ostream& out, std::ostream& err, std::istream& secrets);

    // A line or a link from outside the process (a link the system opens, another instance's line). The options
    // that point the client at other servers or pages, and the debug options, are refused here.
    void parse_cmdline(const std::string& text);
    // The program's own arguments, the program path first; every option is allowed, except when they carry a link.
    // With "--secrets-stdin" the password ("password=" line, for "-s <login>") and the security token
    // ("securityToken=" line, as "--s1" takes it) are read as lines from the secrets stream up to its end, so that
    // they never show in the process's command line.
    void parse_cmdline(const std::vector<std::string>& arguments);

    // The program's own arguments (the program path first) when they ask for the usage ("--help" or "-h"): the
    // usage goes to `out` and the answer is true. Reads nothing else, so no secret is taken from standard input.
    static bool printUsageIfAsked(const std::vector<std::string>& arguments, std::ostream& out);
    // The program's own arguments (the program path first), before anything starts: "--version" or "-V" prints
    // the version to `out` (answer 0); an option the parser refuses prints its error to `err` (answer 2). No answer
    // when the program should start, also when the arguments hold a link. Reads no secret from standard input.
    static std::optional<int> answerBeforeStart(const std::vector<std::string>& arguments, const std::string& version,
                                                std::ostream& out, std::ostream& err);
    // True when the program's own arguments (the program path first) hold "--help" or "-h".
    static bool asksForUsage(const std::vector<std::string>& arguments);

    // The names of the options that outside input may not set.
    static const std::vector<std::string>& restrictedOptions();

    // The line as it will be parsed, each value of an option that carries a password, token or session key
    // replaced by "***", whatever quoting or option form hides it. A line the parser would refuse shows only its
    // option names. For log lines.
    static std::string maskSecrets(const std::string& text);

    // Overwrites, in the process's own argument strings, every value that maskSecrets would mask (passwords,
    // tokens, session keys, also inside a link), so that other local users cannot read them in
    // /proc/<pid>/cmdline. Each argument keeps its length: masked text, then zero bytes. Call once the arguments
    // are parsed and copied. The number of arguments changed.
    static int scrubSecretArguments(int argc, char** argv);

private:
    struct SecretWords;
    static SecretWords secretWords(const std::string& text);
    // `ownWords`: the program's own arguments after its path, taken as words without splitting them again.
    void parse(const std::string& text, bool outside, const std::vector<std::string>* ownWords = nullptr);
    // The option descriptions; their notifiers write this record.
    std::unique_ptr<boost::program_options::options_description> describe(bool fromLink, bool outside);
    // False, and the option noted as refused, when outside input asks for a restricted option.
    bool allowed(bool outside, const char* option);
    // The value of "--s1": the token, and the login and password it may carry.
    void applySecurityToken(const std::string& value);
    // The "password=" and "securityToken=" lines of the secrets stream; true when a token was among them.
    bool readSecretLines();

    std::ostream& m_out;
    std::ostream& m_err;
    std::istream& m_secrets;
    // Set while one parse reads its secrets from the stream: "-s" then takes the login alone.
    bool m_secretsFromInput = false;
};

bool validate_options(boost::program_options::variables_map& map);
bool is_login(const std::string& text);
bool is_email(const std::string& text);
bool is_name(const std::string& text);
std::string get_callscheme(const std::string& text);
