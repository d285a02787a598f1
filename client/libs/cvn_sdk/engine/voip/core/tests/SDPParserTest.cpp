/*
 * Feeds SDP texts to vz::SDPParser and checks the global record, the media records and the logged
 * complaints. Lines before the first media line fill the global record; later ones go to the media
 * section they follow. Malformed lines are expected to be logged and skipped, not thrown. Several
 * tests depend on line order, because a media record starts from the state parsed before it.
 */
#include "cvn_voip_core/SDPParser.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Media = vz::SDPParser::Media;

// Passes the size explicitly, so zero bytes inside the text reach the parser as well.
void load(vz::SDPParser& parser, const std::string& text) {
    parser.loadData(text.data(), static_cast<uint32_t>(text.size()));
}

// Puts a carriage return before each line feed, which turns the same text into its CRLF form.
std::string withCRLF(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// Mixes regular lines with special cases: a number with trailing letters, a map for a payload type
// that was not offered, an upper-case direction, an address that overrides the global one, and a
// media section with port 0.
const char kAnswer[] =
    "v=0\n"
    "o=- 1 1 IN IP4 10.1.1.1\n"
    "s=-\n"
    "c=IN IP4 10.1.1.1\n"
    "i=connectionId:77x\n"
    "i=mediaip:192.0.2.7:5004\n"
    "t=0 0\n"
    "m=audio 4000 RTP/SAVP 111 0 101\n"
    "a=rtpmap:111 opus/48000/2\n"
    "a=rtpmap:0 PCMU/8000\n"
    "a=rtpmap:99 foo/1\n"
    "a=SENDONLY\n"
    "a=intaddr:10.9.9.9:6000\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:abcd\n"
    "c=IN IP4 10.2.2.2\n"
    "m=video 0 RTP/AVP 96\n"
    "a=rtpmap:96 VP8/90000\n"
    "m=viziano 5000 RTP/AVP\n"
    "a=sendonly2\n"
    "a=recvonly\n";

TEST(SDPParserTest, ReadsAnswer) {
    cvn::testing::LogCapture log;
    vz::SDPParser parser;
    load(parser, kAnswer);

    EXPECT_EQ(parser.global().connectionAddress, "10.1.1.1");
    // The line holds "77x"; reading stops at the first character that is not a digit.
    EXPECT_EQ(parser.global().connectionId, 77u);
    EXPECT_EQ(parser.global().mediaIP, "192.0.2.7");
    EXPECT_EQ(parser.global().mediaPort, 5004u);

    const auto& medias = parser.medias();
    ASSERT_EQ(medias.size(), 3u);
    const Media& audio = *medias[0];
    EXPECT_EQ(audio.name, "audio");
    EXPECT_EQ(audio.port, 4000u);
    EXPECT_EQ(audio.type, 1u);
    EXPECT_EQ(audio.transport, 2u);
    // Comes from "SENDONLY", so the direction is recognised in upper case too.
    EXPECT_EQ(audio.direction, 2);
    EXPECT_EQ(audio.connectionAddress, "10.2.2.2");
    EXPECT_EQ(audio.internalAddress, "10.9.9.9");
    EXPECT_EQ(audio.internalPort, 6000u);
    // The codecs come from the media line, in its order: 111, 0 and 101. The map for 99 adds none,
    // and 101 keeps an empty name because no map names it.
    ASSERT_EQ(audio.codecs.size(), 3u);
    EXPECT_EQ(audio.codecs[0].payloadType, 111);
    EXPECT_EQ(audio.codecs[0].name, "opus");
    EXPECT_EQ(audio.codecs[0].rtpmap, "opus/48000/2");
    EXPECT_EQ(audio.codecs[1].name, "PCMU");
    EXPECT_EQ(audio.codecs[2].name, "");
    // Counts the a= lines of the section: three maps, the direction, the internal address and the
    // crypto line. The c= line is not among them.
    EXPECT_EQ(audio.attributes.size(), 6u);
    EXPECT_EQ(audio.attributes[5], "crypto:1 AES_CM_128_HMAC_SHA1_80 inline:abcd");
    EXPECT_TRUE(log.contains(Log::WRN, "RTP MAP entry not found for [99 foo/1]"));

    // Port 0: kept with defaults, its lines not read.
    const Media& video = *medias[1];
    EXPECT_EQ(video.port, 0u);
    EXPECT_EQ(video.type, 0u);
    EXPECT_EQ(video.transport, 0u);
    EXPECT_TRUE(video.codecs.empty());
    EXPECT_TRUE(video.attributes.empty());
    // Later media start from the global address as it stood.
    EXPECT_EQ(video.connectionAddress, "10.1.1.1");

    const Media& screen = *medias[2];
    EXPECT_EQ(screen.type, 3u);
    // Set by the recvonly line, the last one of the section.
    EXPECT_EQ(screen.direction, 1);
    EXPECT_EQ(screen.attributes[0], "sendonly2");
}

TEST(SDPParserTest, LineEndsGiveTheSameResult) {
    vz::SDPParser lf, crlf;
    load(lf, kAnswer);
    load(crlf, withCRLF(kAnswer));
    // The loop indexes both lists with one counter, so it must not run when the sizes differ.
    ASSERT_EQ(lf.medias().size(), crlf.medias().size());
    for (size_t i = 0; i < lf.medias().size(); ++i) {
        SCOPED_TRACE(i);
        const Media& a = *lf.medias()[i];
        const Media& b = *crlf.medias()[i];
        // A carriage return left at the end of a line would show here, as attributes keep their
        // text.
        EXPECT_EQ(a.attributes, b.attributes);
        EXPECT_EQ(a.connectionAddress, b.connectionAddress);
        EXPECT_EQ(a.direction, b.direction);
        EXPECT_EQ(a.codecs.size(), b.codecs.size());
        EXPECT_EQ(a.internalAddress, b.internalAddress);
    }
    EXPECT_EQ(lf.global().mediaIP, crlf.global().mediaIP);
}

TEST(SDPParserTest, MalformedLinesAreLoggedAndSkipped) {
    struct Case {
        const char* text;
        uint32_t level;
        const char* logged;
    };
    // Each row pairs a text with the level and message it must cause. The last two show that an
    // address with a colon but no port is treated like one without the colon.
    const Case cases[] = {
        {"i=mediaip:10.0.0.1\n", Log::PNC, "Bad media IP value [10.0.0.1]"},
        {"m=audio\na=sendonly\nm=video 5 RTP/AVP 1\n", Log::FLT, "SDPParser - bad media line [audio]"},
        {"m=text 5 RTP/AVP\n", Log::PNC, "Unknown media type [text]"},
        {"m=audio 5 UDP/TLS 1\n", Log::PNC, "Unknown media transport [UDP/TLS]"},
        {"m=audio 5 RTP/AVP 1\na=rtpmap:1\n", Log::PNC, "Bad RTP Map value [1]"},
        {"m=audio 5 RTP/AVP 1\na=intaddr:10.0.0.1\n", Log::PNC, "Can't get internal address from SDP line [10.0.0.1]"},
        {"m=audio 5 RTP/AVP 1\na=intaddr:10.0.0.1:\n", Log::PNC,
         "Can't get internal address from SDP line [10.0.0.1:]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new capture for each row, so that a message from an earlier row cannot satisfy this
        // one.
        cvn::testing::LogCapture log;
        vz::SDPParser parser;
        load(parser, c.text);
        EXPECT_TRUE(log.contains(c.level, c.logged));
    }

    // The bad media line's section is skipped up to the next media line.
    vz::SDPParser parser;
    load(parser, "m=audio\na=sendonly\nm=video 5 RTP/AVP 1\n");
    ASSERT_EQ(parser.medias().size(), 1u);
    EXPECT_EQ(parser.medias()[0]->name, "video");
    // -1 means that no direction was read: the sendonly line belongs to the skipped audio section
    // and must not carry over to video.
    EXPECT_EQ(parser.medias()[0]->direction, -1);

    vz::SDPParser noPort;
    load(noPort, "i=mediaip:10.0.0.1\n");
    // Without a port the whole value is dropped, so the address is not stored on its own.
    EXPECT_EQ(noPort.global().mediaIP, "");
    EXPECT_EQ(noPort.global().mediaPort, 0u);
}

TEST(SDPParserTest, RepeatedMediaReusesItsRecord) {
    cvn::testing::LogCapture log;
    vz::SDPParser parser;
    // The second audio line replaces port, transport and codecs and clears the attributes. The
    // third has port 0 and changes nothing, so 4002 stays and "z" is not recorded.
    load(parser,
         "m=audio 4000 RTP/AVP 0\na=sendonly\na=intaddr:10.0.0.5:7000\na=x\n"
         "m=audio 4002 RTP/SAVP 8 9\na=y\n"
         "m=audio 0 RTP/AVP 3\na=z\n");
    EXPECT_TRUE(log.contains(Log::WRN, "Media [audio] already found in this SDP"));
    ASSERT_EQ(parser.medias().size(), 1u);
    const Media& audio = *parser.medias()[0];
    EXPECT_EQ(audio.port, 4002u);
    EXPECT_EQ(audio.transport, 2u);
    ASSERT_EQ(audio.codecs.size(), 2u);
    EXPECT_EQ(audio.codecs[0].payloadType, 8);
    EXPECT_EQ(audio.attributes, std::vector<std::string>{"y"});
    // Direction and internal address still come from the first section, because the second one has
    // no line that sets them.
    EXPECT_EQ(audio.direction, 2);
    EXPECT_EQ(audio.internalAddress, "10.0.0.5");
}

TEST(SDPParserTest, AMapForAPayloadTypeNotOnTheMediaLineChangesNoCodec) {
    cvn::testing::LogCapture log;
    vz::SDPParser parser;
    load(parser, "m=audio 4000 RTP/AVP 0 8\na=rtpmap:9 G722/8000\na=rtpmap:8 PCMA/8000\n");
    EXPECT_TRUE(log.contains(Log::WRN, "RTP MAP entry not found for [9 G722/8000]"));
    ASSERT_EQ(parser.medias().size(), 1u);
    const Media& audio = *parser.medias()[0];
    ASSERT_EQ(audio.codecs.size(), 2u);
    // The map for 9 matches neither codec, so it must not name the first one by default.
    EXPECT_EQ(audio.codecs[0].name, "");
    EXPECT_EQ(audio.codecs[1].name, "PCMA");
    // The text of either attribute is kept.
    EXPECT_EQ(audio.attributes, (std::vector<std::string>{"rtpmap:9 G722/8000", "rtpmap:8 PCMA/8000"}));
}

TEST(SDPParserTest, NumbersAreReadAsTheEngineReadsThem) {
    vz::SDPParser parser;
    // Ports and payload types take every character as a digit; the connection id takes leading digits only.
    load(parser, "i=connectionId:12ab\nm=audio 1a RTP/AVP 9z\n");
    EXPECT_EQ(parser.global().connectionId, 12u);
    ASSERT_EQ(parser.medias().size(), 1u);
    // 'a' - '0' is 49, so "1a" reads as 10 + 49 = 59. In the same way "9z" becomes 90 + 74 = 164.
    EXPECT_EQ(parser.medias()[0]->port, uint32_t(1 * 10 + ('a' - '0')));
    EXPECT_EQ(parser.medias()[0]->codecs[0].payloadType, 9 * 10 + ('z' - '0'));
}

TEST(SDPParserTest, EmptyAndGarbageInputNeverThrow) {
    // The last text needs its length of 24 spelled out, because a string built from the literal
    // alone would end at the first zero byte.
    const std::string inputs[] = {"",
                                  "\n\n\r\r",
                                  "m=",
                                  "m= ",
                                  "a=rtpmap:",
                                  "m=a 1\na=rtpmap: \na=intaddr::",
                                  std::string("m=audio 1 RTP/AVP 0\0\na=\0", 24)};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input);
        vz::SDPParser parser;
        // What the parser makes of these texts is left open; the test requires just that loading
        // them does not throw.
        EXPECT_NO_THROW(load(parser, input));
    }
}

}  // namespace
