#pragma once

#include <cstddef>
#include <iosfwd>

namespace mediakit {
class AudioMixer;
class AudioTransport;
class AudioTransportImpl;
}  // namespace mediakit

namespace cvn::testing {

// A speaker and a microphone of their own formats in one room.
struct EchoRoom {
    const char* name;
    int micRate;
    size_t micChannels;
    int playRate;
    size_t playChannels;
    int playedFirst;  // 10 ms blocks the speaker plays before the microphone starts
};

// Names a table row by the room's name.
void PrintTo(const EchoRoom& room, std::ostream* out);

// A far-end talker (a tone with a little noise, at 16 kHz) joins the mixer; the device callbacks of transport play
// it and record what the microphone hears of it, the first speaker channel at half strength, for five seconds.
// Answers the energy that reached the senders of capture (the transport that processes the recorded side) in the
// last second, or -1 when a callback refused a block or a block did not reach the senders. Test thread only.
double echoReachingSenders(const EchoRoom& room, mediakit::AudioMixer& mixer, mediakit::AudioTransport& transport,
                           mediakit::AudioTransportImpl& capture);

}  // namespace cvn::testing
