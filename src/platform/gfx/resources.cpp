/*
 * Creates the device's textures, buffers and surfaces and moves their contents between CPU memory
 * and OpenGL. Whether a surface's memory_ is empty decides its path: with memory, locks and writes
 * touch that copy and mark the owning texture dirty for a later upload; without it, they go
 * straight to the GL texture. Buffers keep a CPU copy, and the last unlock sends the changed
 * range. ReadSurface and WriteSurface hide the difference, so CopyRects and UpdateTexture work on
 * both kinds. Dirty rectangles live on the texture in level 0 coordinates and are cleared after an
 * upload.
 */
#include "platform/gfx/gfx_device.h"

#include "platform/gfx/image_decode.h"
#include "platform/gfx/impl.h"
#include "platform/gfx/pixel_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::gfx {

using detail::Impl;

namespace {

// Larger vertex and index buffers are refused as out of memory rather than attempted.
constexpr uint32_t kMaxBufferBytes = 256u << 20;

Rect WholeRect(const SurfaceDesc& desc) {
    return Rect{0, 0, static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height)};
}

// Byte offset of a rectangle's first pixel (first block for DXT) in memory of the pitch.
size_t RectOffset(Format format, const Rect& rect, uint32_t pitch) {
    // Needs a colour format, because the table entry is used directly. For DXT the position is
    // counted in blocks: left 8, top 4 in DXT1 with pitch 32 gives 1 * 32 + 2 * 8 = 48.
    const detail::FormatInfo* info = detail::GetFormatInfo(format);
    if (info->compressed) {
        return static_cast<size_t>(rect.top / 4) * pitch + static_cast<size_t>(rect.left / 4) * info->bytes;
    }
    return static_cast<size_t>(rect.top) * pitch + static_cast<size_t>(rect.left) * info->bytes;
}

// Expects right not less than left; a reversed rectangle would become a huge unsigned width.
uint32_t RectWidth(const Rect& r) {
    return static_cast<uint32_t>(r.right - r.left);
}
uint32_t RectHeight(const Rect& r) {
    return static_cast<uint32_t>(r.bottom - r.top);
}

// Copies rowBytes per row and leaves any padding in the destination as it was. The two areas must
// not overlap, and rowBytes should not exceed either pitch.
void CopyRows(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
              uint32_t rowBytes, uint32_t rows) {
    for (uint32_t y = 0; y < rows; ++y) {
        std::memcpy(dest + static_cast<size_t>(y) * destPitch, source + static_cast<size_t>(y) * sourcePitch,
                    rowBytes);
    }
}

// Counts halvings of the longer side down to 1: 256 x 64 gives 9 levels, 1 x 1 gives 1.
uint32_t FullMipCount(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1) {
        ++levels;
    }
    return levels;
}

// Dynamic buffers are expected to be rewritten often; the hint affects the driver's placement, not
// what may be done with the buffer.
GLenum BufferUsage(uint32_t usage) {
    return (usage & kUsageDynamic) != 0 ? GL_STREAM_DRAW : GL_STATIC_DRAW;
}

// Creates the GL buffer of a vertex or index buffer with zeroed contents.
Result CreateGlBuffer(GLenum target, const std::vector<uint8_t>& memory, uint32_t usage, GLuint* name) {
    // Empties errors left by earlier calls, so that the check after glBufferData reports this
    // allocation alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenBuffers(1, name);
    glBindBuffer(target, *name);
    glBufferData(target, static_cast<GLsizeiptr>(memory.size()), memory.data(), BufferUsage(usage));
    GLenum error = glGetError();
    if (error == GL_NO_ERROR) {
        return kOk;
    }
    // The GL name has already been stored at this point; the caller releases the buffer object,
    // whose destructor deletes it.
    return error == GL_OUT_OF_MEMORY ? kErrOutOfVideoMemory : kErrInvalidCall;
}

// Sends the changed part of a buffer's memory to its GL buffer; a discard re-creates the whole store.
void UploadBuffer(GLenum target, GLuint name, const std::vector<uint8_t>& memory, uint32_t usage,
                  bool discard, uint32_t begin, uint32_t end) {
    glBindBuffer(target, name);
    if (discard) {
        // Respecifying the store lets the driver hand out fresh memory while earlier draws still
        // use the old one. The whole copy is sent, so begin and end don't matter here.
        glBufferData(target, static_cast<GLsizeiptr>(memory.size()), memory.data(), BufferUsage(usage));
    } else if (end > begin) {
        glBufferSubData(target, begin, end - begin, memory.data() + begin);
    }
}

} // namespace

// Hands out a pointer into the CPU copy and records what may change; GL sees nothing until
// UnlockBuffer. A size of 0 means everything from offset to the end.
template <typename Buffer>
Result Impl::LockBuffer(Buffer* b, uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
    if (data == nullptr) {
        return kErrInvalidCall;
    }
    *data = nullptr;
    uint32_t length = static_cast<uint32_t>(b->memory_.size());
    // Testing the offset first keeps length - offset from wrapping, and comparing size with the
    // rest avoids an overflowing offset + size.
    if (offset > length || (size != 0 && size > length - offset)) {
        return kErrInvalidCall;
    }
    if (size == 0) {
        size = length - offset;
    }
    // Discard is honoured for dynamic buffers alone. It doesn't clear the CPU copy, so bytes the
    // caller leaves alone keep their old values and are sent along.
    bool dynamic = (b->desc_.usage & kUsageDynamic) != 0;
    if (dynamic && (flags & kLockDiscard) != 0) {
        b->discardPending_ = true;
    }
    // One range covers all writes since the last upload. Locks of 0..16 and 100..116 therefore
    // send 0..116, including the untouched gap, which is harmless because the CPU copy holds
    // current values there.
    if ((flags & kLockReadOnly) == 0 && size > 0) {
        if (b->dirtyEnd_ <= b->dirtyBegin_) {
            b->dirtyBegin_ = offset;
            b->dirtyEnd_ = offset + size;
        } else {
            b->dirtyBegin_ = std::min(b->dirtyBegin_, offset);
            b->dirtyEnd_ = std::max(b->dirtyEnd_, offset + size);
        }
    }
    // Locks may be nested; each one needs its own unlock.
    ++b->lockCount_;
    *data = b->memory_.data() + offset;
    return kOk;
}

// An inner unlock just lowers the count. The last one uploads the collected range, or the whole
// store after a discard, and then empties the range for the next lock.
template <typename Buffer> Result Impl::UnlockBuffer(Buffer* b, GLenum target) {
    if (b->lockCount_ == 0) {
        return kErrInvalidCall;
    }
    if (--b->lockCount_ > 0) {
        return kOk;
    }
    if ((b->discardPending_ || b->dirtyEnd_ > b->dirtyBegin_) && b->gl_->MakeCurrent()) {
        UploadBuffer(target, b->glBuffer_, b->memory_, b->desc_.usage, b->discardPending_, b->dirtyBegin_,
                     b->dirtyEnd_);
    }
    b->discardPending_ = false;
    b->dirtyBegin_ = 0;
    b->dirtyEnd_ = 0;
    return kOk;
}

Resource::~Resource() = default;

Surface::Surface() : Resource(kRTypeSurface) {}

// A texture level shares the GL name of its texture, which deletes it itself; deleting it here too
// would free it under the sibling levels. Depth surfaces own a renderbuffer instead.
Surface::~Surface() {
    if (gl_ != nullptr && gl_->MakeCurrent()) {
        if (container_ == nullptr && glTexture_ != 0) {
            glDeleteTextures(1, &glTexture_);
        }
        if (glRenderbuffer_ != 0) {
            glDeleteRenderbuffers(1, &glRenderbuffer_);
        }
    }
}

Result Surface::GetDesc(SurfaceDesc* desc) const {
    if (desc == nullptr) {
        return kErrInvalidCall;
    }
    *desc = desc_;
    return kOk;
}

// Allows one lock at a time. Surfaces with memory return a pointer into it; lockable surfaces
// living in GL are read into a scratch buffer that UnlockRect writes back. On an invalid rectangle
// or a failed read the caller gets a zeroed LockedRect and the surface stays unlocked.
Result Surface::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
    if (locked == nullptr || locked_) {
        return kErrInvalidCall;
    }
    *locked = LockedRect{};
    Rect r = rect != nullptr ? *rect : WholeRect(desc_);
    if (!detail::ValidRect(r, desc_.width, desc_.height, desc_.format)) {
        return kErrInvalidCall;
    }
    if (!memory_.empty()) {
        // The pitch is that of the full surface, since bits points into the middle of it for a
        // partial rectangle.
        locked->pitch = static_cast<int32_t>(pitch_);
        locked->bits = memory_.data() + RectOffset(desc_.format, r, pitch_);
        // The region is marked when the lock is taken; UnlockRect doesn't mark it again. With
        // kLockNoDirtyUpdate the caller has to report changes through AddDirtyRect.
        if ((flags & kLockReadOnly) == 0 && (flags & kLockNoDirtyUpdate) == 0) {
            Impl::MarkDirty(this, &r);
        }
    } else if (lockable_) {
        // Here the pitch belongs to the rectangle alone, because the scratch buffer holds nothing
        // else. A 10 pixel wide lock of a 16-bit surface has pitch 20, however wide the surface
        // is.
        uint32_t pitch = detail::RowPitch(desc_.format, RectWidth(r));
        lockScratch_.assign(static_cast<size_t>(pitch) * detail::RowCount(desc_.format, RectHeight(r)), 0);
        Result result = Impl::ReadSurface(this, r, lockScratch_.data(), pitch);
        if (Failed(result)) {
            return result;
        }
        locked->pitch = static_cast<int32_t>(pitch);
        locked->bits = lockScratch_.data();
    } else {
        return kErrInvalidCall;
    }
    // The rectangle and flags are kept because UnlockRect receives neither and needs both for
    // writing back.
    locked_ = true;
    lockRect_ = r;
    lockFlags_ = flags;
    return kOk;
}

Result Surface::UnlockRect() {
    if (!locked_) {
        return kErrInvalidCall;
    }
    // Cleared before the write, so a failing write still leaves the surface unlocked and its error
    // is returned.
    locked_ = false;
    if (memory_.empty() && (lockFlags_ & kLockReadOnly) == 0) {
        // The pitch is computed from the same rectangle as in LockRect and so matches the scratch
        // layout.
        Result r = Impl::WriteSurface(this, lockRect_, lockScratch_.data(),
                                      detail::RowPitch(desc_.format, RectWidth(lockRect_)));
        lockScratch_.clear();
        return r;
    }
    lockScratch_.clear();
    return kOk;
}

Texture::Texture() : Resource(kRTypeTexture) {}

// Levels go first: their destructors see a container and leave the shared GL texture for the last
// step here. They are deleted directly because GetSurfaceLevel counts references on the texture,
// not on the level.
Texture::~Texture() {
    for (Surface* level : levels_) {
        delete level;
    }
    // Gives back the amount CreateTexture added, whether or not the context can still be made
    // current.
    if (gl_ != nullptr) {
        gl_->textureMemoryUsed -= videoBytes_;
    }
    if (glTexture_ != 0 && gl_ != nullptr && gl_->MakeCurrent()) {
        glDeleteTextures(1, &glTexture_);
    }
}

Result Texture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const {
    if (level >= levels_.size()) {
        return kErrInvalidCall;
    }
    return levels_[level]->GetDesc(desc);
}

Result Texture::GetSurfaceLevel(uint32_t level, Surface** surface) {
    if (surface == nullptr) {
        return kErrInvalidCall;
    }
    *surface = nullptr;
    if (level >= levels_.size()) {
        return kErrInvalidCall;
    }
    // The reference is taken on the texture, so holding a level keeps the whole texture alive.
    AddRef();
    *surface = levels_[level];
    return kOk;
}

Result Texture::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
    if (level >= levels_.size()) {
        return kErrInvalidCall;
    }
    return levels_[level]->LockRect(locked, rect, flags);
}

Result Texture::UnlockRect(uint32_t level) {
    if (level >= levels_.size()) {
        return kErrInvalidCall;
    }
    return levels_[level]->UnlockRect();
}

// The rectangle is in level 0 pixels; null marks the whole texture, all levels included.
Result Texture::AddDirtyRect(const Rect* rect) {
    if (rect != nullptr &&
        !detail::ValidRect(*rect, levels_[0]->desc_.width, levels_[0]->desc_.height, kFmtUnknown)) {
        return kErrInvalidCall;
    }
    Impl::AddDirtyRegion(this, rect);
    return kOk;
}

VertexBuffer::VertexBuffer() : Resource(kRTypeVertexBuffer) {}

VertexBuffer::~VertexBuffer() {
    if (glBuffer_ != 0 && gl_ != nullptr && gl_->MakeCurrent()) {
        glDeleteBuffers(1, &glBuffer_);
    }
}

Result VertexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
    return Impl::LockBuffer(this, offset, size, data, flags);
}

Result VertexBuffer::Unlock() {
    return Impl::UnlockBuffer(this, GL_ARRAY_BUFFER);
}

Result VertexBuffer::GetDesc(VertexBufferDesc* desc) const {
    if (desc == nullptr) {
        return kErrInvalidCall;
    }
    *desc = desc_;
    return kOk;
}

IndexBuffer::IndexBuffer() : Resource(kRTypeIndexBuffer) {}

IndexBuffer::~IndexBuffer() {
    if (glBuffer_ != 0 && gl_ != nullptr && gl_->MakeCurrent()) {
        glDeleteBuffers(1, &glBuffer_);
    }
}

// Remembered index ranges describe the old contents, so they are dropped before the caller gets
// the pointer.
Result IndexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
    // Even a read-only lock hands out writable memory.
    Impl::ForgetIndexRanges(this);
    return Impl::LockBuffer(this, offset, size, data, flags);
}

Result IndexBuffer::Unlock() {
    return Impl::UnlockBuffer(this, GL_ELEMENT_ARRAY_BUFFER);
}

Result IndexBuffer::GetDesc(IndexBufferDesc* desc) const {
    if (desc == nullptr) {
        return kErrInvalidCall;
    }
    *desc = desc_;
    return kOk;
}

namespace detail {

// Rectangles are stored in level 0 coordinates, so a change to a smaller level marks the whole
// texture instead. Surfaces without a container have nothing to mark.
void Impl::MarkDirty(Surface* s, const Rect* rect) {
    if (s->container_ != nullptr) {
        AddDirtyRegion(s->container_, s->level_ == 0 ? rect : nullptr);
    }
}

namespace {

// The width is widened before multiplying, so areas of large rectangles don't overflow 32 bits.
int64_t RectArea(const Rect& r) {
    return static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
}

Rect RectUnion(const Rect& a, const Rect& b) {
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Touching edges count as inside, so equal rectangles contain each other and a repeated one is not
// stored twice.
bool RectContains(const Rect& outer, const Rect& r) {
    return outer.left <= r.left && outer.top <= r.top && r.right <= outer.right && r.bottom <= outer.bottom;
}

} // namespace

// A texture is clean, wholly dirty, or dirty in a short list of rectangles. A null or covering
// rectangle switches to wholly dirty and empties the list; smaller ones are joined with the list
// where that costs nothing extra.
void Impl::AddDirtyRegion(Texture* t, const Rect* rect) {
    // The conditional yields a temporary copy in both cases, and binding it to the const reference
    // keeps it alive to the end of the function.
    const SurfaceDesc& d = t->levels_.empty() ? SurfaceDesc{} : t->levels_[0]->desc_;
    if (rect == nullptr || t->levels_.empty() || RectContains(*rect, WholeRect(d))) {
        t->dirty_ = true;
        t->dirtyWhole_ = true;
        t->dirtyRectCount_ = 0;
        return;
    }
    // Empty rectangles add nothing, and once the whole texture is dirty a smaller region can't add
    // to it.
    if (rect->right <= rect->left || rect->bottom <= rect->top || (t->dirty_ && t->dirtyWhole_)) {
        return;
    }
    if (!t->dirty_) {
        t->dirty_ = true;
        t->dirtyWhole_ = false;
        t->dirtyRectCount_ = 0;
    }
    Rect added = *rect;
    // A rectangle that joins another without wasting a pixel (a run of glyphs, rows of one picture) is
    // merged with it; the merged one may now join or hold others, so the list is walked again.
    bool merged = true;
    while (merged) {
        merged = false;
        // The list is compacted in place. kept never runs ahead of i, so an entry is read before
        // its slot is overwritten.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < t->dirtyRectCount_; ++i) {
            const Rect& old = t->dirtyRects_[i];
            // If added has already swallowed earlier entries in this walk, an old rectangle
            // covering it covers those too, so nothing is lost by returning.
            if (RectContains(old, added)) {
                // Already covered: what follows in the list stays as it is.
                for (uint32_t j = i; j < t->dirtyRectCount_; ++j) {
                    t->dirtyRects_[kept++] = t->dirtyRects_[j];
                }
                t->dirtyRectCount_ = kept;
                return;
            }
            const Rect joined = RectUnion(old, added);
            // Two 8 x 8 squares side by side join, as 128 <= 64 + 64. Two touching at a corner
            // don't: their union is 256 against 128. Overlap counts in both areas, so overlapping
            // rectangles may join with a few unchanged pixels inside.
            if (RectContains(added, old) || RectArea(joined) <= RectArea(old) + RectArea(added)) {
                added = joined;
                merged = true;
                continue;
            }
            t->dirtyRects_[kept++] = old;
        }
        t->dirtyRectCount_ = kept;
    }
    // With the list full, the new rectangle is joined to the one that grows least, which keeps the
    // count within its fixed array. The result isn't compared with the others again; overlaps
    // merely upload some pixels twice.
    if (t->dirtyRectCount_ == Texture::kMaxDirtyRects) {
        uint32_t best = 0;
        int64_t bestGrowth = std::numeric_limits<int64_t>::max();
        for (uint32_t i = 0; i < t->dirtyRectCount_; ++i) {
            const int64_t growth =
                RectArea(RectUnion(t->dirtyRects_[i], added)) - RectArea(t->dirtyRects_[i]);
            if (growth < bestGrowth) {
                bestGrowth = growth;
                best = i;
            }
        }
        added = RectUnion(t->dirtyRects_[best], added);
        // The last entry fills the hole, since order in the list has no meaning. This frees the
        // slot that the final line writes to.
        t->dirtyRects_[best] = t->dirtyRects_[--t->dirtyRectCount_];
    }
    t->dirtyRects_[t->dirtyRectCount_++] = added;
}

void Impl::ClearDirty(Texture* t) {
    t->dirty_ = false;
    t->dirtyWhole_ = false;
    t->dirtyRectCount_ = 0;
}

// Copies from the CPU memory when there is some, otherwise fetches from GL. The pitch is the
// caller's, and padding bytes in out are not written.
Result Impl::ReadSurface(Surface* s, const Rect& rect, uint8_t* out, uint32_t pitch) {
    const SurfaceDesc& d = s->desc_;
    const FormatInfo* info = GetFormatInfo(d.format);
    if (info == nullptr || !ValidRect(rect, d.width, d.height, d.format)) {
        return kErrInvalidCall;
    }
    uint32_t rowBytes = RowPitch(d.format, RectWidth(rect));
    if (!info->compressed) {
        // RowPitch rounds up to 4 bytes, which would copy bytes beyond the rectangle: 3 pixels of
        // R8G8B8 are 9 bytes, not 12.
        rowBytes = RectWidth(rect) * info->bytes;
    }
    uint32_t rows = RowCount(d.format, RectHeight(rect));
    if (!s->memory_.empty()) {
        CopyRows(s->memory_.data() + RectOffset(d.format, rect, s->pitch_), s->pitch_, out, pitch, rowBytes,
                 rows);
        return kOk;
    }
    if (s->glTexture_ == 0 || !s->gl_->MakeCurrent()) {
        return kErrInvalidCall;
    }
    // The whole level comes back tightly packed; the rectangle is cut out of it.
    GlFormat gl;
    GetGlFormat(d.format, &gl);
    // Counts no padding between rows, so the read relies on a GL pack alignment of 1. A 5 pixel
    // row of a 16-bit format is 10 bytes here, where an alignment of 4 would write 12.
    uint32_t levelPitch = info->compressed ? RowPitch(d.format, d.width) : d.width * info->bytes;
    std::vector<uint8_t> level(static_cast<size_t>(levelPitch) * RowCount(d.format, d.height));
    // While restoreFrom_ is set, the surface's valid pixels are still in that other texture.
    // Reading them there saves the copy back.
    glBindTexture(GL_TEXTURE_2D, s->restoreFrom_ != 0 ? s->restoreFrom_ : s->glTexture_);
    if (info->compressed) {
        glGetCompressedTexImage(GL_TEXTURE_2D, static_cast<GLint>(s->level_), level.data());
    } else {
        glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(s->level_), gl.format, gl.type, level.data());
    }
    // Records that the texture binding was changed behind the device's back.
    s->gl_->bindingsChanged = true;
    size_t offset = info->compressed ? RectOffset(d.format, rect, levelPitch)
                                     : static_cast<size_t>(rect.top) * levelPitch +
                                           static_cast<size_t>(rect.left) * info->bytes;
    CopyRows(level.data() + offset, levelPitch, out, pitch, rowBytes, rows);
    return kOk;
}

// Copies the pixels held in restoreFrom_ into the surface's own texture with a framebuffer blit of
// equal size. The context must already be current. Bindings, colour mask and scissor state are
// left changed; WriteSurface raises bindingsChanged afterwards.
void Impl::RestoreContents(Surface* s) {
    const auto w = static_cast<GLint>(s->desc_.width);
    const auto h = static_cast<GLint>(s->desc_.height);
    // A scissor rectangle left from drawing would clip the blit and leave part of the texture
    // unrestored.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s->gl_->readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->restoreFrom_, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s->gl_->writeFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->glTexture_,
                           static_cast<GLint>(s->level_));
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // From here on reads and writes use the surface's own texture, and the copy isn't repeated.
    s->restoreFrom_ = 0;
}

// Counterpart of ReadSurface. Writes to CPU memory are marked dirty and reach GL later through
// UploadIfDirty; surfaces without memory are updated in GL at once.
Result Impl::WriteSurface(Surface* s, const Rect& rect, const uint8_t* in, uint32_t pitch) {
    const SurfaceDesc& d = s->desc_;
    const FormatInfo* info = GetFormatInfo(d.format);
    if (info == nullptr || !ValidRect(rect, d.width, d.height, d.format)) {
        return kErrInvalidCall;
    }
    uint32_t rowBytes =
        info->compressed ? RowPitch(d.format, RectWidth(rect)) : RectWidth(rect) * info->bytes;
    uint32_t rows = RowCount(d.format, RectHeight(rect));
    if (!s->memory_.empty()) {
        CopyRows(in, pitch, s->memory_.data() + RectOffset(d.format, rect, s->pitch_), s->pitch_, rowBytes,
                 rows);
        MarkDirty(s, &rect);
        return kOk;
    }
    if (s->glTexture_ == 0 || !s->gl_->MakeCurrent()) {
        return kErrInvalidCall;
    }
    // Pixels waiting in another texture have to be brought in before a partial write, or the area
    // around the rectangle would be lost. On a 64 x 64 surface, writing 0,0 to 64,64 replaces
    // everything and skips the blit; writing 0,0 to 32,64 needs it.
    if (s->restoreFrom_ != 0) {
        if (rect.left == 0 && rect.top == 0 && RectWidth(rect) == d.width && RectHeight(rect) == d.height) {
            s->restoreFrom_ = 0;
        } else {
            RestoreContents(s);
        }
    }
    // Rows are repacked without the caller's padding, because GL is given no row length.
    std::vector<uint8_t> packed(static_cast<size_t>(rowBytes) * rows);
    CopyRows(in, pitch, packed.data(), rowBytes, rowBytes, rows);
    GlFormat gl;
    GetGlFormat(d.format, &gl);
    glBindTexture(GL_TEXTURE_2D, s->glTexture_);
    if (info->compressed) {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(s->level_), rect.left, rect.top,
                                  static_cast<GLsizei>(RectWidth(rect)),
                                  static_cast<GLsizei>(RectHeight(rect)), gl.internalFormat,
                                  static_cast<GLsizei>(packed.size()), packed.data());
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(s->level_), rect.left, rect.top,
                        static_cast<GLsizei>(RectWidth(rect)), static_cast<GLsizei>(RectHeight(rect)),
                        gl.format, gl.type, packed.data());
    }
    s->gl_->bindingsChanged = true;
    return kOk;
}

// Brings the GL texture up to date with the CPU copy. Textures without a GL name, as in the system
// memory pool, stay dirty so that UpdateTexture can still see the change. If the context can't be
// made current the marks also stay, and the next call tries again.
void Impl::UploadIfDirty(Texture* t) {
    if (!t->dirty_ || t->glTexture_ == 0 || !t->gl_->MakeCurrent()) {
        return;
    }
    GlFormat gl;
    GetGlFormat(t->format_, &gl);
    glBindTexture(GL_TEXTURE_2D, t->glTexture_);
    // Rectangles say nothing about smaller levels, so a mipmapped texture is sent whole. So is a
    // compressed one.
    if (!t->dirtyWhole_ && t->levels_.size() == 1 && !gl.compressed) {
        // Only the changed rectangles, each packed tightly.
        Surface* s = t->levels_[0];
        const uint32_t bytes = GetFormatInfo(s->desc_.format)->bytes;
        std::vector<uint8_t> packed;
        for (uint32_t i = 0; i < t->dirtyRectCount_; ++i) {
            const Rect& r = t->dirtyRects_[i];
            const uint32_t rowBytes = RectWidth(r) * bytes;
            // The vector is reused from one rectangle to the next, which saves allocations for
            // runs of small updates.
            packed.resize(static_cast<size_t>(rowBytes) * RectHeight(r));
            CopyRows(s->memory_.data() + RectOffset(s->desc_.format, r, s->pitch_), s->pitch_, packed.data(),
                     rowBytes, rowBytes, RectHeight(r));
            glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, r.top, static_cast<GLsizei>(RectWidth(r)),
                            static_cast<GLsizei>(RectHeight(r)), gl.format, gl.type, packed.data());
        }
        ClearDirty(t);
        t->gl_->bindingsChanged = true;
        return;
    }
    for (uint32_t level = 0; level < t->levels_.size(); ++level) {
        Surface* s = t->levels_[level];
        const SurfaceDesc& d = s->desc_;
        std::vector<uint8_t> packed;
        const uint8_t* data = s->memory_.data();
        // The stored rows are padded to 4 bytes, while the upload expects none: 5 pixels of a
        // 16-bit format take 12 bytes in memory but 10 packed. When both agree the memory is
        // passed on without a copy. DXT rows have no padding.
        uint32_t tight = gl.compressed ? s->pitch_ : d.width * GetFormatInfo(d.format)->bytes;
        if (tight != s->pitch_) {
            packed.resize(static_cast<size_t>(tight) * d.height);
            CopyRows(s->memory_.data(), s->pitch_, packed.data(), tight, tight, d.height);
            data = packed.data();
        }
        if (gl.compressed) {
            glCompressedTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0,
                                      static_cast<GLsizei>(d.width), static_cast<GLsizei>(d.height),
                                      gl.internalFormat, static_cast<GLsizei>(s->memory_.size()), data);
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(d.width),
                            static_cast<GLsizei>(d.height), gl.format, gl.type, data);
        }
    }
    ClearDirty(t);
    t->gl_->bindingsChanged = true;
}

// On failure the half-built surface is released and null returned, with the reason in result. The
// context pointer is set first because the resize and the destructor both use it.
Surface* Impl::NewColorSurface(const std::shared_ptr<GlContext>& gl, Format format, uint32_t width,
                               uint32_t height, bool lockable, Result* result) {
    Surface* s = new Surface();
    s->gl_ = gl;
    *result = ResizeColorSurface(s, format, width, height, lockable);
    if (Failed(*result)) {
        s->Release();
        return nullptr;
    }
    return s;
}

// Sets up a surface living in GL alone; memory_ is not filled, so locks go through the scratch
// path when lockable is true. The description already holds the new size when the allocation is
// attempted, even if that then fails.
Result Impl::ResizeColorSurface(Surface* s, Format format, uint32_t width, uint32_t height, bool lockable) {
    s->desc_ = SurfaceDesc{format,
                           kRTypeSurface,
                           kUsageRenderTarget,
                           kPoolDefault,
                           static_cast<uint32_t>(SurfaceBytes(format, width, height)),
                           kMultiSampleNone,
                           width,
                           height};
    s->pitch_ = RowPitch(format, width);
    s->renderable_ = true;
    s->lockable_ = lockable;
    s->gl_->bindingsChanged = true;
    return AllocateGlTexture(format, width, height, 1, &s->glTexture_);
}

// Backed by a renderbuffer, with no texture and no CPU memory, so ReadSurface and WriteSurface
// refuse it. The reported size counts 4 bytes per pixel whatever the depth format, so D16 is
// counted like D24S8.
Surface* Impl::NewDepthSurface(const std::shared_ptr<GlContext>& gl, Format format, uint32_t width,
                               uint32_t height, Result* result) {
    Surface* s = new Surface();
    s->gl_ = gl;
    s->desc_ = SurfaceDesc{
        format, kRTypeSurface, kUsageDepthStencil, kPoolDefault, width * height * 4, kMultiSampleNone,
        width,  height};
    *result = AllocateGlRenderbuffer(format, width, height, &s->glRenderbuffer_);
    if (Failed(*result)) {
        s->Release();
        return nullptr;
    }
    return s;
}

} // namespace detail

// The pool decides where pixels live: default in GL alone, system memory in CPU memory alone,
// managed in both with uploads on demand. Nothing is charged to the memory budget unless the
// creation succeeds.
Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                             Pool pool, Texture** texture) {
    State& s = *s_;
    if (texture == nullptr) {
        return kErrInvalidCall;
    }
    *texture = nullptr;
    uint32_t maxSide = static_cast<uint32_t>(s.probe.maxTextureSize);
    uint32_t fullLevels = FullMipCount(width, height);
    bool renderTarget = (usage & kUsageRenderTarget) != 0;
    // More levels than the full chain are refused. Render targets must be in the default pool,
    // where no CPU copy can fall behind what GL draws.
    if (width == 0 || height == 0 || width > maxSide || height > maxSide || levels > fullLevels ||
        !detail::IsTextureFormat(s.probe, format) || (usage & kUsageDepthStencil) != 0 ||
        (pool != kPoolDefault && pool != kPoolManaged && pool != kPoolSystemMem) ||
        (renderTarget && (pool != kPoolDefault || !detail::IsRenderTargetFormat(s.probe, format)))) {
        return kErrInvalidCall;
    }
    // Zero asks for the full chain down to 1 x 1.
    if (levels == 0) {
        levels = fullLevels;
    }
    // The budget counts default pool textures over all their levels; a limit of 0 means none. A
    // full 256 x 256 A8R8G8B8 chain is 87381 pixels, or 349524 bytes. The sum is 64-bit so it
    // can't wrap before the comparison.
    uint64_t videoBytes = 0;
    if (pool == kPoolDefault) {
        for (uint32_t level = 0; level < levels; ++level) {
            videoBytes +=
                detail::SurfaceBytes(format, std::max(1u, width >> level), std::max(1u, height >> level));
        }
        if (s.gl->textureMemoryLimit != 0 &&
            s.gl->textureMemoryUsed + videoBytes > s.gl->textureMemoryLimit) {
            return kErrOutOfVideoMemory;
        }
    }
    Texture* t = new Texture();
    t->gl_ = s.gl;
    t->format_ = format;
    t->pool_ = pool;
    t->usage_ = usage;
    if (pool != kPoolSystemMem) {
        if (!s.gl->MakeCurrent()) {
            t->Release();
            return kErrDeviceLost;
        }
        Result r = detail::AllocateGlTexture(format, width, height, levels, &t->glTexture_);
        // Set before the result is checked, so a failed allocation is recorded as well.
        s.gl->bindingsChanged = true;
        if (Failed(r)) {
            t->Release();
            return r;
        }
    }
    for (uint32_t level = 0; level < levels; ++level) {
        uint32_t w = std::max(1u, width >> level);
        uint32_t h = std::max(1u, height >> level);
        Surface* surface = new Surface();
        // These are plain pointers with no reference taken: the texture owns its levels, and a
        // counted link back would keep both alive forever.
        surface->owner_ = t;
        surface->gl_ = s.gl;
        surface->container_ = t;
        surface->level_ = level;
        surface->desc_ = SurfaceDesc{format,
                                     kRTypeSurface,
                                     usage,
                                     pool,
                                     static_cast<uint32_t>(detail::SurfaceBytes(format, w, h)),
                                     kMultiSampleNone,
                                     w,
                                     h};
        surface->pitch_ = detail::RowPitch(format, w);
        // Leaving memory_ empty is what later sends reads and writes of this level directly to GL.
        if (pool != kPoolDefault) {
            surface->memory_.assign(detail::SurfaceBytes(format, w, h), 0);
        }
        // All levels share one GL name and differ by level_; it is absent for the system memory
        // pool.
        surface->glTexture_ = t->glTexture_;
        surface->renderable_ = renderTarget;
        t->levels_.push_back(surface);
    }
    // Stored and charged together, so the destructor subtracts exactly what was added.
    t->videoBytes_ = videoBytes;
    s.gl->textureMemoryUsed += videoBytes;
    *texture = t;
    return kOk;
}

// A non-zero fvf must fit at least one vertex of its stride; 0 skips that check. The pool test
// relies on kPoolSystemMem being the highest accepted value.
Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                  VertexBuffer** buffer) {
    State& s = *s_;
    if (buffer == nullptr) {
        return kErrInvalidCall;
    }
    *buffer = nullptr;
    if (length == 0 || (fvf != 0 && length < FvfStride(fvf)) || pool > kPoolSystemMem) {
        return kErrInvalidCall;
    }
    if (length > kMaxBufferBytes) {
        return kErrOutOfVideoMemory;
    }
    if (!s.gl->MakeCurrent()) {
        return kErrDeviceLost;
    }
    VertexBuffer* b = new VertexBuffer();
    b->gl_ = s.gl;
    b->desc_ = VertexBufferDesc{kFmtUnknown, kRTypeVertexBuffer, usage, pool, length, fvf};
    // The CPU copy exists in every pool, since Lock hands out pointers into it. It must be filled
    // before CreateGlBuffer, which takes the size and the zeroed contents from it.
    b->memory_.assign(length, 0);
    Result r = CreateGlBuffer(GL_ARRAY_BUFFER, b->memory_, usage, &b->glBuffer_);
    if (Failed(r)) {
        b->Release();
        return r;
    }
    *buffer = b;
    return kOk;
}

// The buffer must hold at least one index: 2 bytes for 16-bit, 4 for 32-bit. Otherwise it follows
// the same steps as a vertex buffer.
Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                 IndexBuffer** buffer) {
    State& s = *s_;
    if (buffer == nullptr) {
        return kErrInvalidCall;
    }
    *buffer = nullptr;
    if ((format != kFmtIndex16 && format != kFmtIndex32) || length < (format == kFmtIndex32 ? 4u : 2u) ||
        pool > kPoolSystemMem) {
        return kErrInvalidCall;
    }
    if (length > kMaxBufferBytes) {
        return kErrOutOfVideoMemory;
    }
    if (!s.gl->MakeCurrent()) {
        return kErrDeviceLost;
    }
    IndexBuffer* b = new IndexBuffer();
    b->gl_ = s.gl;
    b->desc_ = IndexBufferDesc{format, kRTypeIndexBuffer, usage, pool, length};
    b->memory_.assign(length, 0);
    Result r = CreateGlBuffer(GL_ELEMENT_ARRAY_BUFFER, b->memory_, usage, &b->glBuffer_);
    if (Failed(r)) {
        b->Release();
        return r;
    }
    *buffer = b;
    return kOk;
}

// Multisampling is refused here. The surface has no CPU copy, so whether it can be locked depends
// on the lockable argument.
Result Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultiSampleType multiSample,
                                  bool lockable, Surface** surface) {
    State& s = *s_;
    if (surface == nullptr) {
        return kErrInvalidCall;
    }
    *surface = nullptr;
    uint32_t maxSide = static_cast<uint32_t>(s.probe.maxTextureSize);
    if (width == 0 || height == 0 || width > maxSide || height > maxSide || multiSample != kMultiSampleNone ||
        !detail::IsRenderTargetFormat(s.probe, format)) {
        return kErrInvalidCall;
    }
    if (!s.gl->MakeCurrent()) {
        return kErrDeviceLost;
    }
    // The helper returns null and fills r on failure, so the caller's pointer and the result
    // agree.
    Result r = kOk;
    *surface = Impl::NewColorSurface(s.gl, format, width, height, lockable, &r);
    return r;
}

// Accepts formats found in the probed depth list alone, so a known depth format can still be
// refused on a driver without it.
Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                         MultiSampleType multiSample, Surface** surface) {
    State& s = *s_;
    if (surface == nullptr) {
        return kErrInvalidCall;
    }
    *surface = nullptr;
    uint32_t maxSide = static_cast<uint32_t>(s.probe.maxTextureSize);
    if (width == 0 || height == 0 || width > maxSide || height > maxSide || multiSample != kMultiSampleNone ||
        std::find(s.probe.depthFormats.begin(), s.probe.depthFormats.end(), format) ==
            s.probe.depthFormats.end()) {
        return kErrInvalidCall;
    }
    if (!s.gl->MakeCurrent()) {
        return kErrDeviceLost;
    }
    Result r = kOk;
    *surface = Impl::NewDepthSurface(s.gl, format, width, height, &r);
    return r;
}

// Lives in CPU memory alone and needs no current context. Its side limit is therefore
// kMaxImageSide and not the texture limit of the driver, and any colour format is accepted.
Result Device::CreateImageSurface(uint32_t width, uint32_t height, Format format, Surface** surface) {
    if (surface == nullptr) {
        return kErrInvalidCall;
    }
    *surface = nullptr;
    if (width == 0 || height == 0 || width > detail::kMaxImageSide || height > detail::kMaxImageSide ||
        !detail::IsColorFormat(format)) {
        return kErrInvalidCall;
    }
    Surface* s = new Surface();
    s->gl_ = s_->gl;
    s->desc_ = SurfaceDesc{format,
                           kRTypeSurface,
                           0,
                           kPoolSystemMem,
                           static_cast<uint32_t>(detail::SurfaceBytes(format, width, height)),
                           kMultiSampleNone,
                           width,
                           height};
    s->pitch_ = detail::RowPitch(format, width);
    s->memory_.assign(detail::SurfaceBytes(format, width, height), 0);
    s->lockable_ = true;
    *surface = s;
    return kOk;
}

// Copies without scaling or format conversion. With null sourceRects the whole source is copied
// and count is ignored; with null destPoints each rectangle keeps its position.
Result Device::CopyRects(Surface* source, const Rect* sourceRects, uint32_t count, Surface* dest,
                         const Point* destPoints) {
    if (source == nullptr || dest == nullptr || source == dest || source->locked_ || dest->locked_ ||
        source->desc_.format != dest->desc_.format || !detail::IsColorFormat(source->desc_.format)) {
        return kErrInvalidCall;
    }
    const SurfaceDesc& sd = source->desc_;
    const SurfaceDesc& dd = dest->desc_;
    Rect whole = WholeRect(sd);
    uint32_t n = sourceRects != nullptr ? count : 1;
    // All rectangles are checked before the first is copied, so a bad one leaves the destination
    // untouched. A source of 10,10 to 20,30 placed at 100,50 needs 100,50 to 110,70 to be valid in
    // the destination.
    for (uint32_t i = 0; i < n; ++i) {
        const Rect& r = sourceRects != nullptr ? sourceRects[i] : whole;
        Point p = destPoints != nullptr ? destPoints[sourceRects != nullptr ? i : 0] : Point{r.left, r.top};
        Rect target{p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
        if (!detail::ValidRect(r, sd.width, sd.height, sd.format) ||
            !detail::ValidRect(target, dd.width, dd.height, dd.format)) {
            return kErrInvalidCall;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const Rect& r = sourceRects != nullptr ? sourceRects[i] : whole;
        Point p = destPoints != nullptr ? destPoints[sourceRects != nullptr ? i : 0] : Point{r.left, r.top};
        Rect target{p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
        uint32_t pitch = detail::RowPitch(sd.format, RectWidth(r));
        // Going through a temporary buffer lets either side be in memory or in GL. If a read or
        // write fails midway, rectangles already copied remain.
        std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * detail::RowCount(sd.format, RectHeight(r)));
        Result result = Impl::ReadSurface(source, r, pixels.data(), pitch);
        if (Succeeded(result)) {
            result = Impl::WriteSurface(dest, target, pixels.data(), pitch);
        }
        if (Failed(result)) {
            return result;
        }
    }
    return kOk;
}

// Pushes changes from a system memory texture to a default pool one of the same format. Every
// destination level must match a source level in size before anything is written.
Result Device::UpdateTexture(Texture* source, Texture* dest) {
    if (source == nullptr || dest == nullptr || source->pool_ != kPoolSystemMem ||
        dest->pool_ != kPoolDefault || source->format_ != dest->format_ ||
        source->levels_.size() < dest->levels_.size()) {
        return kErrInvalidCall;
    }
    // A source with more levels lines up at the small end: a 256 x 256 source with 9 levels and a
    // 64 x 64 destination with 7 start at source level 2.
    size_t skip = source->levels_.size() - dest->levels_.size();
    for (size_t i = 0; i < dest->levels_.size(); ++i) {
        const SurfaceDesc& sd = source->levels_[i + skip]->desc_;
        const SurfaceDesc& dd = dest->levels_[i]->desc_;
        if (sd.width != dd.width || sd.height != dd.height) {
            return kErrInvalidCall;
        }
    }
    // The dirty state belongs to the source, not to the pair, so after one update a second
    // destination receives nothing until the source is marked again.
    if (!source->dirty_) {
        return kOk;
    }
    // Rectangles are in source level 0 coordinates and fit the destination only when no level is
    // skipped.
    if (!source->dirtyWhole_ && dest->levels_.size() == 1 && skip == 0) {
        // Only the changed rectangles of the one level go up.
        Surface* from = source->levels_[0];
        for (uint32_t i = 0; i < source->dirtyRectCount_; ++i) {
            const Rect& r = source->dirtyRects_[i];
            Result result = Impl::WriteSurface(
                dest->levels_[0], r, from->memory_.data() + RectOffset(from->desc_.format, r, from->pitch_),
                from->pitch_);
            // Returning without clearing keeps the source dirty, so the next call sends the same
            // rectangles again.
            if (Failed(result)) {
                return result;
            }
        }
        Impl::ClearDirty(source);
        return kOk;
    }
    for (size_t i = 0; i < dest->levels_.size(); ++i) {
        Surface* from = source->levels_[i + skip];
        // Covering the whole level also lets WriteSurface drop pixels still waiting in
        // restoreFrom_ without copying them back.
        Result r =
            Impl::WriteSurface(dest->levels_[i], WholeRect(from->desc_), from->memory_.data(), from->pitch_);
        if (Failed(r)) {
            return r;
        }
    }
    Impl::ClearDirty(source);
    return kOk;
}

} // namespace platform::gfx
