#include "CommandLine/CommandLine.h"

#include "cvn_common/Exception.h"
#include "cvn_voip_core/TextUtils.h"

#include <boost/program_options.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

namespace po = boost::program_options;

namespace {

constexpr const char* kProgramName = "Orvanta";
constexpr const char* kLinkScheme = "qa-plenaro://";
constexpr const char* kLinkSchemeName = "qa-plenaro:";

using Texts = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

bool parseUint32(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    if (result > std::numeric_limits<uint32_t>::max()) return false;
    value = static_cast<uint32_t>(result);
    return true;
}

// The option library's own message formatting replaces placeholders until none is left, so an option name or
// value that holds a placeholder ("%canonical_option%") never finishes. The same message is built here in one pass.
class OptionErrorText : public po::error_with_option_name {
public:
    explicit OptionErrorText(const po::error_with_option_name& error) : po::error_with_option_name(error) {}

    std::string text() const {
        std::map<std::string, std::string> values(m_substitutions);
        values["canonical_option"] = get_canonical_option_name();
        values["prefix"] = get_canonical_option_prefix();
        std::string message = m_error_template;
        for (const auto& [key, fromTo] : m_substitution_defaults)
            if (values[key].empty() && !fromTo.first.empty())
                message = replaceAll(message, fromTo.first, fromTo.second);
        std::string result;
        for (size_t i = 0; i < message.size();) {
            const size_t end = message[i] == '%' ? message.find('%', i + 1) : std::string::npos;
            if (end != std::string::npos) {
                const auto value = values.find(message.substr(i + 1, end - i - 1));
                if (value != values.end()) {
                    result += value->second;
                    i = end + 1;
                    continue;
                }
            }
            result += message[i++];
        }
        return result;
    }
};

namespace style = po::command_line_style;
constexpr int kParseStyle = style::allow_long | style::long_allow_adjacent | style::long_allow_next |
                            style::allow_long_disguise | style::allow_short | style::allow_dash_for_short |
                            style::short_allow_adjacent | style::short_allow_next | style::allow_sticky;
constexpr const char* kMask = "***";
const char* const kCallSchemes[] = {"tel:", "callto:"};
// Variable-map keys of the options whose values are passwords, tokens or session keys.
const char* const kSecretKeys[] = {"-s", "s1", "-t", "identity", "pwd", "st", "shared_token", "-r"};

Texts splitWords(const std::string& line) { return po::split_unix(line, " \t", "'\"", "\\"); }

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Where the client's own scheme starts in the text, in any letter case (schemes are case-insensitive); npos when
// the text holds none. Any text that holds it is a link's and never the program's own line.
size_t linkSchemeAt(const std::string& text) { return lowerCase(text).find(kLinkSchemeName); }

// The link in a text, from its scheme on: the whole text as the desktop hands it over, or the one word of a line
// that holds it (another instance's quoted arguments, the program path first).
std::optional<std::string> findLink(const std::string& text) {
    const size_t at = linkSchemeAt(text);
    if (at == std::string::npos) return std::nullopt;
    if (text.find_first_not_of(" \t") == at) return text.substr(at);
    try {
        for (const auto& word : splitWords(text))
            if (const size_t in = linkSchemeAt(word); in != std::string::npos) return word.substr(in);
    } catch (const std::exception&) {
        // Words the shell rules refuse: the link runs from its scheme to the end.
    }
    return text.substr(at);
}

std::optional<std::string> findLink(const Texts& words) {
    for (const auto& word : words)
        if (const size_t at = linkSchemeAt(word); at != std::string::npos) return word.substr(at);
    return std::nullopt;
}

// The option line of a link: the text after the scheme and its "//", up to a second "://".
std::string linkLine(const std::string& link) {
    std::string rest = link.substr(std::strlen(kLinkSchemeName));
    if (startsWith(rest, "//")) rest.erase(0, 2);
    return rest.substr(0, rest.find("://"));
}

// The only options a link may carry: what joins or hosts a meeting, signs in (after the user agrees), fetches a
// shared configuration or calls a number. Everything else (other servers, pages, files, installer and debug
// options) is dropped.
bool linkMayCarry(const std::string& key) {
    static const std::set<std::string> keys = {
        "host", "studio", "-s",     "s1",          "join",  "-n", "-e",           "pwd", "-r",          "-b", "phone",
        "-l",   "-p",     "locale", "user_locale", "media", "st", "shared_token", "tel", "spc_call_to", "-t"};
    return keys.count(key) > 0;
}

// The options as the parser will see them, without storing anything; nothing when the parser refuses the words.
std::optional<po::parsed_options> preParse(const Texts& words, const po::options_description& description) {
    try {
        return po::command_line_parser(words).options(description).style(kParseStyle).allow_unregistered().run();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool startsWithScheme(const std::string& text, const char* scheme) { return startsWith(lowerCase(text), scheme); }

// The length of the UTF-8 sequence at `at` when it is a space or separator of any script (U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000); 0 otherwise.
size_t unicodeSpaceAt(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
    if (byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (byte(0) == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
    if (byte(0) == 0xE2 && byte(1) == 0x80) {
        const unsigned last = byte(2);
        return (last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF ? 3 : 0;
    }
    if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
    if (byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
    return 0;
}

// The number of a call link: the text after the scheme (up to its next occurrence), without the spaces, tabs,
// line breaks, other control characters and separators that a link may put between its words. It is one value,
// never more words.
std::string callNumber(const std::string& text, const std::string& scheme) {
    const std::string lower = lowerCase(text);
    const size_t start = lower.find(scheme);
    if (start == std::string::npos) return {};
    const size_t from = start + scheme.size();
    const size_t end = std::min(lower.find(scheme, from), text.size());
    std::string number;
    for (size_t at = from; at < end;) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c <= 0x20 || c == 0x7F) {
            ++at;
        } else if (const size_t space = unicodeSpaceAt(text, at)) {
            at += space;
        } else {
            number += text[at++];
        }
    }
    return number;
}

// A telephone link counts only in the forms a link handler passes: the whole text ("tel:1 23"), or one whole
// argument that no option takes as its value. A scheme inside another value ("--pwd hotel:5") is just text. The
// scheme in any letter case. The whole text needs no words: whatever its quotes, it is the call.
std::optional<std::string> callLinkOfText(const std::string& source, const std::string& line) {
    for (const char* scheme : kCallSchemes)
        if (startsWithScheme(source, scheme)) return callNumber(line, scheme);
    return std::nullopt;
}

std::optional<std::string> callLinkOfWords(const Texts& words, const po::options_description& description) {
    const auto parsed = preParse(words, description);
    if (!parsed) return std::nullopt;
    for (const auto& option : parsed->options) {
        if (!option.string_key.empty() || option.value.size() != 1) continue;
        for (const char* scheme : kCallSchemes)
            if (startsWithScheme(option.value[0], scheme)) return callNumber(option.value[0], scheme);
    }
    return std::nullopt;
}

// A word of the line with every secret value in it masked: the value itself, or the end of an option word that
// carries it ("--pwd=x", "-lsx").
std::string maskWord(const std::string& word, const std::set<std::string>& secrets) {
    if (secrets.count(word)) return kMask;
    if (!startsWith(word, "-")) return word;
    for (const auto& secret : secrets) {
        if (word.size() > secret.size() && word.compare(word.size() - secret.size(), secret.size(), secret) == 0)
            return word.substr(0, word.size() - secret.size()) + kMask;
    }
    return word;
}

bool isOptionName(const std::string& word, const po::options_description& description) {
    if (!startsWith(word, "-") || word.size() < 2) return false;
    const std::string name = word.substr(startsWith(word, "--") ? 2 : 1);
    if (!startsWith(word, "--") && description.find_nothrow(word, false)) return true;
    return !name.empty() && description.find_nothrow(name, false) != nullptr;
}

bool isRestricted(const std::string& name) {
    const auto& names = CommandLine::restrictedOptions();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

CommandLine::CommandLine() : CommandLine(std::cout, std::cerr) {}

CommandLine::CommandLine(std::ostream& out, std::ostream& err) : CommandLine(out, err, std::cin) {}

CommandLine::CommandLine(std::ostream& out, std::ostream& err, std::istream& secrets)
    : m_out(out), m_err(err), m_secrets(secrets) {
    zeroVariables();
}

const std::vector<std::string>& CommandLine::restrictedOptions() {
    // "secrets-stdin": a link or another instance's line never makes the client wait on its input.
    static const std::vector<std::string> names = {"config",        "gfx_engine",     "sbc",
                                                   "secrets-stdin", "simulate_crash", "ui"};
    return names;
}

void CommandLine::parse_cmdline(const std::string& text) { parse(text, true); }

bool CommandLine::asksForUsage(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return false;
    return std::any_of(arguments.begin() + 1, arguments.end(),
                       [](const std::string& word) { return word == "--help" || word == "-h"; });
}

std::optional<int> CommandLine::answerBeforeStart(const std::vector<std::string>& arguments, const std::string& version,
                                                  std::ostream& out, std::ostream& err) {
    if (arguments.size() < 2) return std::nullopt;
    const Texts words(arguments.begin() + 1, arguments.end());
    // A link goes its own way: to the running instance, or through the link's own rules.
    if (findLink(words)) return std::nullopt;
    std::ostream discard(nullptr);
    CommandLine scratch(discard, discard);
    const auto description = scratch.describe(false, false);
    std::string error;
    std::optional<po::parsed_options> parsed;
    try {
        parsed = po::command_line_parser(words).options(*description).style(kParseStyle).run();
        po::variables_map map;
        // Stored without notifying: nothing is written and no secret is read from the input.
        po::store(*parsed, map);
    } catch (const po::error_with_option_name& e) {
        error = OptionErrorText(e).text();
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) {
        err << "corvana: " << error << "\nTry 'corvana --help' for the options." << std::endl;
        return 2;
    }
    for (const auto& option : parsed->options) {
        if (option.string_key != "version") continue;
        out << "Corvana " << version << std::endl;
        return 0;
    }
    return std::nullopt;
}

bool CommandLine::printUsageIfAsked(const std::vector<std::string>& arguments, std::ostream& out) {
    if (!asksForUsage(arguments)) return false;
    std::ostringstream errors;
    CommandLine usage(out, errors);
    usage.parse_cmdline(std::vector<std::string>{arguments.front(), "--help"});
    return usage.help;
}

void CommandLine::parse_cmdline(const std::vector<std::string>& arguments) {
    std::string text;
    Texts words;
    if (!arguments.empty()) {
        programPath = arguments.front();
        for (size_t i = 1; i < arguments.size(); ++i) text += arguments[i] + " ";
        words.assign(arguments.begin() + 1, arguments.end());
    }
    parse(text, false, &words);
}

void CommandLine::parse(const std::string& text, bool outside, const std::vector<std::string>* ownWords) {
    zeroVariables();
    line = text;
    source = text;

    const std::optional<std::string> link = ownWords ? findLink(*ownWords) : findLink(text);
    bool fromLink = link.has_value();
    if (fromLink) line = linkLine(*link);
    // A link is outside input however it arrives, also as one of the program's own arguments.
    outside = outside || fromLink;
    auto all = describe(fromLink, outside);

    Texts words;
    try {
        std::optional<std::string> number = callLinkOfText(source, line);
        // The program's own arguments are its words as they came: a name with a space stays one name.
        if (!number) words = ownWords && !fromLink ? *ownWords : splitWords(line);
        if (!number) number = callLinkOfWords(words, *all);
        if (number) {
            // A call link is a link too, and it carries the number alone, as one word: whatever separates the
            // rest of its text, none of it is read as an option.
            line = "--tel " + *number;
            words = number->empty() ? Texts{} : Texts{"--tel=" + *number};
            fromLink = true;
            outside = true;
            all = describe(fromLink, outside);
        }
    } catch (const std::exception& e) {
        // A dangling or unknown escape: the line as a whole is refused, like any other option error.
        m_err << e.what() << std::endl;
    }
    this->outside = outside;

    po::variables_map vm;
    bool tokenFromInput = false;
    m_secretsFromInput = false;
    try {
        po::parsed_options parsed = po::command_line_parser(words).options(*all).style(kParseStyle).run();
        if (fromLink) {
            auto& options = parsed.options;
            options.erase(std::remove_if(options.begin(), options.end(),
                                         [this](const po::option& option) {
                                             if (option.string_key.empty() || linkMayCarry(option.string_key))
                                                 return false;
                                             refusedOptions.push_back(option.string_key);
                                             return true;
                                         }),
                          options.end());
        }
        po::store(parsed, vm);
        m_secretsFromInput = vm.count("secrets-stdin") && allowed(outside, "secrets-stdin");
        po::notify(vm);
        if (m_secretsFromInput) tokenFromInput = readSecretLines();
        if (vm.count("-b")) broadcast = true;
        if (vm.count("-l")) leave = true;
        if (vm.count("-p")) persist = true;
        if (vm.count("restart")) restart = true;
        if (vm.count("simulate_crash") && allowed(outside, "simulate_crash")) simulateCrash = true;
        if (vm.count("help")) {
            help = true;
            m_out << std::endl << "USAGE: " << kProgramName << " [option]" << std::endl;
            m_out << *all << std::endl;
            m_out << "\n\nEXAMPLE:\n\t" << kProgramName << " --join 2-811-111 -n "
                  << "\"myName myLastName\"" << std::endl;
            return;
        }
    } catch (const po::error_with_option_name& e) {
        m_err << OptionErrorText(e).text() << std::endl;
    } catch (const std::exception& e) {
        m_err << e.what() << std::endl;
    }

    if (!validate_options(vm)) {
        status = kStatusRejected;
        loginAction = eNone;
        return;
    }

    auto applyLoginAction = [this, &vm, tokenFromInput](ELoginAction action) {
        if ((vm.count("-s") || vm.count("s1") || tokenFromInput) && !login.empty() && !password.empty()) {
            command = kCommandHost;
            loginAction = action;
        } else if (vm.count("-t") || vm.count("identity")) {
            command = kCommandHostTokens;
            loginAction = action;
        } else if (loginAction == eNone) {
            command = kCommandNone;
        }
    };
    if (vm.count("host")) applyLoginAction(eHost);
    if (vm.count("studio")) applyLoginAction(eStudio);
    if (vm.count("join")) {
        loginAction = eJoin;
        command = kCommandJoin;
        if (vm.count("s1") || vm.count("-s") || tokenFromInput || meetingId.empty()) status = kStatusRejected;
    }
}

void CommandLine::applySecurityToken(const std::string& value) {
    securityToken = value;
    std::string decoded;
    try {
        decoded = vz::base64_2str(value);
    } catch (const std::exception& e) {
        m_out << e.what() << std::endl;
        return;
    }
    const size_t space = decoded.find(' ');
    if (space == std::string::npos) return;
    const std::string first = decoded.substr(0, space);
    const std::string second = decoded.substr(space + 1);
    if (first.empty() && second.empty()) return;
    login = is_login(first) ? first : std::string();
    password = second;
}

bool CommandLine::readSecretLines() {
    // The writer closes its end once the lines are written; the bounds keep a stream that never ends from
    // growing the record without limit.
    constexpr size_t kMaxLines = 16;
    constexpr size_t kMaxLine = 8192;
    constexpr std::string_view kPassword = "password=";
    constexpr std::string_view kToken = "securityToken=";
    bool token = false;
    std::string text;
    for (size_t i = 0; i < kMaxLines && m_secrets.good(); ++i) {
        text.clear();
        for (int c = m_secrets.get(); c != std::char_traits<char>::eof() && c != '\n'; c = m_secrets.get())
            if (text.size() < kMaxLine) text.push_back(static_cast<char>(c));
        if (text.starts_with(kPassword)) {
            password = text.substr(kPassword.size());
        } else if (text.starts_with(kToken)) {
            applySecurityToken(text.substr(kToken.size()));
            token = true;
        }
    }
    return token;
}

bool CommandLine::allowed(bool outside, const char* option) {
    if (!outside || !isRestricted(option)) return true;
    refusedOptions.push_back(option);
    return false;
}

std::unique_ptr<po::options_description> CommandLine::describe(bool fromLink, bool outside) {
    // Writes a field unless outside input asked for a restricted option.
    auto allowed = [this, outside](const char* option) { return this->allowed(outside, option); };
    auto text_to = [allowed](std::string& field, const char* option) {
        return po::value<std::string>()->notifier([&field, allowed, option](const std::string& value) {
            if (allowed(option)) field = value;
        });
    };

    po::options_description host("Host options");
    host.add_options()("host", "Host meeting")("studio", "start a studio recording")(
        ",s", po::value<Texts>()->multitoken()->value_name("login password")->notifier([this](const Texts& values) {
            // The password may follow on the secrets stream instead.
            if (values.size() == 1 && m_secretsFromInput) {
                login = is_login(values[0]) ? values[0] : std::string();
                return;
            }
            if (values.size() != 2) return;
            login = is_login(values[0]) ? values[0] : std::string();
            password = values[1];
        }),
        "provide credentials to host meeting");

    po::options_description hostAdvanced("Host advanced options");
    hostAdvanced.add_options()(
        "s1", po::value<std::string>()->notifier([this](const std::string& value) { applySecurityToken(value); }),
        "provide security token to host meeting");
    hostAdvanced.add_options()("secrets-stdin", "read password= and securityToken= lines from standard input");
    if (!fromLink) {
        hostAdvanced.add_options()(",t",
                                   po::value<Texts>()
                                       ->multitoken()
                                       ->value_name("subscriptionId accessToken")
                                       ->notifier([this](const Texts& v) {
                                           if (v.size() != 2) return;
                                           tokens.clear();
                                           tokens["version"] = "3";
                                           tokens["subscription_id"] = v[0];
                                           tokens["access_token"] = v[1];
                                       }),
                                   "provide account access token to host meeting")(
            "identity,i",
            po::value<Texts>()->multitoken()->value_name("refreshToken accessToken")->notifier([this](const Texts& v) {
                if (v.size() != 2) return;
                tokens.clear();
                tokens["version"] = "4";
                tokens["refresh_token"] = v[0];
                tokens["access_token"] = v[1];
            }),
            "provide account access token (v4) to host meeting");
    }

    po::options_description join("Join options");
    join.add_options()("join,j", po::value<std::string>(&meetingId)->value_name("meetingId"), "join a meeting")(
        ",n", po::value<std::string>()->value_name("\"firstName lastName\"")->notifier([this](const std::string& v) {
            const std::string decoded = replaceAll(v, "%20", " ");
            name = is_name(decoded) ? decoded : std::string();
        }),
        "sets special name\nshould be used with -s and --join commands")(
        ",e", po::value<std::string>()->notifier([this](const std::string& v) { email = is_email(v) ? v : ""; }),
        "sets email address\nshould be used with --join")("pwd", po::value<std::string>(&pwd),
                                                          "sets password\nshould be used with --join");

    po::options_description joinAdvanced("Join advanced options");
    joinAdvanced.add_options()(
        ",r", po::value<Texts>()->multitoken()->value_name("sessionId sessionKey")->notifier([this](const Texts& v) {
            if (v.size() != 2) return;
            if (!parseUint32(v[0], sessionId) || !parseUint32(v[1], sessionKey)) sessionId = sessionKey = 0;
        }),
        "provide call replacement details")(",b", "start broadcast automatically")(
        "phone", po::value<std::string>(&phone), "provide phone number to join the meeting");

    po::options_description generic("Generic options");
    generic.add_options()("help,h", "Help screen")("version,V", "print the version")(",l", "leave meeting")(
        ",p", "persist user related input")("locale", po::value<std::string>(&locale),
                                            "use specific UI locale: system de en es fr ru uk")(
        "user_locale", po::value<std::string>(&userLocale), "use specific user locale: en, en_US, en_GB")(
        "media,m", po::value<Texts>()->multitoken()->notifier([this](const Texts& values) {
            for (const auto& v : values)
                if (v == "audio" || v == "video" || v == "screen_sharing") media.insert(v);
        }),
        "start media on joining a meeting: audio video screen_sharing");

    auto sharedTokenValue = [this] {
        return po::value<std::string>()->notifier([this](const std::string& v) {
            sharedToken = v;
            command = kCommandSharedConfig;
        });
    };
    po::options_description genericAdvanced("Generic advanced options");
    genericAdvanced.add_options()(",u", po::value<int32_t>()->notifier([this](int32_t v) {
        updateCode = v;
        updateCodeGiven = true;
        updateCodeIs10 = v == 10;
    }),
                                  "self-update result code (provided by installer)")(
        "st", sharedTokenValue(), "provide shared token")("shared_token", sharedTokenValue(), "provide shared token")(
        "sbc", text_to(sbc, "sbc"), "provide sbc")(
        "config", text_to(config, "config"), "provide custom config.xml file")("restart", "app is being restarted")(
        "spc_call_to", po::value<std::string>(&spcCallTo), "soft phone call to number")(
        "tel", po::value<std::string>(&tel), "soft phone call to number");
    if (fromLink) genericAdvanced.add_options()(",t", sharedTokenValue(), "provide sharedConfig token for meeting");

    po::options_description debug("Debug options");
    debug.add_options()("simulate_crash", "simulate crash for test reasons")("ui", text_to(ui, "ui"),
                                                                             "Load UI from the provided URL")(
        "gfx_engine", text_to(gfxEngine, "gfx_engine"),
        "use specified graphics engine (CoreGraphics, Skia, SkiaOpenGL)");

    auto all = std::make_unique<po::options_description>("Allowed Options");
    all->add(host).add(hostAdvanced).add(join).add(joinAdvanced).add(generic).add(genericAdvanced).add(debug);
    return all;
}

// The words of a line as maskSecrets sees them, the values of its secret options, and whether the parser took it.
struct CommandLine::SecretWords {
    Texts words;
    std::set<std::string> secrets;
    bool parsed = false;
    bool fromLink = false;
};

CommandLine::SecretWords CommandLine::secretWords(const std::string& text) {
    SecretWords out;
    std::string line = text;
    if (const auto link = findLink(text)) {
        out.fromLink = true;
        line = linkLine(*link);
    }
    // Every option a line may hold, the account tokens included, so that a refused option's value is masked too.
    std::ostream discard(nullptr);
    CommandLine scratch(discard, discard);
    const auto description = scratch.describe(false, false);

    std::optional<po::parsed_options> parsed;
    try {
        out.words = splitWords(line);
        parsed = preParse(out.words, *description);
    } catch (const std::exception&) {
        std::istringstream plain(line);
        for (std::string word; plain >> word;) out.words.push_back(word);
    }
    out.parsed = parsed.has_value();
    if (parsed) {
        for (const auto& option : parsed->options) {
            const auto& key = option.string_key;
            if (std::find(std::begin(kSecretKeys), std::end(kSecretKeys), key) == std::end(kSecretKeys)) continue;
            for (const auto& value : option.value)
                if (!value.empty()) out.secrets.insert(value);
        }
    }
    return out;
}

std::string CommandLine::maskSecrets(const std::string& text) {
    const SecretWords found = secretWords(text);
    const Texts& words = found.words;
    const std::set<std::string>& secrets = found.secrets;
    const bool fromLink = found.fromLink;
    std::ostream discard(nullptr);
    CommandLine scratch(discard, discard);
    const auto description = scratch.describe(false, false);
    const bool parsed = found.parsed;
    std::string masked = fromLink ? kLinkScheme : "";
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) masked += ' ';
        // A line the parser refuses shows only its option names.
        if (parsed)
            masked += maskWord(words[i], secrets);
        else
            masked += isOptionName(words[i], *description) ? words[i] : kMask;
    }
    return masked;
}

int CommandLine::scrubSecretArguments(int argc, char** argv) {
    if (argc < 2 || !argv) return 0;
    std::vector<std::string> arguments(argv, argv + argc);
    std::string text;
    for (size_t i = 1; i < arguments.size(); ++i) text += arguments[i] + " ";
    std::set<std::string> secrets = secretWords(text).secrets;
    // A link in one argument is also read as a line of its own, as the system hands it over.
    for (size_t i = 1; i < arguments.size(); ++i)
        if (linkSchemeAt(arguments[i]) != std::string::npos)
            for (const auto& secret : secretWords(arguments[i]).secrets) secrets.insert(secret);
    if (secrets.empty()) return 0;
    bool allFound = true;
    std::vector<std::string> scrubbed(arguments.begin(), arguments.end());
    for (const auto& secret : secrets) {
        bool found = false;
        const std::string mask(std::min<size_t>(secret.size(), 3), '*');
        for (size_t i = 1; i < scrubbed.size(); ++i) {
            for (size_t at = scrubbed[i].find(secret); at != std::string::npos;
                 at = scrubbed[i].find(secret, at + mask.size())) {
                scrubbed[i].replace(at, secret.size(), mask);
                found = true;
            }
        }
        allFound = allFound && found;
    }
    // A secret that the parser unquoted or unescaped has no verbatim copy: a link then loses all it carries.
    if (!allFound)
        for (size_t i = 1; i < scrubbed.size(); ++i)
            if (const size_t at = linkSchemeAt(scrubbed[i]); at != std::string::npos) {
                const size_t end = at + std::strlen(kLinkSchemeName);
                scrubbed[i].resize(scrubbed[i].compare(end, 2, "//") == 0 ? end + 2 : end);
            }
    int changed = 0;
    for (size_t i = 1; i < scrubbed.size(); ++i) {
        if (scrubbed[i] == arguments[i]) continue;
        // The argument keeps its place and length: the masked text, then zero bytes.
        const size_t length = arguments[i].size();
        std::memcpy(argv[i], scrubbed[i].data(), scrubbed[i].size());
        std::memset(argv[i] + scrubbed[i].size(), 0, length - scrubbed[i].size());
        ++changed;
    }
    return changed;
}

bool validate_options(po::variables_map& map) {
    int commands = 0;
    for (const char* key : {"help", "host", "join", "studio"}) commands += map.count(key) ? 1 : 0;
    if (commands > 1) return false;
    if (map.count("host") && map.count("pwd")) return false;
    if (commands > 0) return true;
    return map.count("media") == 0;
}

bool is_login(const std::string& text) {
    const boost::regex pattern("[a-zA-Z0-9_\\-\\.@]{1,}");
    return boost::regex_match(text, pattern);
}

bool is_email(const std::string& text) {
    // The length is tested first so that an overlong text never reaches the expression.
    if (text.size() >= 254) return false;
    // A top-level name is a DNS label: up to 63 letters (".local", ".online"), not just 2 to 4.
    const boost::regex pattern("[a-zA-Z0-9_\\-\\.]+@([a-zA-Z0-9_\\-]+\\.)+[a-zA-Z]{2,63}");
    return boost::regex_match(text, pattern);
}

bool is_name(const std::string& text) {
    static constexpr const char INVALID_NAME_SYMBOLS[] = "%\"&*";
    return text.find_first_of(INVALID_NAME_SYMBOLS) == std::string::npos && text.size() < 41;
}

std::string get_callscheme(const std::string& text) {
    if (contains(text, "tel:")) return "tel:";
    if (contains(text, "callto:")) return "callto:";
    return {};
}
