#pragma once

namespace Application {

// The preferences store as the controller set drives it: started first, so that everything after it reads the
// loaded record, and stopped last, which writes the record a final time. Main thread only.
class IPreferencesStore {
public:
    virtual void start() = 0;
    virtual void stop() = 0;

protected:
    ~IPreferencesStore() = default;
};

}  // namespace Application
