#pragma once

#include <vector>

// The one object that holds this machine's clipboard for remote control. Called on the SDK thread, inside the
// SDK's call; it never waits for the main thread.
class IDirectorView {
public:
    virtual void getClipboard(int& type, std::vector<unsigned char>& data, std::vector<unsigned char>& extra) = 0;
    virtual void setClipboard(const int& type, const std::vector<unsigned char>& data,
                              const std::vector<unsigned char>& extra) = 0;

protected:
    ~IDirectorView() = default;
};
