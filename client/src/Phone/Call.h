#pragma once

namespace Phone {

// A telephone call of the softphone, as far as a meeting made of it uses it. Main thread only.
class Call {
public:
    virtual ~Call() = default;
    // Ends the call.
    virtual void drop() = 0;
};

}  // namespace Phone
