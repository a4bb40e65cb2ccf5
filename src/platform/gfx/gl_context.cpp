/*
 * Finds out what the installed OpenGL can do, and supplies helpers that translate formats and
 * allocate storage. ProbeOpenGl opens a hidden window with a temporary context, tries candidate
 * formats on tiny framebuffers, fills an AdapterProbe and deletes the context again. GetGlFormat
 * and GlDepthFormat serve both the probe and the allocators, so a format is tested under the same
 * internal format it is later allocated with. The OpenGL calls act on whichever context is
 * current, so work for a device needs a successful GlContext::MakeCurrent first.
 */
#include "platform/gfx/gl_context.h"

#include "platform/gfx/pixel_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform::gfx {

namespace detail {

bool GlContext::MakeCurrent() const {
    // Tested first because the window and context handles may no longer be valid once the device
    // is gone.
    if (!alive) {
        return false;
    }
    // Asking first skips a costly switch when the context is already current.
    if (SDL_GL_GetCurrentContext() != context) {
        return SDL_GL_MakeCurrent(window, context) == 0;
    }
    return true;
}

// Leaves *out untouched when it returns false, so the result must be checked before use. Depth,
// palette and index formats end there.
bool GetGlFormat(Format format, GlFormat* out) {
    switch (format) {
    case kFmtR5G6B5:
        *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false};
        return true;
    case kFmtX1R5G5B5:
        *out = {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false};
        return true;
    case kFmtA1R5G5B5:
        *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false};
        return true;
    case kFmtA4R4G4B4:
        *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false};
        return true;
    case kFmtR8G8B8:
        *out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false};
        return true;
    case kFmtX8R8G8B8:
        *out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, false};
        return true;
    case kFmtA8R8G8B8:
        *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false};
        return true;
    case kFmtDxt1:
        *out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
        return true;
    // DXT2 and DXT3 share a block layout and differ only in whether colour is premultiplied by
    // alpha, which OpenGL is not told; DXT4 and DXT5 pair up the same way.
    case kFmtDxt2:
    case kFmtDxt3:
        *out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
        return true;
    case kFmtDxt4:
    case kFmtDxt5:
        *out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
        return true;
    default:
        return false;
    }
}

// Returns 0 for anything that is not a listed depth format; AllocateGlRenderbuffer relies on that
// to reject the call.
GLenum GlDepthFormat(Format format) {
    switch (format) {
    case kFmtD16:
        return GL_DEPTH_COMPONENT16;
    case kFmtD24X8:
        return GL_DEPTH_COMPONENT24;
    case kFmtD24S8:
        return GL_DEPTH24_STENCIL8;
    case kFmtD32:
        return GL_DEPTH_COMPONENT32;
    default:
        return 0;
    }
}

// SDL leaves a newly created context current, so the version can be read at once. Returns null if
// creation fails or the version is below 3.3, deleting the context in the second case.
SDL_GLContext CreateContext(SDL_Window* window) {
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        return nullptr;
    }
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // A context older than 3.0 does not know the version queries: they raise an error and leave
    // both numbers at 0, which the test below rejects. The error is cleared so that later checks
    // do not see it.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (major < 3 || (major == 3 && minor < 3)) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    return context;
}

namespace {

// The starting value is a parameter so that one text can yield two different hashes, which
// together fill a 128-bit identifier.
uint64_t Fnv1a(const std::string& text, uint64_t basis) {
    uint64_t h = basis;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

bool Contains(const std::string& haystack, const char* needle) {
    return haystack.find(needle) != std::string::npos;
}

uint32_t GuessVendorId(const std::string& vendor, const std::string& renderer) {
    std::string text = vendor + " " + renderer;
    std::string lower = text;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (Contains(lower, "nvidia")) {
        return 0x10DE;
    }
    // The longer phrase is needed because "ati" alone also occurs in "corporation". "AMD" is
    // looked for in the original spelling, the other words in lower case.
    if (Contains(text, "AMD") || Contains(lower, "radeon") || Contains(lower, "ati technologies")) {
        return 0x1002;
    }
    if (Contains(lower, "intel")) {
        return 0x8086;
    }
    // No known name matched; 0 stands for an unknown vendor.
    return 0;
}

// Attaches a 4 by 4 image of the format to a temporary framebuffer and asks whether it is
// complete. It ends with framebuffer 0 bound, so it suits the probe's own context rather than one
// in the middle of drawing.
bool FramebufferAccepts(GLenum internalFormat, bool depth) {
    GLuint fbo = 0;
    GLuint object = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (depth) {
        glGenRenderbuffers(1, &object);
        glBindRenderbuffer(GL_RENDERBUFFER, object);
        glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, 4, 4);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, object);
        // There is no colour attachment here, and a draw or read buffer that still pointed at one
        // could make the framebuffer incomplete for a reason unrelated to the depth format.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    } else {
        glGenTextures(1, &object);
        glBindTexture(GL_TEXTURE_2D, object);
        // Declares level 0 to be the only one, so the texture is complete without further mip
        // levels.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, object, 0);
    }
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (depth) {
        glDeleteRenderbuffers(1, &object);
    } else {
        glDeleteTextures(1, &object);
    }
    glDeleteFramebuffers(1, &fbo);
    // A refused format may have raised an error above; it is dropped so that it does not spoil a
    // later check.
    while (glGetError() != GL_NO_ERROR) {
    }
    return ok;
}

} // namespace

// The window is handed over even when the context fails, so the caller has to destroy it in both
// cases. The format lists are appended to, so the probe should come in empty.
bool ProbeOpenGl(AdapterProbe* probe, SDL_Window** probeWindow) {
    // Remembered because creating the probe context makes it current in place of the caller's.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    // Must run before the window is created, since SDL reads the OpenGL attributes at that moment.
    uint32_t flags = PrepareDeviceWindow() | SDL_WINDOW_HIDDEN;
    SDL_Window* window =
        SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 16, 16, flags);
    *probeWindow = window;
    if (window == nullptr) {
        return false;
    }
    SDL_GLContext context = CreateContext(window);
    if (context == nullptr) {
        if (previousContext != nullptr) {
            SDL_GL_MakeCurrent(previousWindow, previousContext);
        }
        return false;
    }
    auto text = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        // glGetString may return null, from which a std::string must not be built.
        return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    probe->vendor = text(GL_VENDOR);
    probe->renderer = text(GL_RENDERER);
    probe->version = text(GL_VERSION);
    probe->s3tc = SDL_GL_ExtensionSupported("GL_EXT_texture_compression_s3tc") == SDL_TRUE;
    probe->memoryInfoNvx = SDL_GL_ExtensionSupported("GL_NVX_gpu_memory_info") == SDL_TRUE;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &probe->maxTextureSize);
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &probe->textureUnits);
    if (probe->textureUnits > static_cast<int>(kMaxTextureStages)) {
        probe->textureUnits = static_cast<int>(kMaxTextureStages);
    }
    for (Format f : {kFmtR5G6B5, kFmtX1R5G5B5, kFmtA1R5G5B5, kFmtA4R4G4B4, kFmtX8R8G8B8, kFmtA8R8G8B8}) {
        GlFormat gl;
        if (GetGlFormat(f, &gl) && FramebufferAccepts(gl.internalFormat, false)) {
            probe->renderTargetFormats.push_back(f);
        }
    }
    for (Format f : {kFmtD16, kFmtD24X8, kFmtD24S8, kFmtD32}) {
        if (FramebufferAccepts(GlDepthFormat(f), true)) {
            probe->depthFormats.push_back(f);
        }
    }
    SDL_GL_DeleteContext(context);
    if (previousContext != nullptr) {
        SDL_GL_MakeCurrent(previousWindow, previousContext);
    }

    // The identity only changes when the OpenGL implementation names itself differently.
    std::string name = probe->vendor + "\n" + probe->renderer;
    // Hashing the same name from two starting values gives 128 bits. The line break between vendor
    // and renderer keeps the two parts from running together.
    uint64_t a = Fnv1a(name, 0xCBF29CE484222325ull);
    uint64_t b = Fnv1a(name, 0x84222325CBF29CE4ull);
    probe->identity.data1 = static_cast<uint32_t>(a);
    probe->identity.data2 = static_cast<uint16_t>(a >> 32);
    // Replaces the top four bits with 5, the version field of a UUID: 0xABCD becomes 0x5BCD.
    probe->identity.data3 = static_cast<uint16_t>(((a >> 48) & 0x0FFF) | 0x5000);
    for (int i = 0; i < 8; ++i) {
        probe->identity.data4[i] = static_cast<uint8_t>(b >> (8 * i));
    }
    // Sets the top two bits to binary 10, the standard UUID variant, so 0xFF becomes 0xBF.
    probe->identity.data4[0] = static_cast<uint8_t>((probe->identity.data4[0] & 0x3F) | 0x80);
    probe->vendorId = GuessVendorId(probe->vendor, probe->renderer);
    return true;
}

bool ValidRect(const Rect& rect, uint32_t width, uint32_t height, Format format) {
    // The signs are checked first, so the casts to unsigned cannot turn a negative edge into a
    // huge one.
    if (rect.left < 0 || rect.top < 0 || rect.right <= rect.left || rect.bottom <= rect.top ||
        static_cast<uint32_t>(rect.right) > width || static_cast<uint32_t>(rect.bottom) > height) {
        return false;
    }
    if (IsCompressedFormat(format)) {
        auto edgeOk = [](int32_t v, uint32_t limit) {
            // An edge may stop inside a block only where the surface itself ends. In a 10 by 10
            // surface {8, 8, 10, 10} is accepted, while a right edge of 6 is refused.
            return v % 4 == 0 || static_cast<uint32_t>(v) == limit;
        };
        return rect.left % 4 == 0 && rect.top % 4 == 0 && edgeOk(rect.right, width) &&
               edgeOk(rect.bottom, height);
    }
    return true;
}

// Needs a current context and leaves the texture bound without setting bindingsChanged. A
// generated name stays in *name even when allocation fails, so the caller still has to delete it.
Result AllocateGlTexture(Format format, uint32_t width, uint32_t height, uint32_t levels, GLuint* name) {
    GlFormat gl;
    if (!GetGlFormat(format, &gl) || levels == 0) {
        return kErrInvalidCall;
    }
    // Clears older errors so that the check at the end reports only this allocation.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (*name == 0) {
        glGenTextures(1, name);
    }
    glBindTexture(GL_TEXTURE_2D, *name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Without this limit OpenGL would expect a full mip chain and treat a shorter one as
    // incomplete under a mip filter. Zero levels were refused above, so the subtraction cannot
    // wrap.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    std::vector<uint8_t> zeros;
    for (uint32_t level = 0; level < levels; ++level) {
        // Each side halves until it reaches 1 and stays there: 64 by 16 goes on to 32 by 8, 16 by
        // 4, 8 by 2, 4 by 1, 2 by 1 and 1 by 1.
        uint32_t w = std::max(1u, width >> level);
        uint32_t h = std::max(1u, height >> level);
        if (gl.compressed) {
            // The size passed to OpenGL must match the level's block data exactly, so the buffer
            // is resized for each level.
            zeros.assign(SurfaceBytes(format, w, h), 0);
            glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), gl.internalFormat,
                                   static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                                   static_cast<GLsizei>(zeros.size()), zeros.data());
        } else {
            // The null pointer reserves storage without filling it, so the pixels are undefined
            // until something is uploaded or drawn.
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(gl.internalFormat),
                         static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, gl.format, gl.type, nullptr);
        }
    }
    GLenum error = glGetError();
    if (error == GL_NO_ERROR) {
        return kOk;
    }
    return error == GL_OUT_OF_MEMORY ? kErrOutOfVideoMemory : kErrInvalidCall;
}

// Works like AllocateGlTexture for depth storage: a zero name is generated, an existing one gets
// new storage and loses its old contents, and the renderbuffer stays bound.
Result AllocateGlRenderbuffer(Format depthFormat, uint32_t width, uint32_t height, GLuint* name) {
    GLenum internalFormat = GlDepthFormat(depthFormat);
    if (internalFormat == 0) {
        return kErrInvalidCall;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    if (*name == 0) {
        glGenRenderbuffers(1, name);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, *name);
    glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    GLenum error = glGetError();
    if (error == GL_NO_ERROR) {
        return kOk;
    }
    return error == GL_OUT_OF_MEMORY ? kErrOutOfVideoMemory : kErrInvalidCall;
}

} // namespace detail
} // namespace platform::gfx
