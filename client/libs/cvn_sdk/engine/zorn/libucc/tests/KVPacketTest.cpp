/*
 * Checks the key-value packet in both directions: the header fields, the bytes the writers lay
 * down, and the iterator that walks them back. Each entry is a little-endian 32-bit tag, with the
 * type in the top byte and the key in the low 24 bits, followed by a payload whose size depends on
 * the type. Reading tests turn hand-built bytes into a received packet and step an iterator over
 * it, while writing tests compare a packet's bytes with hand-built ones. Malformed input is
 * checked by the exact exception text, so rewording a message in the library breaks these tests.
 */
#include "cvn_libucc/UCP/PKT/KVPacket.h"

#include "Bytes.h"
#include "cvn_common/Exception.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using cvn::testing::Bytes;
using UCP::PKT::KVPacket;

// An Ok answer carrying the body: no fixed part, entries from offset 16.
RefObj::Ptr<KVPacket> okWithBody(const Bytes& body) {
    // Starts with the 16 header bytes so that the body lands behind them. The header is filled in
    // last because its length field has to cover the body as well.
    Bytes wire(16);
    wire.addRaw({});
    for (uint8_t b : body.bytes()) wire.add8(b);
    wire.header(0x3, UCP::PKT::Ok::kCommand, 9);
    return cvn::testing::receive<KVPacket>(&UCP::PKT::Ok::create, wire);
}

// Returns the exception's text, or a fixed marker when nothing was thrown, so one string
// comparison covers both outcomes. Exceptions of other types pass through and fail the test.
std::string raisedBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// A packet built for sending whose body the tests fill.
class TestKV : public KVPacket {
public:
    TestKV() : KVPacket(0x21, 0, 0) {}
};

TEST(KVPacketTest, HeaderFieldsFlagsAndChannel) {
    // In the flags word 0x07000003 the top byte is the channel, 7, and the low bits, 3, carry both
    // response flags. flags() returns the whole word, channel included.
    const Bytes wire = Bytes(16).u32(0, 16).u32(4, 0x07000003).u32(8, 1).u32(12, 0x2A);
    auto ok = cvn::testing::receive<KVPacket>(&UCP::PKT::Ok::create, wire);
    EXPECT_EQ(ok->length(), 16u);
    EXPECT_EQ(ok->flags(), 0x07000003u);
    EXPECT_EQ(ok->channel(), 7u);
    EXPECT_TRUE(ok->hasFlag(UCP::PF_RESPONSE));
    EXPECT_TRUE(ok->hasFlag(UCP::PF_LAST_RESPONSE));
    EXPECT_EQ(ok->command(), 1u);
    EXPECT_EQ(ok->requestId(), 42u);

    RefObj::Ptr<UCP::PKT::RoomLeave> leave(new UCP::PKT::RoomLeave(UCP::ChatID(0x1000000000000005, 6), 3));
    leave->setChannel(0x105);  // only the low 8 bits fit the channel byte
    leave->addFlags(UCP::PF_REMOVED | UCP::PF_FROM_GUEST);
    leave->setRequestId(0x01020304);
    const auto bytes = cvn::testing::bytesOf(*leave);
    ASSERT_EQ(bytes.size(), 64u);
    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 16);
    // The flags word reads 0x05010004 from its little-endian bytes 04 00 01 05: channel 0x105 was
    // cut to 5, and the two added flags make up 0x10004. The length, 0x40, counts the header too.
    EXPECT_EQ(header, (std::vector<uint8_t>{0x40, 0, 0, 0, 0x04, 0, 0x01, 0x05, 16, 0, 0, 0, 4, 3, 2, 1}));
    // Clearing the channel must touch the top byte alone and leave the flag bits standing.
    leave->setChannel(0);
    EXPECT_EQ(leave->flags(), 0x10004u);
}

TEST(KVPacketTest, WritersLayEntriesAndKeepLength) {
    RefObj::Ptr<TestKV> p(new TestKV());
    p->kvAddU32(1, 0xA1B2C3D4);
    p->kvAddI32(2, -2);
    p->kvAddU64(3, 0x0102030405060708);
    p->kvAddUID(4, 9);
    p->kvAddCID(5, UCP::ChatID(0x11, 0x22));
    p->kvAddUserDataInfo(6, 7, 8);
    // 0xFFFFFF is the largest key that fits beside the type byte.
    p->kvAddStr(0xFFFFFF, "ab", 2);
    p->kvAddDelimiter();
    Utils::EData out;
    // Reserves the entry and hands back a pointer into the packet's own bytes, so what is copied
    // there afterwards becomes the payload. The entry has the same layout as a short string.
    p->kvAllocData(8, 3, out);
    ASSERT_EQ(out.size, 3u);
    std::memcpy(out.data, "xyz", 3);

    Bytes want(16);
    want.add32(0x03000001).add32(0xA1B2C3D4);
    // A signed value is stored as its two's complement bits: -2 becomes 0xFFFFFFFE under type 4.
    want.add32(0x04000002).add32(0xFFFFFFFE);
    want.add32(0x05000003).add64(0x0102030405060708);
    want.add32(0x05000004).add64(9);
    want.add32(0x06000005).add64(0x11).add64(0x22);
    want.add32(0x07000006).add32(7).add64(8);
    want.add32(0x01FFFFFF).add8(2).addText("ab");
    // A delimiter is a bare zero tag without payload.
    want.add32(0);
    want.add32(0x01000008).add8(3).addText("xyz");
    want.header(0, 0x21, 0);
    EXPECT_EQ(cvn::testing::bytesOf(*p), want.bytes());
    EXPECT_EQ(p->length(), want.size());

    EXPECT_EQ(raisedBy([&] { p->kvAddU32(0, 1); }), "KV key 0x00000000 outside 1 to 0xFFFFFF");
    // 0x1000000 is the first key that needs a 25th bit, which would spill into the type byte.
    EXPECT_EQ(raisedBy([&] { p->kvAddU32(0x1000000, 1); }), "KV key 0x01000000 outside 1 to 0xFFFFFF");
}

TEST(KVPacketTest, StringsOf254And255Bytes) {
    struct Case {
        uint32_t length;
        uint32_t entrySize;
        std::vector<uint8_t> head;
    };
    // Up to 254 bytes the length takes one byte: 4 + 1 + 254 = 259. From 255 on the entry changes
    // to type 2 with a four-byte length: 4 + 4 + 255 = 263, although 255 itself would still fit in
    // a byte.
    const Case cases[] = {{254, 259, {0x09, 0, 0, 0x01, 0xFE}}, {255, 263, {0x09, 0, 0, 0x02, 0xFF, 0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'q');
        RefObj::Ptr<TestKV> p(new TestKV());
        p->kvAddStr(9, text.data(), c.length);
        const auto bytes = cvn::testing::bytesOf(*p);
        ASSERT_EQ(bytes.size(), 16 + c.entrySize);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 16 + c.head.size()), c.head);

        KVPacket::Iterator it(p.get());
        ASSERT_TRUE(it.isValid());
        Utils::EString view;
        std::string copy;
        it.getStr(view);
        it.getStr(copy);
        EXPECT_EQ(view.toString(), text);
        EXPECT_EQ(copy, text);
        // Ending exactly here shows that no terminator or padding follows the text.
        it.next();
        EXPECT_FALSE(it.isValid());
    }
}

TEST(KVPacketTest, IsValidRefusesMalformedEntries) {
    struct Case {
        const char* name;
        Bytes body;
        const char* error;  // null: valid entries up to the end
    };
    // The needed size counts the tag, any length field and the payload: a U64 needs 4 + 8 = 12,
    // and a short string claiming 10 bytes needs 4 + 1 + 10 = 15. The 4 GiB case needs 8 +
    // 0xFFFFFFFF = 4294967303, a sum that has to be made in 64 bits; in 32 bits it would wrap to 7
    // and pass as fitting in the 8 bytes present.
    const Case cases[] = {
        {"empty body", Bytes(), nullptr},
        {"three stray bytes", Bytes().addRaw({1, 2, 3}), "Bad entry in KVPacket, remain size is 3 (less then 4 bytes)"},
        {"type 9", Bytes().add32(0x09000001).add32(0), "Bad entry in KVPacket unknown type for key 0x09000001"},
        {"short string without its length", Bytes().add32(0x01000002),
         "Bad entry in KVPacket, too small bytes for String 4 (less then 5 bytes)"},
        {"long string without its length", Bytes().add32(0x02000002).addRaw({5, 0, 0}),
         "Bad entry in KVPacket, too small bytes for String 7 (less then 5 bytes)"},
        {"cut U64", Bytes().add32(0x05000001).add32(1),
         "Bad entry in KVPacket for key 0x05000001, remain size is 8 but need 12"},
        {"short string past the end", Bytes().add32(0x01000003).add8(10).addText("abc"),
         "Bad entry in KVPacket for key 0x01000003, remain size is 8 but need 15"},
        {"long string of 4 GiB", Bytes().add32(0x02000003).add32(0xFFFFFFFF),
         "Bad entry in KVPacket for key 0x02000003, remain size is 8 but need 4294967303"},
        {"user-data info cut", Bytes().add32(0x07000004).add32(1).add32(2),
         "Bad entry in KVPacket for key 0x07000004, remain size is 12 but need 16"},
        {"complete entries", Bytes().add32(0).add32(0x03000001).add32(5).add32(0x06000002).add64(1).add64(2), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ok = okWithBody(c.body);
        KVPacket::Iterator it(ok.get());
        std::string error = "(nothing raised)";
        int entries = 0;
        try {
            // The cap of 10 keeps a next() that fails to advance from looping forever; no case
            // here holds that many entries.
            for (; it.isValid() && entries < 10; it.next()) ++entries;
        } catch (const Exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error ? c.error : "(nothing raised)");
    }
}

TEST(KVPacketTest, NextStopsAtACutShortLastEntry) {
    auto ok = okWithBody(Bytes().add32(0x03000001).add32(5).add32(0x01000002).add8(40).addText("ab"));
    KVPacket::Iterator it(ok.get());
    ASSERT_TRUE(it.isValid());
    it.next();
    // Left over are the tag, the length byte and "ab", 7 bytes, while the entry claims 4 + 1 + 40
    // = 45. isValid() is not asked here because it would raise on such an entry.
    EXPECT_EQ(it.remain(), 7u);
    it.next();
    // The step is clamped to the end of the body instead of running 38 bytes past it.
    EXPECT_EQ(it.remain(), 0u);
    EXPECT_FALSE(it.isValid());
}

// Stepping over an entry whose size can't be known raises, as asking whether it is valid does; only an entry cut
// short ends the walk quietly.
TEST(KVPacketTest, NextRaisesOnAnEntryOfUnknownSize) {
    struct Case {
        const char* name;
        Bytes body;
        const char* error;
        bool tagReadable;  // the entry's first four bytes are there
    };
    const Case cases[] = {
        {"three stray bytes", Bytes().add32(0).addRaw({1, 2, 3}),
         "Bad entry in KVPacket, remain size is 3 (less then 4 bytes)", false},
        {"type 9", Bytes().add32(0).add32(0x09000001).add32(0), "Bad entry in KVPacket unknown type for key 0x09000001",
         true},
        {"short string without its length", Bytes().add32(0).add32(0x01000002),
         "Bad entry in KVPacket, too small bytes for String 4 (less then 5 bytes)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ok = okWithBody(c.body);
        KVPacket::Iterator it(ok.get());
        // Steps over the leading delimiter, so the bad entry is met in the middle of a walk and
        // not at its start.
        it.next();
        EXPECT_EQ(raisedBy([&] { it.next(); }), c.error);
        // The failed step leaves the iterator on the bad entry. Its key can still be read when the
        // four tag bytes are there, even if the type is unknown.
        EXPECT_EQ(raisedBy([&] { it.key(); }), c.tagReadable ? "(nothing raised)" : c.error);
    }
}

TEST(KVPacketTest, TypedGettersReadTheirTypeAndRefuseOthers) {
    // All entries share key 1, so the getters can tell them apart by type alone.
    auto ok = okWithBody(Bytes()
                             .add32(0x03000001)
                             .add32(0xFFFFFFFF)
                             .add32(0x04000001)
                             .add32(0xFFFFFFFE)
                             .add32(0x05000001)
                             .add64(0x8000000000000001)
                             .add32(0x08000001)
                             .add64(0xFFFFFFFFFFFFFFFD)
                             .add32(0x06000001)
                             .add64(0x1100000000000000)
                             .add64(7)
                             .add32(0x01000001)
                             .add8(2)
                             .addText("hi")
                             .add32(0x07000001)
                             .add32(42)
                             .add64(43));
    KVPacket::Iterator it(ok.get());
    EXPECT_EQ(it.u32(), 0xFFFFFFFFu);
    it.next();
    EXPECT_EQ(it.i32(), -2);
    it.next();
    EXPECT_EQ(it.u64(), 0x8000000000000001u);
    // A refused read does not move the iterator: after all these mismatches a single next() still
    // reaches the S64 entry.
    EXPECT_EQ(raisedBy([&] { it.u32(); }), "KV Entry 0x05000001 type mismatch, need U32");
    EXPECT_EQ(raisedBy([&] { it.i32(); }), "KV Entry 0x05000001 type mismatch, need S32");
    EXPECT_EQ(raisedBy([&] { it.i64(); }), "KV Entry 0x05000001 type mismatch, need S64");
    EXPECT_EQ(raisedBy([&] {
                  UCP::ChatID id;
                  it.cid(id);
              }),
              "KV Entry 0x05000001 type mismatch, need CHATID");
    EXPECT_EQ(raisedBy([&] {
                  Utils::EString s;
                  it.getStr(s);
              }),
              "KV Entry 0x05000001 type mismatch, need String");
    EXPECT_EQ(raisedBy([&] {
                  std::string s;
                  it.getStr(s);
              }),
              "KV Entry 0x05000001 type mismatch, need String");
    EXPECT_EQ(raisedBy([&] {
                  Utils::EConstData d;
                  it.getData(d);
              }),
              "KV Entry 0x05000001 type mismatch, need String");
    it.next();
    EXPECT_EQ(it.i64(), -3);
    // Equal width is not enough: a signed 64-bit entry is refused by the unsigned getter.
    EXPECT_EQ(raisedBy([&] { it.u64(); }), "KV Entry 0x08000001 type mismatch, need U64");
    it.next();
    UCP::ChatID id;
    it.cid(id);
    EXPECT_EQ(id, UCP::ChatID(0x1100000000000000, 7));
    EXPECT_FALSE(id.isPrivate());
    it.next();
    Utils::EConstData data;
    it.getData(data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data), data.size), "hi");
    it.next();
    uint32_t kind = 0;
    uint64_t value = 0;
    it.userDataInfo(kind, value);
    EXPECT_EQ(kind, 42u);
    EXPECT_EQ(value, 43u);
    it.next();
    EXPECT_FALSE(it.isValid());
    // At the end of the body isValid() quietly answers false, but a getter raises, so callers have
    // to check before they read.
    EXPECT_EQ(raisedBy([&] { it.u32(); }), "Bad entry in KVPacket, remain size is 0 (less then 4 bytes)");
}

TEST(KVPacketTest, NextReqSkipsNestedRecords) {
    // 76 { 1, 77 { 2 } } 3, then an unterminated record 78 { 4
    auto ok = okWithBody(Bytes()
                             .add32(0x0000004C)
                             .add32(0x03000001)
                             .add32(1)
                             .add32(0x0000004D)
                             .add32(0x03000002)
                             .add32(2)
                             .add32(0)
                             .add32(0)
                             .add32(0x03000003)
                             .add32(3)
                             .add32(0x0000004E)
                             .add32(0x03000004)
                             .add32(4));
    // Plain next() treats the record's opening tag as an entry without payload and steps inside,
    // to key 1.
    KVPacket::Iterator flat(ok.get());
    flat.next();
    EXPECT_EQ(flat.key(), 1u);

    KVPacket::Iterator it(ok.get());
    // A tag of type 0 with a nonzero key opens a record and a zero tag closes one. Skipping 76
    // goes one level deeper at 77, so the first zero closes 77, the second closes 76, and the walk
    // lands on key 3.
    it.nextReq();
    ASSERT_TRUE(it.isValid());
    EXPECT_EQ(it.tag(), 0x03000003u);
    it.nextReq();  // not a record: as next
    EXPECT_EQ(it.tag(), 0x0000004Eu);
    it.nextReq();  // the record never closes: the walk ends with the body
    EXPECT_FALSE(it.isValid());
}

TEST(KVPacketTest, FindEStrSkipsOtherTypesOfTheKey) {
    auto ok = okWithBody(Bytes().add32(0x0300006A).add32(5).add32(0x01000001).add8(1).addText("x"));
    // Key 106 (0x6A) exists here only as a U32, which gives a null string and no type mismatch
    // error.
    EXPECT_TRUE(ok->kvFindEStr(106).isNull());
    EXPECT_EQ(ok->kvFindEStr(106).size(), 0u);
    EXPECT_EQ(ok->kvFindEStr(1).toString(), "x");

    // The search goes on past the U32 to a later string of the same key. It also accepts the long
    // form for a 3-byte text, which the writer would have stored in the short form.
    auto both = okWithBody(Bytes().add32(0x0300006A).add32(5).add32(0x0200006A).add32(3).addText("tok"));
    EXPECT_EQ(both->kvFindEStr(106).toString(), "tok");
}

}  // namespace
