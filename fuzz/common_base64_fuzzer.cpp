// Feeds arbitrary text to the Base64 decoder and checks its size rule and the round trips through the encoder.
#include "cvn_common/Exception.h"
#include "cvn_common/NCrypt/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string encode(const std::string& data, bool padding) {
    std::vector<char> out((data.size() + 2) / 3 * 4);
    const uint32_t n = NCrypt::Base64StdEnc::encode(data.data(), uint32_t(data.size()), out.data(), padding);
    check(n <= out.size());
    check(padding ? n == out.size() : n == (data.size() * 4 + 2) / 3);
    return std::string(out.data(), n);
}

// Decodes into a buffer of exactly the documented room; false when the decoder refuses the text.
bool decode(const std::string& text, std::string& data) {
    std::vector<char> out((text.size() + 3) / 4 * 3);
    try {
        const uint32_t n = NCrypt::Base64Dec::decode(text.data(), uint32_t(text.size()), out.data());
        check(n <= out.size());
        data.assign(out.data(), n);
        return true;
    } catch (const Exception& e) {
        check(std::strcmp(e.what(), "BASE64 sequence end unexpectedly") == 0);
        return false;
    }
}

bool isStandardChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    try {
        // As text: the decoded size follows from the length without trailing "=".
        size_t length = input.size();
        while (length > 0 && input[length - 1] == '=') --length;
        std::string data;
        const bool decoded = decode(input, data);
        check(decoded == (length % 4 != 1));
        if (decoded) {
            check(data.size() == length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1));
            for (bool padding : {true, false}) {
                std::string again;
                check(decode(encode(data, padding), again) && again == data);
            }
            // Text of the two alphabets without "=" comes back in standard form; only the unused low bits of the
            // last character may differ.
            std::string standard = input;
            for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
            bool plain = true;
            for (char c : standard) plain = plain && isStandardChar(c);
            if (plain) {
                const std::string text = encode(data, false);
                check(text.size() == standard.size());
                if (!text.empty()) check(text.compare(0, text.size() - 1, standard, 0, standard.size() - 1) == 0);
            }
        }

        // As bytes: encoding always decodes back.
        for (bool padding : {true, false}) {
            const std::string text = encode(input, padding);
            for (char c : text) check(isStandardChar(c) || (padding && c == '='));
            std::string back;
            check(decode(text, back) && back == input);
        }
    } catch (...) {
        // Only the dangling-character error is expected, and it is handled above.
        std::abort();
    }
    return 0;
}
