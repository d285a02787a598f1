/*
 * Finds out whether OpenGL here would be drawn by a graphics processor. The cheap test reads only
 * file names under the devices folder; when it finds a node, the costly one brings up an EGL
 * display, a core context and a tiny off-screen surface, then judges the renderer's name. A
 * Session on the stack owns what was made so far, so each early return in the probe still tears it
 * down.
 */
#include "cvn_platform_gpu/GlProbe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <system_error>

namespace cvn::gpu {
namespace {

// Matches whole names in a space-separated list, as a plain substring search would take a longer
// name for a shorter one. Looking for EGL_A_foo in "EGL_A_foo2 EGL_A_foo", the first hit is
// followed by 2 and is skipped, the second ends the list and counts. A null list holds nothing;
// the name must not be empty, or the search would not advance.
bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[n] == '\0' || p[n] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// A display that needs no window system where the driver offers one, so the probe works without a session too.
EGLDisplay openDisplay() {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // eglGetProcAddress may return a pointer for a function the driver does not support, so the
    // extension list has to agree.
    if (getPlatformDisplay && hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY) return display;
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

// Everything the probe made, released in reverse order whatever step failed.
struct Session {
    EGLDisplay display = EGL_NO_DISPLAY;
    bool initialized = false;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    bool current = false;

    // Unbinding comes first, since a context or surface that is still current is only marked for
    // destruction; the display goes after the objects made on it.
    ~Session() {
        if (current) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        if (initialized) eglTerminate(display);
        eglReleaseThread();
    }
};

}  // namespace

bool isSoftwareRenderer(std::string_view renderer) {
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static constexpr std::array<const char*, 5> kSoftware = {"llvmpipe", "softpipe", "software rasterizer", "swrast",
                                                             "swiftshader"};
    return lower.empty() || std::any_of(kSoftware.begin(), kSoftware.end(),
                                        [&](const char* name) { return lower.find(name) != std::string::npos; });
}

namespace {

// A name of the prefix and a device number: renderD128, nvidia0 (not nvidiactl or nvidia-uvm).
bool holdsNumbered(const std::filesystem::path& folder, std::string_view prefix) {
    std::error_code ec;
    // The error code keeps a missing or unreadable folder from throwing; it simply holds no match.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name must be longer than the prefix: all_of accepts an empty rest, so a bare renderD
        // would pass without the size check.
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                        [](unsigned char c) { return std::isdigit(c) != 0; }))
            return true;
    }
    return false;
}

}  // namespace

bool hasRenderNode(const std::filesystem::path& devices) { return holdsNumbered(devices / "dri", "renderD"); }

bool hasGraphicsDevice(const std::filesystem::path& devices) {
    return hasRenderNode(devices) || holdsNumbered(devices, "nvidia");
}

bool hardwareOpenGL() { return hasGraphicsDevice() && probeCoreContext().hardware; }

CoreContextProbe probeCoreContext() {
    CoreContextProbe result;
    Session s;
    s.display = openDisplay();
    if (s.display == EGL_NO_DISPLAY) return result;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(s.display, &major, &minor)) return result;
    s.initialized = true;
    // EGL starts each thread on OpenGL ES, so without this the context below would not be a
    // desktop OpenGL one.
    if (!eglBindAPI(EGL_OPENGL_API)) return result;

    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // eglChooseConfig succeeds even when no configuration matches, hence the count.
    if (!eglChooseConfig(s.display, configAttributes, &config, 1, &configs) || configs < 1) return result;

    const EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 2, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    s.context = eglCreateContext(s.display, config, EGL_NO_CONTEXT, contextAttributes);
    if (s.context == EGL_NO_CONTEXT) return result;

    const EGLint surfaceAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    s.surface = eglCreatePbufferSurface(s.display, config, surfaceAttributes);
    if (s.surface == EGL_NO_SURFACE) return result;
    if (!eglMakeCurrent(s.display, s.surface, s.surface, s.context)) return result;
    s.current = true;

    result.contextMade = true;
    // glGetString needs the current context, and its text is copied before Session drops that
    // context.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    result.renderer = renderer ? renderer : "";
    result.hardware = !isSoftwareRenderer(result.renderer);
    return result;
}

}  // namespace cvn::gpu
