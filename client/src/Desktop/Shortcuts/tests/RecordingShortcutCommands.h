// Holds the layer's shortcuts the way the controller does and records the commands that run.
#pragma once

#include "Desktop/Shortcuts/linux/NativeShortcutsLinux.h"

#include <map>
#include <vector>

namespace cvn::testing {

struct RecordingShortcutCommands : Shortcuts::ShortcutCommands {
    void onShortcut(Shortcuts::ID id) override { ran.push_back(id); }
    Shortcuts::ShortcutPtr getShortcut(Shortcuts::ID id) override {
        const auto it = shortcuts.find(id);
        return it == shortcuts.end() ? nullptr : it->second;
    }
    Shortcuts::ShortcutPtr getShortcutByKey(const Shortcuts::Key& key) override {
        for (const auto& [id, s] : shortcuts)
            if (s->getKey() == key) return s;
        return nullptr;
    }
    bool isAvailable(Shortcuts::ID) override { return true; }
    std::map<Shortcuts::ID, Shortcuts::ShortcutPtr> shortcuts;
    std::vector<Shortcuts::ID> ran;
};

}  // namespace cvn::testing
