#pragma once

#include <cstddef>
#include <string>

namespace cvn::testing {

// A meeting client without a call whose in-call protocol reads messages as a call's does: the conference handler
// acts on its attendee store, descriptors and controllers. Its SDK-thread work runs on the caller's thread. For the
// in-call fuzz target.
class InCallMessageReader {
public:
    InCallMessageReader();
    ~InCallMessageReader();
    InCallMessageReader(const InCallMessageReader&) = delete;
    InCallMessageReader& operator=(const InCallMessageReader&) = delete;

    // Makes the call's objects anew, reads the conference's start and three attendees (a computer and a
    // telephone leg of one participant among them), then the message, with recording attendee delegates; aborts
    // when a bundle holds a leg of another key. Releases the commands left pending and the call's objects.
    // Returns the attendees stored after the message.
    size_t readAfterJoin(const std::string& message);

    // The same in steps, for measuring: makes the call's objects and reads the opening lines; reads one message
    // (returns the attendees stored); releases the call's objects.
    void begin(const std::string& opening);
    size_t read(const std::string& message);
    void end();
};

}  // namespace cvn::testing
