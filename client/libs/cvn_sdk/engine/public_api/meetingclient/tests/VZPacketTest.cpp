/*
 * Checks the wire format of the rz packets and the byte buffer beneath them, working on raw bytes
 * in memory. Packets are serialized into a Buffer and compared with hand-written bytes, or parsed
 * back from bytes and checked entry by entry. The expected frame is a four-byte start marker, the
 * type as a little-endian 32-bit number, the entries in index order and a four-byte end marker.
 * Good packets must survive the round trip byte for byte, and damaged ones must fail with an exact
 * message. The Buffer tests at the end pin the growth, borrowing and read-position rules that
 * parsing and serializing build on.
 */
#include "cvn_meetingclient/rz/VZPacket.h"

#include "cvn_common/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace rz {
namespace vzpacket_test {

using Bytes = std::vector<unsigned char>;

// The bytes are copied out because the Buffer is local and its storage ends with this call.
Bytes bytesOf(const VZPacket& packet) {
    Buffer buffer;
    packet.serialize(buffer);
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

VZPacket::Ptr parse(const Bytes& bytes) {
    Buffer buffer;
    // Asks for a copy, so the Buffer owns what it reads. Empty input passes a length of zero,
    // which leaves the new Buffer as empty as it was, and the parse then fails on its first fetch.
    buffer.assign(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
    return VZPacket::deserialize(buffer);
}

// The text of the exception the parse raises, or "" when it succeeds.
std::string parseFailure(const Bytes& bytes) {
    // Only the SDK's Exception becomes text. Any other exception type leaves this function and
    // fails the calling test, so it can't be mistaken for an expected message.
    try {
        parse(bytes);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// Lowest byte first, whatever the host's byte order: le32(1106) is 0x0452 and gives 52 04 00 00.
// Negative numbers are passed as their two's complement, so 0xFFFFFFFF stands for -1.
Bytes le32(uint32_t v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

// Lets a frame be written as a list of pieces. A braced piece is a list of byte values, so {0x5A}
// adds one byte holding 0x5A and not 0x5A bytes.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Bytes startMB = {0xAA, 0xAA, 0x00, 0x00};
const Bytes endMB = {0xBB, 0xBB, 0x00, 0x00};

// Compares against literal bytes, which a round trip can't replace: a writer and a reader that
// shared the same mistake would still agree with each other.
TEST(VZPacketTest, KnownPacketsHaveTheirExactBytes) {
    VZSessionStatusPkt running;
    running.setStatus(VZSessionStatusPkt::Running);
    VZDirectorKeyboardEventPkt key;
    key.setCharacters("a");
    key.setKeyDown(true);
    // The bytes of this number and of the modifiers all differ, so a wrong byte order shows:
    // 0x0102 must appear as 02 01 00 00.
    key.setKeyCode(0x0102);
    key.setModifiers(0x0A0B0C0D);
    key.setAutorepeat(true);
    VZScreenBlocksPkt blocks;
    blocks.setFlags(0x5A);

    struct Case {
        const char* name;
        Bytes actual;
        Bytes expected;
    };
    // The first two rows spell the type out byte by byte, so they don't depend on le32: 53 04 is
    // 0x0453, or 1107, and ED 03 is 0x03ED, or 1005. The other rows show that a string or array is
    // a 32-bit count followed by its content, that an empty one is just a count of 0, and that
    // flags and booleans take one byte.
    const Case cases[] = {
        {"take control", bytesOf(VZPresenterTakeControlPkt()), concat({startMB, {0x53, 0x04, 0x00, 0x00}, endMB})},
        {"session status 1", bytesOf(running), concat({startMB, {0xED, 0x03, 0x00, 0x00}, le32(1), endMB})},
        {"keyboard a", bytesOf(key),
         concat({startMB, le32(1102), le32(1), {0x61, 0x01}, le32(0x0102), le32(0x0A0B0C0D), {0x01}, endMB})},
        {"screen blocks, flags only", bytesOf(blocks),
         concat({startMB, le32(1006), le32(0), le32(0), le32(0), le32(0), {0x5A}, endMB})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
    // Start marker 4, type 4, count 4, one character, key-down 1, key code 4, modifiers 4,
    // autorepeat 1 and end marker 4 make 27.
    EXPECT_EQ(bytesOf(key).size(), 27u);
    // Markers and type take 12, the leading number and three empty counts 16, and the flags 1.
    EXPECT_EQ(bytesOf(blocks).size(), 29u);
    VZDirectorMouseEventPkt mouse;
    mouse.setX(-5);
    mouse.setClicks(2);
    // Six 32-bit entries plus 12 bytes of markers and type. Entries never set are written too, so
    // the size doesn't depend on which setters ran.
    EXPECT_EQ(bytesOf(mouse).size(), 36u);
}

// Every kind with every entry away from its initial value, so that a lost or swapped entry shows.
struct Filled {
    const char* name;
    // Builds a new packet at each call. The std::function wrapper lets lambdas with and without
    // captures share the table, and converts each pointer to a concrete kind to the base pointer.
    std::function<VZPacket::Ptr()> make;
    // Runs on the parsed packet, not on the one that make built, and reports through EXPECT, so
    // one run can show several wrong entries.
    std::function<void(const VZPacket&)> check;
};

// Views a packet as the concrete kind P and throws when it is another one. The result refers to
// the packet passed in, so the caller must keep that packet alive while using it.
template <typename P>
const P& as(const VZPacket& p) {
    const auto* kind = dynamic_cast<const P*>(&p);
    if (!kind) throw std::runtime_error("wrong kind");
    return *kind;
}

// The rows stand in ascending order of packet type, and the round-trip test compares the collected
// types with a list in this same order. A new row therefore needs its number at the matching place
// there.
std::vector<Filled> filledKinds() {
    // The zero byte in front would expose code that treats the data as a C string, and 0xFF code
    // that widens signed characters.
    const Bytes blob = {0x00, 0xFF, 0x10};
    return {
        {"info block",
         [blob] {
             auto p = boost::make_shared<VZInfoBlockPkt>();
             p->setEntry(0, blob);
             // The value needs more than 32 bits, so a narrowed entry would come back changed. The
             // entry type is named because the literal's own type, long long, need not be the type
             // behind int64_t.
             p->setEntry<int64_t>(1, -0x123456789LL);
             p->setReason(static_cast<VZInfoBlockPkt::Reason>(7));
             return p;
         },
         [blob](const VZPacket& p) {
             EXPECT_EQ(as<VZInfoBlockPkt>(p).entry<Bytes>(0), blob);
             EXPECT_EQ(as<VZInfoBlockPkt>(p).entry<int64_t>(1), -0x123456789LL);
             EXPECT_EQ(as<VZInfoBlockPkt>(p).reason(), 7);
         }},
        {"session status",
         [] {
             auto p = boost::make_shared<VZSessionStatusPkt>();
             p->setStatus(VZSessionStatusPkt::Running);
             return p;
         },
         [](const VZPacket& p) { EXPECT_EQ(as<VZSessionStatusPkt>(p).status(), VZSessionStatusPkt::Running); }},
        {"screen blocks",
         [blob] {
             auto p = boost::make_shared<VZScreenBlocksPkt>();
             p->setEntry<int32_t>(0, -3);
             p->setEntry(1, std::vector<int32_t>{1, -2});
             p->setEntry(2, std::vector<int32_t>{0x7FFFFFFF});
             p->setEntry(3, blob);
             // The top bit is set, so flags read back as a signed byte would be -127 instead of
             // 0x81.
             p->setFlags(0x81);
             return p;
         },
         [blob](const VZPacket& p) {
             const auto& k = as<VZScreenBlocksPkt>(p);
             EXPECT_EQ(k.entry<int32_t>(0), -3);
             EXPECT_EQ(k.entry<std::vector<int32_t>>(1), (std::vector<int32_t>{1, -2}));
             EXPECT_EQ(k.entry<std::vector<int32_t>>(2), (std::vector<int32_t>{0x7FFFFFFF}));
             EXPECT_EQ(k.entry<Bytes>(3), blob);
             EXPECT_EQ(k.flags(), 0x81);
         }},
        {"drop",
         [] {
             auto p = boost::make_shared<VZDropPkt>();
             p->setEntry<uint32_t>(0, 0xDEADBEEF);
             return p;
         },
         [](const VZPacket& p) { EXPECT_EQ(as<VZDropPkt>(p).entry<uint32_t>(0), 0xDEADBEEF); }},
        {"compound",
         [] {
             auto p = boost::make_shared<VZCompoundMsgPkt>();
             p->setEntry<uint32_t>(0, 9);
             p->setEntry<int32_t>(1, -1);
             // The entry is read back as a vector of plain char, a different type from Bytes, so
             // the element type matters here.
             p->setEntry(2, std::vector<char>{'h', 'i'});
             return p;
         },
         [](const VZPacket& p) {
             const auto& k = as<VZCompoundMsgPkt>(p);
             EXPECT_EQ(k.entry<uint32_t>(0), 9u);
             EXPECT_EQ(k.entry<int32_t>(1), -1);
             EXPECT_EQ(k.entry<std::vector<char>>(2), (std::vector<char>{'h', 'i'}));
         }},
        {"end of frame",
         [] {
             auto p = boost::make_shared<VZEndOfFramePkt>();
             p->setEntry<uint32_t>(0, 44);
             return p;
         },
         [](const VZPacket& p) { EXPECT_EQ(as<VZEndOfFramePkt>(p).entry<uint32_t>(0), 44u); }},
        {"participant click",
         [] {
             auto p = boost::make_shared<VZParticipantClickPkt>();
             p->setEntry<uint32_t>(0, 5);
             p->setEntry<int32_t>(1, -6);
             p->setEntry<int32_t>(2, 7);
             return p;
         },
         [](const VZPacket& p) {
             const auto& k = as<VZParticipantClickPkt>(p);
             EXPECT_EQ(k.entry<uint32_t>(0), 5u);
             EXPECT_EQ(k.entry<int32_t>(1), -6);
             EXPECT_EQ(k.entry<int32_t>(2), 7);
         }},
        {"capabilities",
         [] {
             auto p = boost::make_shared<VZCapabilitiesPkt>();
             p->setEntry<uint32_t>(0, 3);
             // Entry 1 keeps its initial false, so the two booleans differ and a swap between them
             // shows.
             p->setEntry(2, true);
             return p;
         },
         [](const VZPacket& p) {
             const auto& k = as<VZCapabilitiesPkt>(p);
             EXPECT_EQ(k.entry<uint32_t>(0), 3u);
             EXPECT_FALSE(k.entry<bool>(1));
             EXPECT_TRUE(k.entry<bool>(2));
         }},
        {"director promote",
         [] {
             auto p = boost::make_shared<VZDirectorPromotePkt>();
             p->setRcptID(11);
             p->setSenderID(22);
             return p;
         },
         [](const VZPacket& p) {
             EXPECT_EQ(as<VZDirectorPromotePkt>(p).rcptID(), 11u);
             EXPECT_EQ(as<VZDirectorPromotePkt>(p).senderID(), 22u);
         }},
        {"director promote status",
         [] {
             auto p = boost::make_shared<VZDirectorPromoteStatusPkt>();
             p->setRcptID(11);
             p->setStatus(static_cast<VZDirectorPromoteStatusPkt::DirectorPromoteStatus>(2));
             p->setDirectorID(33);
             return p;
         },
         [](const VZPacket& p) {
             const auto& k = as<VZDirectorPromoteStatusPkt>(p);
             // Written through setRcptID but read by index, which ties that setter to entry 0.
             EXPECT_EQ(k.entry<uint32_t>(0), 11u);
             EXPECT_EQ(k.status(), 2u);
             EXPECT_EQ(k.directorID(), 33u);
         }},
        {"keyboard",
         [] {
             auto p = boost::make_shared<VZDirectorKeyboardEventPkt>();
             // The explicit length of 4 keeps the trailing zero byte, which a plain literal would
             // lose. The first two bytes are one UTF-8 character, so the count on the wire must be
             // in bytes, not characters.
             p->setCharacters(std::string("\xC3\xA9z\0", 4));
             p->setKeyDown(true);
             p->setKeyCode(65);
             p->setModifiers(0x100000);
             p->setAutorepeat(true);
             return p;
         },
         [](const VZPacket& p) {
             const auto& k = as<VZDirectorKeyboardEventPkt>(p);
             EXPECT_EQ(k.characters(), std::string("\xC3\xA9z\0", 4));
             EXPECT_TRUE(k.keyDown());
             EXPECT_EQ(k.keyCode(), 65u);
             EXPECT_EQ(k.modifiers(), 0x100000u);
             EXPECT_TRUE(k.autorepeat());
         }},
        {"mouse",
         [] {
             auto p = boost::make_shared<VZDirectorMouseEventPkt>();
             p->setType(1);
             p->setButton(2);
             p->setModifiers(3);
             p->setX(-4);
             p->setY(5);
             p->setClicks(6);
             return p;
         },
         [](const VZPacket& p) {
             const auto& k = as<VZDirectorMouseEventPkt>(p);
             // The event's own type has the getter mouseType, since type() gives the packet type,
             // 1103 for this kind.
             EXPECT_EQ(k.mouseType(), 1);
             EXPECT_EQ(k.button(), 2);
             EXPECT_EQ(k.modifiers(), 3u);
             EXPECT_EQ(k.x(), -4);
             EXPECT_EQ(k.y(), 5);
             EXPECT_EQ(k.clicks(), 6);
         }},
        {"scroll wheel",
         [] {
             auto p = boost::make_shared<VZDirectorScrollWheelEventPkt>();
             p->setDeltaX(-7);
             p->setDeltaY(8);
             p->setModifiers(9);
             return p;
         },
         [](const VZPacket& p) {
             const auto& k = as<VZDirectorScrollWheelEventPkt>(p);
             EXPECT_EQ(k.deltaX(), -7);
             EXPECT_EQ(k.deltaY(), 8);
             EXPECT_EQ(k.modifiers(), 9u);
         }},
        {"clipboard",
         [blob] {
             auto p = boost::make_shared<VZDirectorClipboardContentPkt>();
             p->setType(static_cast<VZDirectorClipboardContentPkt::ContentType>(2));
             p->setData(blob);
             p->setContentType(Bytes{'t', 'x'});
             return p;
         },
         [blob](const VZPacket& p) {
             const auto& k = as<VZDirectorClipboardContentPkt>(p);
             // The number given to setType comes back from contentKind, while contentType returns
             // the byte array given to setContentType. The two are easy to confuse.
             EXPECT_EQ(k.contentKind(), 2u);
             EXPECT_EQ(k.data(), blob);
             EXPECT_EQ(k.contentType(), (Bytes{'t', 'x'}));
         }},
        {"cursor",
         [blob] {
             auto p = boost::make_shared<VZPresenterCursorPkt>();
             p->setImage(blob);
             p->setHotSpotX(-1);
             p->setHotSpotY(12);
             return p;
         },
         [blob](const VZPacket& p) {
             const auto& k = as<VZPresenterCursorPkt>(p);
             EXPECT_EQ(k.image(), blob);
             EXPECT_EQ(k.hotSpotX(), -1);
             EXPECT_EQ(k.hotSpotY(), 12);
         }},
        {"take control", [] { return boost::make_shared<VZPresenterTakeControlPkt>(); },
         [](const VZPacket& p) { as<VZPresenterTakeControlPkt>(p); }},
        {"release control", [] { return boost::make_shared<VZPresenterReleaseControlPkt>(); },
         [](const VZPacket& p) { as<VZPresenterReleaseControlPkt>(p); }},
        {"director request",
         [] {
             auto p = boost::make_shared<VZDirectorRequestPkt>();
             p->setRcptID(101);
             p->setSenderID(202);
             return p;
         },
         [](const VZPacket& p) {
             EXPECT_EQ(as<VZDirectorRequestPkt>(p).rcptID(), 101u);
             EXPECT_EQ(as<VZDirectorRequestPkt>(p).senderID(), 202u);
         }},
        {"whiteboard allowed",
         [] {
             auto p = boost::make_shared<VZRemoteWhiteBoardAllowedPkt>();
             p->setAllowed(true);
             return p;
         },
         [](const VZPacket& p) { EXPECT_TRUE(as<VZRemoteWhiteBoardAllowedPkt>(p).allowed()); }},
        {"whiteboard mode",
         [] {
             auto p = boost::make_shared<VZWhiteBoardModePkt>();
             p->setMode(static_cast<VZWhiteBoardModePkt::WhiteBoardMode>(1));
             return p;
         },
         [](const VZPacket& p) { EXPECT_EQ(as<VZWhiteBoardModePkt>(p).mode(), 1); }},
        {"whiteboard action",
         [] {
             auto p = boost::make_shared<VZWhiteBoardActionPkt>();
             p->setAction(static_cast<VZWhiteBoardActionPkt::WhiteBoardAction>(3));
             return p;
         },
         [](const VZPacket& p) { EXPECT_EQ(as<VZWhiteBoardActionPkt>(p).action(), 3); }},
    };
}

// Each packet is built, serialized, parsed and checked, then serialized again.
TEST(VZPacketTest, EveryKindComesBackAsItselfWithItsEntries) {
    const auto kinds = filledKinds();
    std::vector<int32_t> types;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const auto sent = kind.make();
        const auto bytes = bytesOf(*sent);
        VZPacket::Ptr received;
        ASSERT_NO_THROW(received = parse(bytes));
        // An ASSERT, because the lines below dereference the pointer.
        ASSERT_TRUE(received);
        EXPECT_EQ(received->type(), sent->type());
        // A packet of the wrong kind makes the check throw; this turns that into a failure of the
        // one row and lets the loop go on.
        EXPECT_NO_THROW(kind.check(*received));
        // Catches differences that the row's own check doesn't look at, since every serialized
        // byte has to match.
        EXPECT_EQ(bytesOf(*received), bytes);
        types.push_back(sent->type());
    }
    // Pins the type numbers themselves. Comparing sent and received types alone would still pass
    // if a number changed on both sides.
    EXPECT_EQ(types, (std::vector<int32_t>{1001, 1005, 1006, 1007, 1020, 1023, 1024, 1025, 1100, 1101, 1102,
                                           1103, 1104, 1105, 1106, 1107, 1108, 1109, 1200, 1201, 1202}));
}

TEST(VZPacketTest, BadBytesFailWithTheirReason) {
    // Every case that runs out of input gives this one message, whether it happens in a marker,
    // the type, a count or an entry.
    const std::string fetch = "Failed to fetch data from buffer";
    const Bytes mouse = bytesOf(VZDirectorMouseEventPkt());
    Bytes wrongEnd = mouse;
    // Changes only the last byte of the end marker, so everything before it still parses.
    wrongEnd.back() = 0x01;
    Bytes cut = mouse;
    // Removes exactly the end marker: 32 of 36 bytes remain and all six entries are complete.
    cut.resize(cut.size() - 4);
    struct Case {
        const char* name;
        Bytes bytes;
        std::string failure;
    };
    // In the row with count 5, the image takes 1, 2, 3 and two zeros, the two numbers take eight
    // more bytes, and only 2 of the 15 are left for the end marker, so the fetch fails. Type 1108
    // has no entries, so the zero number after it is read as the end marker and reported as a
    // wrong one.
    const Case cases[] = {
        {"nothing", {}, fetch},
        {"three bytes", {0xAA, 0xAA, 0x00}, fetch},
        {"wrong start", concat({{0xAB, 0xAA, 0x00, 0x00}, le32(1107), endMB}),
         "VZPacket deserialization error: wrong start MB"},
        {"type 1002", concat({startMB, le32(1002), le32(0), endMB}),
         "VZPacket deserialization error: unknown packet type"},
        {"type 1203", concat({startMB, le32(1203), endMB}), "VZPacket deserialization error: unknown packet type"},
        {"negative type", concat({startMB, le32(0xFFFFFFFF), endMB}),
         "VZPacket deserialization error: unknown packet type"},
        {"no type", startMB, fetch},
        {"cut before the end marker", cut, fetch},
        {"wrong end marker", wrongEnd, "VZPacket deserialization error: wrong end MB"},
        {"count beyond the data", concat({startMB, le32(1106), le32(5), {1, 2, 3}, le32(0), le32(0), endMB}), fetch},
        {"huge count", concat({startMB, le32(1106), le32(0xFFFFFFFF), endMB}), fetch},
        {"empty entry packet with entries after", concat({startMB, le32(1108), le32(0), endMB}),
         "VZPacket deserialization error: wrong end MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseFailure(c.bytes), c.failure);
    }
}

TEST(VZPacketTest, EmptyArraysAndTrailingBytesAreAccepted) {
    // A count of 0 is followed directly by the two hot spot numbers. The two bytes after the end
    // marker stay unread and cause no error.
    const Bytes bytes = concat({startMB, le32(1106), le32(0), le32(3), le32(4), endMB, {0xCC, 0xDD}});
    const auto packet = parse(bytes);
    const auto& cursor = as<VZPresenterCursorPkt>(*packet);
    EXPECT_TRUE(cursor.image().empty());
    EXPECT_EQ(cursor.hotSpotX(), 3);
    EXPECT_EQ(cursor.hotSpotY(), 4);
}

TEST(VZPacketTest, AnyNonZeroByteReadsAsTrue) {
    // The boolean byte is 7, so a reader that compared with 1 would wrongly give false.
    const auto packet = parse(concat({startMB, le32(1200), {0x07}, endMB}));
    EXPECT_TRUE(as<VZRemoteWhiteBoardAllowedPkt>(*packet).allowed());
}

TEST(VZPacketTest, EntryIndexBeyondTheEntriesFails) {
    VZDirectorMouseEventPkt mouse;
    // The packet has entries 0 to 5: 6 is the first index past them, -1 checks the lower bound and
    // 1000 lies far outside.
    for (const int32_t index : {6, -1, 1000}) {
        SCOPED_TRACE(index);
        try {
            mouse.entry<int32_t>(index);
            ADD_FAILURE() << "no failure";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "VZPacket: wrong entry index");
        }
    }
    // Writing obeys the same bound as reading. In the next line a packet without entries refuses
    // even index 0.
    EXPECT_THROW(mouse.setEntry<int32_t>(6, 1), Exception);
    EXPECT_THROW(VZPresenterTakeControlPkt().entry<int32_t>(0), Exception);
}

TEST(VZPacketTest, SettingAnArrayFromItselfKeepsIt) {
    VZPresenterCursorPkt cursor;
    cursor.setImage(Bytes{1, 2, 3});
    // A setter that emptied its storage before reading an argument that refers to it would lose
    // the three bytes here.
    cursor.setImage(cursor.image());
    EXPECT_EQ(cursor.image(), (Bytes{1, 2, 3}));
}

TEST(VZBufferTest, GrowsExactlyFirstThenInSteps) {
    const Bytes ten(10, 0x11);
    Buffer buffer;
    // Appending nothing allocates nothing, so the data pointer stays null.
    buffer.append(ten.data(), 0);
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.capacity(), 0u);
    buffer.append(ten.data(), 10);
    EXPECT_EQ(buffer.capacity(), 10u);
    buffer.append(ten.data(), 1);
    // The first allocation fits exactly; a later one adds whole steps of 4096, so needing 11 bytes
    // with room for 10 gives 10 + 4096.
    EXPECT_EQ(buffer.capacity(), 4106u);
    EXPECT_EQ(buffer.size(), 11u);
    const Bytes big(9000, 0x22);
    buffer.append(big.data(), static_cast<uint32_t>(big.size()));
    // 9011 bytes are needed. One step reaches 8202, which is too small, so a second brings the
    // capacity to 12298.
    EXPECT_EQ(buffer.capacity(), 4106u + 2 * 4096u);
    EXPECT_EQ(buffer.size(), 9011u);
    // Index 10 is the last of the eleven early bytes and index 11 the first of the new ones, so
    // the old content must survive the move to bigger storage.
    EXPECT_EQ(buffer.data()[10], 0x11);
    EXPECT_EQ(buffer.data()[11], 0x22);
    EXPECT_EQ(buffer.data()[9010], 0x22);
}

TEST(VZBufferTest, AssignCopiesOrBorrowsAndZeroLengthChangesNothing) {
    const Bytes source = {1, 2, 3, 4};
    Buffer buffer;
    buffer.append(source.data(), 2);
    // With length 0 the copy flag has no effect: even a request to borrow leaves the two bytes
    // held and the buffer owning them.
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy);
        buffer.assign(source.data(), 0, copy);
        EXPECT_EQ(buffer.size(), 2u);
        EXPECT_EQ(buffer.capacity(), 2u);
        EXPECT_TRUE(buffer.owning());
    }

    // Borrowing keeps the caller's pointer, so the source has to outlive this use. The buffer
    // can't grow memory it doesn't own, and so append throws.
    buffer.assign(source.data(), 4, false);
    EXPECT_FALSE(buffer.owning());
    EXPECT_EQ(buffer.data(), source.data());
    EXPECT_EQ(buffer.size(), 4u);
    EXPECT_THROW(buffer.append(source.data(), 1), Exception);

    // Copying after borrowing takes storage of its own again.
    buffer.assign(source.data(), 3, true);
    EXPECT_TRUE(buffer.owning());
    EXPECT_NE(buffer.data(), source.data());
    EXPECT_EQ(Bytes(buffer.data(), buffer.data() + buffer.size()), (Bytes{1, 2, 3}));
}

TEST(VZBufferTest, FetchPastTheEndLeavesTheReadPosition) {
    const Bytes source = {1, 2, 3, 4, 5};
    Buffer buffer;
    buffer.assign(source.data(), 5, false);
    unsigned char out[4] = {};
    buffer.fetch(out, 3);
    EXPECT_EQ(buffer.readPosition(), 3u);
    // Two bytes are left and three are asked for. The fetch fails as a whole and the position
    // stays at 3, so the next fetch of two still gets 4 and 5.
    EXPECT_THROW(buffer.fetch(out, 3), Exception);
    EXPECT_EQ(buffer.readPosition(), 3u);
    buffer.fetch(out, 2);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    Buffer empty;
    // A buffer that holds nothing refuses even a fetch of zero bytes.
    EXPECT_THROW(empty.fetch(out, 0), Exception);
}

}  // namespace vzpacket_test
}  // namespace rz
