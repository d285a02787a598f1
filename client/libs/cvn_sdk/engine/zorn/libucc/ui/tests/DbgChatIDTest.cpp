#include "cvn_libucc_ui/UCC/DbgChatID.h"

#include "cvn_libucc/UCC/Conversions.h"

#include <gtest/gtest.h>

#include <string>

namespace cvn::testing {
namespace dbg_chat_id_test {

TEST(DbgChatIDTest, EveryFormReadsItsWords) {
    const uint64_t phone = UCC::phoneNumber2PstnUID("+15550100");
    struct Case {
        const char* text;
        uint64_t w0, w1;
    };
    const Case cases[] = {
        // The smaller user first, whatever the order typed.
        {"p:5:3", 3, 5},
        {"p:3:5", 3, 5},
        {"p:7:+15550100", 7, phone},
        // The top bits of the first word name the chat's kind: a private chat has them clear.
        {"p:18446744073709551615:18446744073709551614", 0x0FFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFFFFull},
        {"p:5", 0, 0},
        {"p:5:", 0, 0},
        {"p::3", 0, 0},
        {"g:1000000000000077:5", 0x1000000000000077ull, 5},
        {"G:ABCDEF:ff", 0xABCDEF, 0xFF},
        {"1:2:3", 0, 0},
        {"00112233445566778899aabbccddeeff", 0x7766554433221100ull, 0xFFEEDDCCBBAA9988ull},
        {"00112233-4455-6677-8899-aabbccddeeff", 0x7766554433221100ull, 0xFFEEDDCCBBAA9988ull},
        // Another grouping of the same 36 characters, or a letter that is no hex digit.
        {"001122334-455-6677-8899-aabbccddeeff", 0, 0},
        {"00112233-4455-6677-8899-aabbccddeefg", 0, 0},
        {"0011223344556677889900112233445", 0, 0},
        {"ab", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const UCP::ChatID id = UCC::dbgParseChatID(c.text);
        EXPECT_EQ(id.w[0], c.w0);
        EXPECT_EQ(id.w[1], c.w1);
    }
}

}  // namespace dbg_chat_id_test
}  // namespace cvn::testing
