#pragma once

namespace Team {

// A picture that a chat keeps loaded for its page until the page lets all of them go. Main thread.
class IPooledPicture {
public:
    virtual void release() = 0;

protected:
    ~IPooledPicture() = default;
};

}  // namespace Team
