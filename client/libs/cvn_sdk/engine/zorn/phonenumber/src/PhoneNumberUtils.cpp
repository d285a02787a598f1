/*
 * Reduces a typed telephone number to bare digits, finds the calling code at its head and lays the
 * number out for display. formatPhoneNumber runs the whole path: validation decides whether the
 * text is worth touching, parsing strips it, the calling code splits a "+" number into country and
 * national part, and a pattern puts the punctuation back. A number that fails a step comes back
 * exactly as it was given. The steps share only the constant table, so they may be called in any
 * order.
 */
#include "cvn_phonenumber/PhoneNumberLib/PhoneNumberUtils.h"

#include <cstring>
#include <iterator>

namespace PhoneNumberLib {

// Rows must stay in ascending order, because findCountryCallingCode searches by halving, and US
// must stay first, because code 1 is answered with row 0. The struct has no default constructor,
// so a row count other than 233 does not compile; change the header's number along with this one.
// Lookups return pointers into this array, which stay valid while the program runs.
const CountryCallingCode COUNTRY_CALLING_CODES[233] = {
    {"US", "USA", 1},      {"CA", "CAN", 1},       {"RU", "RUS", 7},       {"EG", "EGY", 20},   {"ZA", "ZAF", 27},
    {"GR", "GRC", 30},     {"NL", "NLD", 31},      {"BE", "BEL", 32},      {"FR", "FRA", 33},   {"ES", "ESP", 34},
    {"HU", "HUN", 36},     {"IT", "ITA", 39},      {"RO", "ROU", 40},      {"CH", "CHE", 41},   {"AT", "AUT", 43},
    {"GB", "GBR", 44},     {"DK", "DNK", 45},      {"SE", "SWE", 46},      {"NO", "NOR", 47},   {"PL", "POL", 48},
    {"DE", "DEU", 49},     {"PE", "PER", 51},      {"MX", "MEX", 52},      {"CU", "CUB", 53},   {"AR", "ARG", 54},
    {"BR", "BRA", 55},     {"CL", "CHL", 56},      {"CO", "COL", 57},      {"VE", "VEN", 58},   {"MY", "MYS", 60},
    {"AU", "AUS", 61},     {"ID", "IDN", 62},      {"PH", "PHL", 63},      {"NZ", "NZL", 64},   {"SG", "SGP", 65},
    {"TH", "THA", 66},     {"KZ", "KAZ", 76},      {"KZ", "KAZ", 77},      {"JP", "JPN", 81},   {"KR", "KOR", 82},
    {"VN", "VNM", 84},     {"CN", "CHN", 86},      {"TR", "TUR", 90},      {"IN", "IND", 91},   {"PK", "PAK", 92},
    {"AF", "AFG", 93},     {"LK", "LKA", 94},      {"MM", "MMR", 95},      {"IR", "IRN", 98},   {"SS", "SSD", 211},
    {"MA", "MAR", 212},    {"DZ", "DZA", 213},     {"TN", "TUN", 216},     {"LY", "LBY", 218},  {"GM", "GMB", 220},
    {"SN", "SEN", 221},    {"MR", "MRT", 222},     {"ML", "MLI", 223},     {"GN", "GIN", 224},  {"CI", "CIV", 225},
    {"BF", "BFA", 226},    {"NE", "NER", 227},     {"TG", "TGO", 228},     {"BJ", "BEN", 229},  {"MU", "MUS", 230},
    {"LR", "LBR", 231},    {"SL", "SLE", 232},     {"GH", "GHA", 233},     {"NG", "NGA", 234},  {"TD", "TCD", 235},
    {"CF", "CAF", 236},    {"CM", "CMR", 237},     {"CV", "CPV", 238},     {"ST", "STP", 239},  {"GQ", "GNQ", 240},
    {"GA", "GAB", 241},    {"CG", "COG", 242},     {"CD", "COD", 243},     {"AO", "AGO", 244},  {"GW", "GNB", 245},
    {"SC", "SYC", 248},    {"SD", "SDN", 249},     {"RW", "RWA", 250},     {"ET", "ETH", 251},  {"SO", "SOM", 252},
    {"DJ", "DJI", 253},    {"KE", "KEN", 254},     {"TZ", "TZA", 255},     {"UG", "UGA", 256},  {"BI", "BDI", 257},
    {"MZ", "MOZ", 258},    {"ZM", "ZMB", 260},     {"MG", "MDG", 261},     {"YT", "MYT", 262},  {"ZW", "ZWE", 263},
    {"NA", "NAM", 264},    {"MW", "MWI", 265},     {"LS", "LSO", 266},     {"BW", "BWA", 267},  {"SZ", "SWZ", 268},
    {"KM", "COM", 269},    {"SH", "SHN", 290},     {"ER", "ERI", 291},     {"AW", "ABW", 297},  {"FO", "FRO", 298},
    {"GL", "GRL", 299},    {"GI", "GIB", 350},     {"PT", "PRT", 351},     {"LU", "LUX", 352},  {"IE", "IRL", 353},
    {"IS", "ISL", 354},    {"AL", "ALB", 355},     {"MT", "MLT", 356},     {"CY", "CYP", 357},  {"FI", "FIN", 358},
    {"BG", "BGR", 359},    {"LT", "LTU", 370},     {"LV", "LVA", 371},     {"EE", "EST", 372},  {"MD", "MDA", 373},
    {"AM", "ARM", 374},    {"BY", "BLR", 375},     {"AD", "AND", 376},     {"MC", "MCO", 377},  {"SM", "SMR", 378},
    {"VA", "VAT", 379},    {"UA", "UKR", 380},     {"RS", "SRB", 381},     {"ME", "MNE", 382},  {"HR", "HRV", 385},
    {"SI", "SVN", 386},    {"BA", "BIH", 387},     {"MK", "MKD", 389},     {"CZ", "CZE", 420},  {"SK", "SVK", 421},
    {"LI", "LIE", 423},    {"FK", "FLK", 500},     {"BZ", "BLZ", 501},     {"GT", "GTM", 502},  {"SV", "SLV", 503},
    {"HN", "HND", 504},    {"NI", "NIC", 505},     {"CR", "CRC", 506},     {"PA", "PAN", 507},  {"PM", "SPM", 508},
    {"HT", "HTI", 509},    {"BL", "BLM", 590},     {"BO", "BOL", 591},     {"GY", "GUY", 592},  {"EC", "ECU", 593},
    {"PY", "PRY", 595},    {"SR", "SUR", 597},     {"UY", "URY", 598},     {"AN", "ANT", 599},  {"TL", "TLS", 670},
    {"AQ", "ATA", 672},    {"BN", "BRN", 673},     {"NR", "NRU", 674},     {"PG", "PNG", 675},  {"TO", "TON", 676},
    {"SB", "SLB", 677},    {"VU", "VUT", 678},     {"FJ", "FJI", 679},     {"PW", "PLW", 680},  {"WF", "WLF", 681},
    {"CK", "COK", 682},    {"NU", "NIU", 683},     {"WS", "WSM", 685},     {"KI", "KIR", 686},  {"NC", "NCL", 687},
    {"TV", "TUV", 688},    {"PF", "PYF", 689},     {"TK", "TKL", 690},     {"FM", "FSM", 691},  {"MH", "MHL", 692},
    {"KP", "PRK", 850},    {"HK", "HKG", 852},     {"MO", "MAC", 853},     {"KH", "KHM", 855},  {"LA", "LAO", 856},
    {"PN", "PCN", 870},    {"BD", "BGD", 880},     {"TW", "TWN", 886},     {"MV", "MDV", 960},  {"LB", "LBN", 961},
    {"JO", "JOR", 962},    {"SY", "SYR", 963},     {"IQ", "IRQ", 964},     {"KW", "KWT", 965},  {"SA", "SAU", 966},
    {"YE", "YEM", 967},    {"OM", "OMN", 968},     {"AE", "ARE", 971},     {"IL", "ISR", 972},  {"BH", "BHR", 973},
    {"QA", "QAT", 974},    {"BT", "BTN", 975},     {"MN", "MNG", 976},     {"NP", "NPL", 977},  {"TJ", "TJK", 992},
    {"TM", "TKM", 993},    {"AZ", "AZE", 994},     {"GE", "GEO", 995},     {"KG", "KGZ", 996},  {"UZ", "UZB", 998},
    {"BS", "BHS", 1242},   {"BB", "BRB", 1246},    {"AI", "AIA", 1264},    {"AG", "ATG", 1268}, {"VG", "VGB", 1284},
    {"VI", "VIR", 1340},   {"KY", "CYM", 1345},    {"BM", "BMU", 1441},    {"GD", "GRD", 1473}, {"MF", "MAF", 1599},
    {"TC", "TCA", 1649},   {"MS", "MSR", 1664},    {"MP", "MNP", 1670},    {"GU", "GUM", 1671}, {"AS", "ASM", 1684},
    {"LC", "LCA", 1758},   {"DM", "DMA", 1767},    {"VC", "VCT", 1784},    {"PR", "PRI", 1787}, {"DO", "DOM", 1809},
    {"TT", "TTO", 1868},   {"KN", "KNA", 1869},    {"JM", "JAM", 1876},    {"PR", "PRI", 1939}, {"VA", "VAT", 39066},
    {"IM", "IMN", 441624}, {"CC", "CCK", 6189162}, {"CX", "CXR", 6189164},
};

namespace {

// The loops test this cap before appending a single character, so output cannot pass it and longer
// input is cut without notice. Punctuation from a pattern counts too.
constexpr size_t kMaxOutput = 250;

// A range test accepts ASCII digits alone and works for negative char values, which std::isdigit
// must not be given.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Consulted by validation only; parsing skips every character it has no use for, listed here or
// not.
bool isSeparator(char c) { return c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' || c == '/'; }
// Only the capital N counts; a small one makes validation reject the text.
bool isSuffix(char c) { return c == '*' || c == '#' || c == 'N' || c == ',' || c == ';'; }

// Tells how many characters of a parsed number belong to its calling code: 1242 is divided three
// times and gives 4.
unsigned decimalDigits(uint32_t value) {
    unsigned digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

size_t effectiveLength(const std::string& parsed, int length) {
    if (length < 0 || static_cast<size_t>(length) > parsed.size()) return parsed.size();
    return static_cast<size_t>(length);
}

}  // namespace

// Binary search over the sorted table, with both bounds inclusive. Code 1 is settled beforehand
// because two rows carry it and the search could land on CA.
const CountryCallingCode* PhoneNumberUtils::findCountryCallingCode(uint32_t callingCode) {
    if (callingCode == 0) return nullptr;
    if (callingCode == 1) return &COUNTRY_CALLING_CODES[0];
    unsigned low = 0;
    unsigned high = std::size(COUNTRY_CALLING_CODES) - 1;
    while (low <= high) {
        const unsigned mid = low + (high - low) / 2;
        const uint32_t code = COUNTRY_CALLING_CODES[mid].callingCode;
        if (code == callingCode) return &COUNTRY_CALLING_CODES[mid];
        if (code < callingCode) {
            low = mid + 1;
        } else {
            // The indices are unsigned, so mid - 1 at row 0 would wrap to a huge bound and the
            // next read would leave the table.
            if (mid == 0) break;
            high = mid - 1;
        }
    }
    return nullptr;
}

bool PhoneNumberUtils::isParsedPhoneNumberContainsCallingCode(const std::string& parsed, int length) {
    const size_t n = effectiveLength(parsed, length);
    return n != 0 && parsed[0] == '+';
}

// Reads the leading digits as one number and drops the last digit until a row matches, so a longer
// code wins over a shorter one. For "+12423231234" it tries 124232, then 12423, then finds 1242
// and never gets to 1.
const CountryCallingCode* PhoneNumberUtils::extractCountryCallingCodeFromParsedPhoneNumber(const std::string& parsed,
                                                                                           int length) {
    if (!isParsedPhoneNumberContainsCallingCode(parsed, length)) return nullptr;
    const size_t n = effectiveLength(parsed, length);
    uint32_t number = 0;
    // Index 0 is the "+", so this takes at most six digits, which fit easily in 32 bits. A suffix
    // character ends the run.
    for (size_t i = 1; i < n && i <= 6; ++i) {
        if (!isDigit(parsed[i])) break;
        number = number * 10 + static_cast<uint32_t>(parsed[i] - '0');
    }
    while (number != 0) {
        if (const CountryCallingCode* row = findCountryCallingCode(number)) return row;
        number /= 10;
    }
    return nullptr;
}

// The plus is kept because the lookup refuses a number without one; the suffix is left out so that
// its digits cannot join the code.
const CountryCallingCode* PhoneNumberUtils::extractCountryCallingCode(const std::string& text) {
    return extractCountryCallingCodeFromParsedPhoneNumber(parsePhoneNumber(text, true, false));
}

// Makes one pass and appends at most one character per step. It does not judge the text: letters
// and other unknown characters are skipped, so callers that care validate first.
std::string PhoneNumberUtils::parsePhoneNumber(const std::string& text, bool keepPlus, bool keepSuffix,
                                               int* suffixPosition) {
    if (suffixPosition) *suffixPosition = -1;
    std::string out;
    out.reserve(kMaxOutput);
    unsigned pos = 0;
    bool inSuffix = false;
    while (pos < text.size() && out.size() < kMaxOutput) {
        const char c = text[pos];
        if (isDigit(c)) {
            out.push_back(c);
            ++pos;
            continue;
        }
        // Only a plus ahead of all output is kept; later ones fall through and are skipped, so
        // "+1+2" becomes "+12".
        if (c == '+' && keepPlus && out.empty()) {
            out.push_back(c);
            ++pos;
            continue;
        }
        // The probe is a copy, so a failed match leaves pos alone and only the bracket is skipped:
        // "(0) 20" loses its zero, while "(01) 234" keeps every digit. Inside a suffix the group
        // is not looked for, and its zero stays.
        if (c == '(' && !inSuffix) {
            unsigned probe = pos + 1;
            if (searchCharInPhoneNumber('0', text, &probe) && searchCharInPhoneNumber(')', text, &probe)) {
                pos = probe;
            } else {
                ++pos;
            }
            continue;
        }
        if (isSuffix(c)) {
            if (!keepSuffix) break;
            // Recorded before the append and only once, so it equals the number of characters in
            // front of the suffix: 7 for "555-1234,,123#".
            if (suffixPosition && *suffixPosition == -1) *suffixPosition = static_cast<int>(out.size());
            out.push_back(c);
            inSuffix = true;
            ++pos;
            continue;
        }
        ++pos;
    }
    return out;
}

// The text is cut at the NUL first, since parsing would skip it and join the digits on both sides.
// Without a NUL, find gives npos and substr takes everything.
std::string PhoneNumberUtils::extractPhoneNumberDigits(const std::string& text, bool keepPlus) {
    return parsePhoneNumber(text.substr(0, text.find('\0')), keepPlus, false);
}

// The position moves only on success, which lets calls be chained: after '0' is found, the search
// for ')' starts right behind it.
bool PhoneNumberUtils::searchCharInPhoneNumber(char c, const std::string& text, unsigned* position) {
    if (!position) return false;
    for (size_t i = *position; i < text.size(); ++i) {
        if (text[i] == c) {
            *position = static_cast<unsigned>(i + 1);
            return true;
        }
        if (text[i] != ' ') return false;
    }
    return false;
}

// Collects the bits in one pass, and a single unknown character discards them all. A nonzero
// result alone does not mean enough digits; formatPhoneNumber tests bit 2 for that.
uint32_t PhoneNumberUtils::validatePhoneNumber(const std::string& text) {
    if (text.size() < 4) return 0;
    uint32_t mask = 0;
    unsigned digits = 0;
    for (const char c : text) {
        if (c == '+') {
            if ((mask & (1 | 2 | 8)) == 0) mask |= 1;
        } else if (isDigit(c)) {
            // Digits after a suffix are dialled later and do not count, so "123,4567" never gets
            // bit 2.
            if (mask & 8) continue;
            if (++digits >= 4) mask |= 2;
        } else if (isSeparator(c)) {
            mask |= 4;
        } else if (isSuffix(c)) {
            mask |= 8;
        } else {
            return 0;
        }
    }
    return mask;
}

std::string PhoneNumberUtils::formatPhoneNumberByPattern(const std::string& characters, const char* pattern) {
    if (!pattern || characters.empty()) return characters;
    std::string out;
    size_t next = 0;
    // Stops when the characters run out, so no punctuation trails a short number. Characters left
    // over after the pattern are appended unchanged, which is how a dial suffix survives
    // formatting.
    for (const char* p = pattern; *p && next < characters.size() && out.size() < kMaxOutput; ++p)
        out.push_back(*p == 'x' ? characters[next++] : *p);
    while (next < characters.size() && out.size() < kMaxOutput) out.push_back(characters[next++]);
    return out;
}

std::string PhoneNumberUtils::formatPhoneNumber(const std::string& text, bool dropSuffix) {
    if ((validatePhoneNumber(text) & 2) == 0) return text;
    int suffix = -1;
    const std::string parsed = parsePhoneNumber(text, true, !dropSuffix, &suffix);
    // Counts the plus and the digits but not the suffix, so the length tests below see the number
    // proper.
    const size_t n = suffix >= 0 ? static_cast<size_t>(suffix) : parsed.size();
    // Validation counts the zeros of trunk groups and parsing drops them: "(0)(0)(0)(0)" has four
    // digits for the one and none for the other.
    if (n == 0) return text;
    if (parsed[0] == '+') {
        const CountryCallingCode* row = extractCountryCallingCodeFromParsedPhoneNumber(parsed, suffix);
        if (!row) return text;
        const size_t d = decimalDigits(row->callingCode);
        // Needs the plus, the code and at least four national digits. "+44 123" has 6 characters
        // where 7 are required. The test also keeps the subtraction below from wrapping.
        if (n < d + 1 + 4) return text;
        const size_t m = n - d - 1;
        // One 'x' for the plus and one per code digit. "+442071234567" has n 13 and d 2, so m is
        // 10 and the result is "+44 (207) 123-4567".
        std::string pattern(d + 1, 'x');
        pattern += m == 10 ? " (xxx) xxx-xxxx" : " ";
        return formatPhoneNumberByPattern(parsed, pattern.c_str());
    }
    if (n < 4) return text;
    // Here the plus is a literal of the pattern, as the parsed number has none.
    if (n == 11 && parsed[0] == '1') return formatPhoneNumberByPattern(parsed, "+x (xxx) xxx-xxxx");
    if (n == 10) return formatPhoneNumberByPattern(parsed, "(xxx) xxx-xxxx");
    return parsed;
}

}  // namespace PhoneNumberLib
