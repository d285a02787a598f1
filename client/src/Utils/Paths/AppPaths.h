#pragma once

#include <filesystem>

namespace Application {

// The application's folders, made by the remote-file manager's start and published by the application object.
// Beneath the modules that fill and read it, so that none of them needs the application object for it.
struct AppPaths {
    std::filesystem::path downloads;
    std::filesystem::path avatars;
    std::filesystem::path voicemails;
    std::filesystem::path resources;
    // The shipped ring, call and key tones.
    std::filesystem::path sounds;
    std::filesystem::path unused;
    std::filesystem::path attachments;
    std::filesystem::path addons;
    std::filesystem::path linkPreviewCache;
    std::filesystem::path videoEffects;
    std::filesystem::path virtualBackgrounds;
    bool ready = false;
};

}  // namespace Application
