#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace cvn::gpu {

struct CoreContextProbe {
    // A 3.2 core-profile OpenGL context could be made current.
    bool contextMade = false;
    // Its renderer's name, as the driver reports it.
    std::string renderer;
    // Made, and drawn by a graphics processor rather than a software rasteriser.
    bool hardware = false;
};

// Tries a 3.2 core-profile OpenGL context without a window and drops it again. Main thread only; takes a few
// milliseconds to load the driver.
CoreContextProbe probeCoreContext();

// Mesa's and other drivers' names for rendering on the processor.
bool isSoftwareRenderer(std::string_view renderer);

// Whether the devices folder holds a DRM render node (dri/renderD128 and so on), the node Mesa's drivers draw through.
bool hasRenderNode(const std::filesystem::path& devices = "/dev");

// Whether the devices folder holds a node a graphics processor's OpenGL driver draws through: a DRM render node or
// one of NVIDIA's devices. Without one no context can be drawn by hardware, and nothing need load a driver to tell.
bool hasGraphicsDevice(const std::filesystem::path& devices = "/dev");

// A context drawn by hardware could be made: the probe above, where a graphics device is there to try.
bool hardwareOpenGL();

}  // namespace cvn::gpu
