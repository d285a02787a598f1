#pragma once

#include <memory>
#include <string>

namespace IPC {

// A system-wide token named by the application: the process that takes it is the running instance. The platform
// layer provides the implementation.
class UniqueObject : public std::enable_shared_from_this<UniqueObject> {
public:
    virtual ~UniqueObject() = default;
    // True when this process holds the name. The first test in a process takes the name when it is free; a name
    // that cannot be taken counts as held by another instance.
    virtual explicit operator bool() const = 0;
    // Waits, bounded, until another instance has given the name up, and takes it. True when this process holds
    // the name afterwards.
    virtual bool waitForInstanceExit() = 0;

    // A new object for the name; nothing is taken yet.
    static std::shared_ptr<UniqueObject> create(const std::string& name);
};

}  // namespace IPC
