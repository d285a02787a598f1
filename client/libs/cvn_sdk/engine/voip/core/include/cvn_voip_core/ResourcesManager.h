#pragma once

#include <string>

namespace vz {

// Where sounds and the noise model lie. Configured before the media engines start, read afterwards; no lock.
class ResourcesManager {
public:
    ResourcesManager();
    ~ResourcesManager();

    // A non-empty path becomes the resources folder (with a final "/") and resets the sound and model folders to
    // "sounds" and "krisp" under it; the folder is logged either way.
    void init(const std::string& path);
    // Relative to the resources folder; an empty text means the resources folder itself.
    void setRingtoneDir(const std::string& dir);
    void setKrispDir(const std::string& dir);
    // The file in the sound folder when something exists there, else the file in the resources folder.
    std::string getRingtonePath(const std::string& fileName) const;
    std::string getKrispPath() const { return krispDir; }

    const std::string& getResourcesPath() const { return resourcesPath; }
    const std::string& getRingtoneDir() const { return ringtoneDir; }

private:
    std::string resourcesPath;
    std::string ringtoneDir;
    std::string krispDir;
};

// Marks a call in progress; Linux does not throttle background processes, so this only logs and hands out a
// token that finishProcessActivity takes back.
void* startProcessActivity();
void finishProcessActivity(void* token);

}  // namespace vz
