#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include "platform/gfx/gfx_device.h"

#include <cstdint>
#include <string>
#include <vector>

// Internals shared by the device, its resources and the image helpers.
namespace platform::gfx::detail {

// The OpenGL context of one device. Resources keep it alive by a shared pointer; once the device is gone
// (alive false) they no longer touch OpenGL.
struct GlContext {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool alive = false;
    // Set when texture bindings were changed outside the device's draw set-up (uploads, read-backs).
    bool bindingsChanged = false;
    // Framebuffers used to read from and write to surfaces outside drawing.
    GLuint readFbo = 0;
    GLuint writeFbo = 0;
    // Bytes of video memory the default-pool textures may take (0: no limit of our own) and take now.
    uint64_t textureMemoryLimit = 0;
    uint64_t textureMemoryUsed = 0;

    // Makes the context current when another one is; false once the device is gone.
    bool MakeCurrent() const;
};

// How a colour format is handed to OpenGL. Pixel memory keeps the interface's byte order, so X8R8G8B8 and
// A8R8G8B8 are BGRA bytes and the 16-bit formats use the reversed packed types.
struct GlFormat {
    GLenum internalFormat = 0;
    GLenum format = 0;
    GLenum type = 0;
    bool compressed = false;
};

bool GetGlFormat(Format format, GlFormat* out);
GLenum GlDepthFormat(Format format);

// What the probe context found out about the OpenGL implementation; shared by all adapters.
struct AdapterProbe {
    std::string vendor;
    std::string renderer;
    std::string version;
    bool s3tc = false;
    bool memoryInfoNvx = false;
    int maxTextureSize = 0;
    int textureUnits = 0;
    // Formats a framebuffer can render into, as colour or as depth.
    std::vector<Format> renderTargetFormats;
    std::vector<Format> depthFormats;
    Guid identity;
    uint32_t vendorId = 0;
};

// Runs the probe in a hidden window, which is handed to the caller (null when none could be made); false
// when no OpenGL 3.3 compatibility context can be made.
bool ProbeOpenGl(AdapterProbe* probe, SDL_Window** window);

// Creates a GL context for a window with the attributes of PrepareDeviceWindow.
SDL_GLContext CreateContext(SDL_Window* window);

// The modes of one display: every size and refresh SDL lists, once, in each offered display format.
std::vector<DisplayMode> ListModes(int display);
Result DesktopMode(int display, DisplayMode* mode);
void FillCaps(const AdapterProbe& probe, uint32_t adapter, Caps* caps);
bool IsRenderTargetFormat(const AdapterProbe& probe, Format format);
bool IsTextureFormat(const AdapterProbe& probe, Format format);

// A rectangle inside a surface of the size, in whole DXT blocks for compressed formats.
bool ValidRect(const Rect& rect, uint32_t width, uint32_t height, Format format);

// Creates (when *name is 0) or re-specifies a GL texture with the levels of a format; binds it on the active
// unit. kErrOutOfVideoMemory when OpenGL runs out of memory.
Result AllocateGlTexture(Format format, uint32_t width, uint32_t height, uint32_t levels, GLuint* name);
Result AllocateGlRenderbuffer(Format depthFormat, uint32_t width, uint32_t height, GLuint* name);

} // namespace platform::gfx::detail
