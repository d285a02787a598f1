#pragma once

#include <memory>

namespace rz::InstructionSet {
class InstructionSet_Internal;
}

namespace VirtualBackground::Platform {

// Whether the video effects may run on this machine. Any thread; the answer never changes.
class Restrictions {
public:
    static std::shared_ptr<Restrictions> create();

    virtual bool allowed() const;

    // The processor rule over the given facts; warns when it refuses.
    static bool processorAllowed(const rz::InstructionSet::InstructionSet_Internal& cpu);

protected:
    // Owned through the shared pointer that create makes, which destroys the concrete class.
    ~Restrictions() = default;
};

}  // namespace VirtualBackground::Platform
