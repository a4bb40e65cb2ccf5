/*
 * Turns fixed-function drawing calls into OpenGL ones. Setters mostly store a value and raise the
 * dirty bit of its group; sampler settings go to their sampler object at once. A draw checks its
 * vertex and index ranges against the buffers' memory copies, lets PrepareDraw bind the target and
 * send the groups that are dirty, and has SetupArrays describe the vertex layout. Vertices already
 * in screen space are rewritten in a scratch buffer first. Indexed draws need the lowest and
 * highest index used, which are remembered per index buffer until its contents change.
 */
#include "platform/gfx/gfx_device.h"

#include "platform/byte_io.h"
#include "platform/gfx/impl.h"

#include <algorithm>
#include <cstring>

// Render states, texture stages, transforms and draws: the interface's state is kept as given and turned
// into OpenGL state right before a draw.
namespace platform::gfx {

using detail::ColorToFloats;
using detail::IdentityMatrix;
using detail::Impl;

namespace {

// Vectors are rows here, so in Multiply(a, b) the matrix a acts first: world times view takes a
// point through world and then through view.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[i][k] * b.m[k][j];
            }
            out.m[i][j] = sum;
        }
    }
    return out;
}

void ColorValueToFloats(const ColorValue& c, float out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// Unknown values compare as always true, the same as kCmpAlways, so a bad state value lets pixels
// through instead of hiding them.
GLenum GlCompare(uint32_t func) {
    switch (func) {
    case kCmpNever:
        return GL_NEVER;
    case kCmpLess:
        return GL_LESS;
    case kCmpEqual:
        return GL_EQUAL;
    case kCmpLessEqual:
        return GL_LEQUAL;
    case kCmpGreater:
        return GL_GREATER;
    case kCmpNotEqual:
        return GL_NOTEQUAL;
    case kCmpGreaterEqual:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// The kBlendBoth modes name a pair of factors and have no case here; they fall to GL_ONE, and
// PrepareDraw replaces both factors for them.
GLenum GlBlend(uint32_t blend) {
    switch (blend) {
    case kBlendZero:
        return GL_ZERO;
    case kBlendSrcColor:
        return GL_SRC_COLOR;
    case kBlendInvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha:
        return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha:
        return GL_DST_ALPHA;
    case kBlendInvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor:
        return GL_DST_COLOR;
    case kBlendInvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlphaSat:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

GLenum GlBlendOp(uint32_t op) {
    switch (op) {
    case kBlendOpSubtract:
        return GL_FUNC_SUBTRACT;
    case kBlendOpRevSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case kBlendOpMin:
        return GL_MIN;
    case kBlendOpMax:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

GLenum GlAddress(uint32_t mode) {
    switch (mode) {
    case kTaddressMirror:
        return GL_MIRRORED_REPEAT;
    case kTaddressClamp:
        return GL_CLAMP_TO_EDGE;
    case kTaddressBorder:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// GL_NONE for an unknown primitive type.
GLenum GlPrimitive(uint32_t type) {
    switch (type) {
    case kPtPointList:
        return GL_POINTS;
    case kPtLineList:
        return GL_LINES;
    case kPtLineStrip:
        return GL_LINE_STRIP;
    case kPtTriangleList:
        return GL_TRIANGLES;
    case kPtTriangleStrip:
        return GL_TRIANGLE_STRIP;
    case kPtTriangleFan:
        return GL_TRIANGLE_FAN;
    default:
        return GL_NONE;
    }
}

// Number of vertices a draw consumes: 10 triangles need 30 as a list but 12 as a strip or fan. The
// 64-bit result keeps a huge primitive count from wrapping. Callers must have turned away unknown
// types and a count of zero, for which the strip formulas would still give 1 or 2.
uint64_t VertexCount(uint32_t type, uint32_t primitives) {
    uint64_t n = primitives;
    switch (type) {
    case kPtPointList:
        return n;
    case kPtLineList:
        return 2 * n;
    case kPtLineStrip:
        return n + 1;
    case kPtTriangleList:
        return 3 * n;
    default:
        return n + 2;
    }
}

// At stage 0 there is no earlier result, so the current colour is the vertex colour. Selectors
// without a case also read the primary colour.
GLenum GlSource(uint32_t arg, uint32_t stage) {
    switch (arg & kTaSelectMask) {
    case kTaCurrent:
        return stage == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS;
    case kTaTexture:
        return GL_TEXTURE;
    case kTaTFactor:
        return GL_CONSTANT;
    default:
        return GL_PRIMARY_COLOR;
    }
}

// The alpha half of a combiner accepts only alpha operands, so there the replicate flag makes no
// difference. In the colour half it spreads the source's alpha over red, green and blue.
GLenum GlOperand(uint32_t arg, bool alpha) {
    bool complement = (arg & kTaComplement) != 0;
    if (alpha || (arg & kTaAlphaReplicate) != 0) {
        return complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    }
    return complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
}

// One half (colour or alpha) of a stage's operation as a texture-environment combiner.
void SetCombine(bool alpha, uint32_t stage, uint32_t op, uint32_t arg1, uint32_t arg2) {
    // The combiner has separate names for its colour and alpha halves; picking them once lets the
    // switch below serve both.
    const GLenum srcs[3] = {alpha ? GLenum(GL_SRC0_ALPHA) : GLenum(GL_SRC0_RGB),
                            alpha ? GLenum(GL_SRC1_ALPHA) : GLenum(GL_SRC1_RGB),
                            alpha ? GLenum(GL_SRC2_ALPHA) : GLenum(GL_SRC2_RGB)};
    const GLenum operands[3] = {alpha ? GLenum(GL_OPERAND0_ALPHA) : GLenum(GL_OPERAND0_RGB),
                                alpha ? GLenum(GL_OPERAND1_ALPHA) : GLenum(GL_OPERAND1_RGB),
                                alpha ? GLenum(GL_OPERAND2_ALPHA) : GLenum(GL_OPERAND2_RGB)};
    // Fills one combiner input: where the value comes from, and whether its colour or alpha is
    // taken, plain or complemented.
    auto source = [&](int slot, uint32_t arg) {
        glTexEnvi(GL_TEXTURE_ENV, srcs[slot], static_cast<GLint>(GlSource(arg, stage)));
        glTexEnvi(GL_TEXTURE_ENV, operands[slot], static_cast<GLint>(GlOperand(arg, alpha)));
    };
    GLenum func = GL_MODULATE;
    float scale = 1.0f;
    switch (op) {
    case kTopDisable:
        // Only reached for alpha: the stage passes the alpha it was given.
        func = GL_REPLACE;
        source(0, kTaCurrent);
        break;
    case kTopSelectArg1:
        func = GL_REPLACE;
        source(0, arg1);
        break;
    case kTopSelectArg2:
        func = GL_REPLACE;
        source(0, arg2);
        break;
    case kTopModulate2x:
    case kTopModulate4x:
        // OpenGL's combiners have no doubled modulate; the same result comes from the output
        // scale, which accepts just 1, 2 and 4.
        scale = op == kTopModulate2x ? 2.0f : 4.0f;
        source(0, arg1);
        source(1, arg2);
        break;
    case kTopAdd:
        func = GL_ADD;
        source(0, arg1);
        source(1, arg2);
        break;
    // Adds the arguments and subtracts one half: 0.75 and 0.5 give 0.75. The 2x form doubles that
    // to 1.5, which is clamped to 1.
    case kTopAddSigned:
    case kTopAddSigned2x:
        func = GL_ADD_SIGNED;
        scale = op == kTopAddSigned2x ? 2.0f : 1.0f;
        source(0, arg1);
        source(1, arg2);
        break;
    case kTopSubtract:
        func = GL_SUBTRACT;
        source(0, arg1);
        source(1, arg2);
        break;
    case kTopBlendDiffuseAlpha:
    case kTopBlendTextureAlpha:
    case kTopBlendFactorAlpha:
    case kTopBlendCurrentAlpha: {
        // Indexed by the distance from kTopBlendDiffuseAlpha, so the order must follow the
        // operation values. The 0 fills the place of a value that has no case above and so never
        // gets here.
        static const uint32_t kWeights[] = {kTaDiffuse, kTaTexture, kTaTFactor, 0, kTaCurrent};
        // Interpolation gives arg1 * weight + arg2 * (1 - weight). With a weight of 0.25, an arg1
        // of 1 and an arg2 of 0, the result is 0.25. The weight is always an alpha, hence the
        // replicate flag, which the colour half needs.
        func = GL_INTERPOLATE;
        source(0, arg1);
        source(1, arg2);
        source(2, kWeights[op - kTopBlendDiffuseAlpha] | kTaAlphaReplicate);
        break;
    }
    default:
        // Plain modulate, which also stands in for operations without a case.
        source(0, arg1);
        source(1, arg2);
        break;
    }
    glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB, static_cast<GLint>(func));
    // The scale is written each time, also when it is 1, because the unit would otherwise keep the
    // 2 or 4 of an earlier operation.
    glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}

// Tells whether an operation depends on the texture, so that ApplyStages can replace it when none
// is bound. An argument counts only if the operation uses it: a texture in arg2 does not matter to
// kTopSelectArg1. kTopBlendTextureAlpha reads the texture as its weight, whatever its arguments
// are.
bool ReadsTexture(uint32_t op, uint32_t arg1, uint32_t arg2) {
    bool usesArg1 = op != kTopSelectArg2 && op != kTopDisable;
    bool usesArg2 = op != kTopSelectArg1 && op != kTopDisable;
    return op == kTopBlendTextureAlpha || (usesArg1 && (arg1 & kTaSelectMask) == kTaTexture) ||
           (usesArg2 && (arg2 & kTaSelectMask) == kTaTexture);
}

} // namespace

// Sends a stage's filter, wrap, border and level-of-detail settings to its sampler object. Needs a
// current context and samplers made by InitGl. Called for each stage by ResetStates and again
// whenever one of these settings changes.
void Impl::ApplySampler(Device::State& s, uint32_t stage) {
    const uint32_t* t = s.tss[stage];
    GLuint sampler = s.samplers[stage];
    // Filter values above kTexfLinear are treated as linear too.
    bool linearMin = t[kTssMinFilter] >= kTexfLinear;
    GLenum minFilter;
    // OpenGL folds the minification and mip filters into one value. Without a mip filter only the
    // base level is read; a point filter picks the nearest level, and anything higher blends two
    // levels.
    switch (t[kTssMipFilter]) {
    case kTexfNone:
        minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
        break;
    case kTexfPoint:
        minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        break;
    default:
        minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        break;
    }
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                        t[kTssMagFilter] >= kTexfLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(GlAddress(t[kTssAddressU])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(GlAddress(t[kTssAddressV])));
    float border[4];
    ColorToFloats(t[kTssBorderColor], border);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    // The bias is a float kept as its bit pattern, so it is reinterpreted and not converted.
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, BitsFloat(t[kTssMipMapLodBias]));
}

namespace {

// Returns the lowest index of the run and puts the highest into hi; the indices 4, 7, 5 give 4 and
// 7. The run must lie inside memory, as nothing is checked here. An empty run would return
// UINT32_MAX with hi at 0, so callers pass at least one index.
uint32_t ScanIndexRange(const std::vector<uint8_t>& memory, bool wide, uint32_t start, uint32_t count,
                        uint32_t* hi) {
    uint32_t lo = UINT32_MAX;
    *hi = 0;
    const uint64_t indexSize = wide ? 4 : 2;
    // Counts in 64 bits, so that start + count cannot wrap and end the loop early.
    for (uint64_t i = start; i < static_cast<uint64_t>(start) + count; ++i) {
        const uint8_t* p = memory.data() + i * indexSize;
        const uint32_t index = wide ? LoadU32LE(p) : LoadU16LE(p);
        lo = std::min(lo, index);
        *hi = std::max(*hi, index);
    }
    return lo;
}

// Picks the first slot to try for a run. The start sits in the upper half of the key, and the
// shifts and the multiplication bring it down into the low bits that the mask keeps. The mask must
// be a power of two minus one.
size_t DrawRangeSlot(uint32_t start, uint32_t count, size_t mask) {
    uint64_t key = (static_cast<uint64_t>(start) << 32) | count;
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    return static_cast<size_t>(key) & mask;
}

} // namespace

// Empties the table without touching its entries: a slot counts as used only if it carries the
// buffer's present generation. It has to run whenever the index data changes, or IndexRange would
// go on returning ranges of the old data.
void Impl::ForgetIndexRanges(IndexBuffer* b) {
    b->drawRangeCount_ = 0;
    // When the counter wraps to 0, entries left over from long ago could match again. They are all
    // set to 0, which marks a free slot, and counting resumes at 1.
    if (++b->generation_ == 0) {
        for (IndexBuffer::DrawRange& range : b->drawRanges_) {
            range.generation = 0;
        }
        b->generation_ = 1;
    }
}

// Finds the lowest and highest index of a run, scanning the memory only the first time the run is
// drawn. The results sit in an open-addressed hash table inside the index buffer, keyed by start
// and count. Runs that overlap but differ in either number are separate entries.
void Impl::IndexRange(IndexBuffer* b, uint32_t start, uint32_t count, uint32_t* lo, uint32_t* hi) {
    // A table of at most kMaxRanges runs (a little over a megabyte); past that it starts over.
    constexpr size_t kFirstRanges = 64;
    constexpr size_t kMaxRanges = size_t{1} << 16;
    const bool wide = b->desc_.format == kFmtIndex32;
    if (b->lockCount_ > 0) {
        // The memory may still change before the unlock sends it.
        *lo = ScanIndexRange(b->memory_, wide, start, count, hi);
        return;
    }
    std::vector<IndexBuffer::DrawRange>& table = b->drawRanges_;
    if (!table.empty()) {
        const size_t mask = table.size() - 1;
        // Linear probing: a slot of another generation is free and ends the search. The loop has
        // no other bound, so the table must never fill up; the growth rule below keeps at least
        // half of it free.
        for (size_t slot = DrawRangeSlot(start, count, mask);; slot = (slot + 1) & mask) {
            const IndexBuffer::DrawRange& range = table[slot];
            if (range.generation != b->generation_) {
                break;
            }
            if (range.start == start && range.count == count) {
                *lo = range.lo;
                *hi = range.hi;
                return;
            }
        }
    }
    *lo = ScanIndexRange(b->memory_, wide, start, count, hi);
    // Keeps the table at most half full. An empty table grows to 64 slots at the first entry, 32
    // entries fit, and the 33rd doubles it, since 33 * 2 is more than 64.
    if ((b->drawRangeCount_ + 1) * 2 > table.size()) {
        if (table.size() >= kMaxRanges) {
            // At the largest size the table is not enlarged; a new generation frees all its slots
            // and the runs in use are scanned again.
            ForgetIndexRanges(b);
        } else {
            std::vector<IndexBuffer::DrawRange> old;
            old.swap(table);
            table.assign(std::max(kFirstRanges, old.size() * 2), IndexBuffer::DrawRange{});
            b->drawRangeCount_ = 0;
            // Slots depend on the table size, so each live entry has to be placed anew. Entries of
            // older generations are left behind.
            for (const IndexBuffer::DrawRange& range : old) {
                if (range.generation == b->generation_) {
                    size_t slot = DrawRangeSlot(range.start, range.count, table.size() - 1);
                    while (table[slot].generation == b->generation_) {
                        slot = (slot + 1) & (table.size() - 1);
                    }
                    table[slot] = range;
                    ++b->drawRangeCount_;
                }
            }
        }
    }
    // Computed again, because the table may have grown since the search.
    const size_t mask = table.size() - 1;
    size_t slot = DrawRangeSlot(start, count, mask);
    while (table[slot].generation == b->generation_) {
        slot = (slot + 1) & mask;
    }
    table[slot] = IndexBuffer::DrawRange{start, count, *lo, *hi, b->generation_};
    ++b->drawRangeCount_;
}

// Makes the render target the place that drawing and clearing go to. Both PrepareDraw and Clear
// start here.
void Impl::BindDrawTarget(Device::State& s) {
    // After a present the back buffer's pixels are still in the front texture. They must be
    // brought back before anything is drawn over part of them.
    if (s.renderTarget->restoreFrom_ != 0) {
        RestoreContents(s.renderTarget);
        s.dirty |= Device::State::kDirtyRaster;
    }
    // Bound each time, since presenting and reading back leave other framebuffers bound. The
    // attachments are remembered by the framebuffer object, so they are redone only when the dirty
    // bit says so.
    glBindFramebuffer(GL_FRAMEBUFFER, s.drawFbo);
    if ((s.dirty & Device::State::kDirtyFramebuffer) == 0) {
        return;
    }
    Surface* rt = s.renderTarget;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rt->glTexture_,
                           static_cast<GLint>(rt->level_));
    // Both depth and stencil are detached first. Otherwise, going from a D24S8 surface to one with
    // depth alone would leave the old stencil attached.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (s.depthStencil != nullptr) {
        GLenum attachment =
            s.depthStencil->desc_.format == kFmtD24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER,
                                  s.depthStencil->glRenderbuffer_);
    }
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    s.dirty &= ~Device::State::kDirtyFramebuffer;
    // Depth testing also depends on whether a depth surface is bound, so it has to be worked out
    // again.
    s.dirty |= Device::State::kDirtyDepth;
}

// Maps the texture stages to the fixed-function texture units. Each active unit gets a texture,
// the shared texture factor as its constant colour, and one combiner for colour and one for alpha.
void Impl::ApplyStages(Device::State& s) {
    float factor[4];
    ColorToFloats(s.rs[kRsTextureFactor], factor);
    bool ended = false;
    for (uint32_t i = 0; i < s.textureUnits; ++i) {
        const uint32_t* t = s.tss[i];
        glActiveTexture(GL_TEXTURE0 + i);
        // Once a stage is disabled, the later ones are off too, whatever their own settings say.
        ended = ended || t[kTssColorOp] == kTopDisable;
        if (ended) {
            glDisable(GL_TEXTURE_2D);
            continue;
        }
        Texture* texture = s.textures[i];
        bool hasTexture = texture != nullptr && texture->glTexture_ != 0;
        glBindTexture(GL_TEXTURE_2D, hasTexture ? texture->glTexture_ : s.dummyTexture);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
        uint32_t colorOp = t[kTssColorOp];
        uint32_t colorArg1 = t[kTssColorArg1];
        uint32_t alphaOp = t[kTssAlphaOp];
        uint32_t alphaArg1 = t[kTssAlphaArg1];
        // Without a texture, an operation that reads it passes the current colour on unchanged (untextured
        // geometry drawn with the default modulate stage shows its vertex colours).
        if (!hasTexture && ReadsTexture(colorOp, colorArg1, t[kTssColorArg2])) {
            colorOp = kTopSelectArg1;
            colorArg1 = kTaCurrent;
        }
        if (!hasTexture && ReadsTexture(alphaOp, alphaArg1, t[kTssAlphaArg2])) {
            alphaOp = kTopSelectArg1;
            alphaArg1 = kTaCurrent;
        }
        SetCombine(false, i, colorOp, colorArg1, t[kTssColorArg2]);
        SetCombine(true, i, alphaOp, alphaArg1, t[kTssAlphaArg2]);
    }
    // Back to unit 0, so that code which binds a texture without choosing a unit does not hit the
    // last stage.
    glActiveTexture(GL_TEXTURE0);
}

// Brings OpenGL in line with the cached state before a draw. Each dirty bit guards a group of
// states, and a group is sent whole. A state read in a group must raise that group's bit in its
// setter, or its changes would take effect only when something else in the group changes. Needs a
// current context.
void Impl::PrepareDraw(Device::State& s, bool pretransformed) {
    using St = Device::State;
    BindDrawTarget(s);
    // The fog, lighting and transform groups choose different paths for screen-space vertices, so
    // switching between the two kinds must send all three again.
    if (pretransformed != s.lastPretransformed) {
        s.dirty |= St::kDirtyFog | St::kDirtyLighting | St::kDirtyTransform;
        s.lastPretransformed = pretransformed;
    }
    for (uint32_t i = 0; i < s.textureUnits; ++i) {
        // Managed textures keep a copy in memory and are sent to OpenGL here if they changed since
        // the last draw that used them.
        if (s.textures[i] != nullptr && s.textures[i]->pool_ == kPoolManaged) {
            UploadIfDirty(s.textures[i]);
        }
    }
    // Read after the target is bound and the textures are uploaded, so that a binding change
    // flagged by those steps is repaired for this draw and not for the next.
    if (s.gl->bindingsChanged) {
        s.dirty |= St::kDirtyStages;
        s.gl->bindingsChanged = false;
    }
    const uint32_t* rs = s.rs;
    if (s.dirty & St::kDirtyBlend) {
        if (rs[kRsAlphaBlendEnable]) {
            glEnable(GL_BLEND);
            GLenum src = GlBlend(rs[kRsSrcBlend]);
            GLenum dst = GlBlend(rs[kRsDestBlend]);
            // These two source modes set both factors, and the destination blend state is ignored.
            if (rs[kRsSrcBlend] == kBlendBothSrcAlpha) {
                src = GL_SRC_ALPHA;
                dst = GL_ONE_MINUS_SRC_ALPHA;
            } else if (rs[kRsSrcBlend] == kBlendBothInvSrcAlpha) {
                src = GL_ONE_MINUS_SRC_ALPHA;
                dst = GL_SRC_ALPHA;
            }
            glBlendFunc(src, dst);
            glBlendEquation(GlBlendOp(rs[kRsBlendOp]));
        } else {
            glDisable(GL_BLEND);
        }
    }
    if (s.dirty & St::kDirtyDepth) {
        // The depth test needs a surface as well as the state; without one it is turned off
        // whatever kRsZEnable says.
        if (rs[kRsZEnable] != kZbFalse && s.depthStencil != nullptr) {
            glEnable(GL_DEPTH_TEST);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glDepthFunc(GlCompare(rs[kRsZFunc]));
        glDepthMask(rs[kRsZWriteEnable] ? GL_TRUE : GL_FALSE);
        float bias = static_cast<float>(rs[kRsZBias]);
        // OpenGL has a separate offset switch for filled, line and point polygons. All three
        // follow the bias, so it still applies when the fill mode changes.
        for (GLenum mode : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT}) {
            if (rs[kRsZBias] != 0) {
                glEnable(mode);
            } else {
                glDisable(mode);
            }
        }
        // A larger bias draws nearer, like a depth-bias level.
        glPolygonOffset(-bias, -bias);
    }
    if (s.dirty & St::kDirtyAlphaTest) {
        if (rs[kRsAlphaTestEnable]) {
            glEnable(GL_ALPHA_TEST);
        } else {
            glDisable(GL_ALPHA_TEST);
        }
        // The reference is an 8-bit value, and the bits above are dropped: 128 becomes 128 / 255,
        // about 0.502.
        glAlphaFunc(GlCompare(rs[kRsAlphaFunc]), static_cast<float>(rs[kRsAlphaRef] & 0xFF) / 255.0f);
    }
    if (s.dirty & St::kDirtyRaster) {
        // Pictures are rendered upside down in OpenGL's terms (first row on top), which turns the
        // interface's clockwise triangles into counter-clockwise ones.
        switch (rs[kRsCullMode]) {
        // InitGl makes counter-clockwise the front, so the interface's clockwise triangles are
        // front faces here and are culled as GL_FRONT.
        case kCullCw:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        case kCullCcw:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        default:
            glDisable(GL_CULL_FACE);
            break;
        }
        GLenum fill = rs[kRsFillMode] == kFillPoint       ? GL_POINT
                      : rs[kRsFillMode] == kFillWireframe ? GL_LINE
                                                          : GL_FILL;
        glPolygonMode(GL_FRONT_AND_BACK, fill);
        glShadeModel(rs[kRsShadeMode] == kShadeFlat ? GL_FLAT : GL_SMOOTH);
        if (rs[kRsDitherEnable]) {
            glEnable(GL_DITHER);
        } else {
            glDisable(GL_DITHER);
        }
        uint32_t mask = rs[kRsColorWriteEnable];
        glColorMask((mask & kColorWriteRed) != 0, (mask & kColorWriteGreen) != 0,
                    (mask & kColorWriteBlue) != 0, (mask & kColorWriteAlpha) != 0);
        // Colour sum adds the secondary colour, which SetupArrays takes from the vertex's specular
        // field, after texturing.
        if (rs[kRsSpecularEnable]) {
            glEnable(GL_COLOR_SUM);
        } else {
            glDisable(GL_COLOR_SUM);
        }
    }
    if (s.dirty & St::kDirtyFog) {
        // The table mode has priority, and the vertex mode counts only when the table mode is
        // none. Both end up as the same per-fragment fog. Vertices already in screen space are
        // drawn without fog.
        uint32_t mode = rs[kRsFogTableMode] != kFogNone ? rs[kRsFogTableMode] : rs[kRsFogVertexMode];
        if (rs[kRsFogEnable] && mode != kFogNone && !pretransformed) {
            glEnable(GL_FOG);
            glFogi(GL_FOG_MODE, mode == kFogLinear ? GL_LINEAR : mode == kFogExp ? GL_EXP : GL_EXP2);
            glFogf(GL_FOG_START, BitsFloat(rs[kRsFogStart]));
            glFogf(GL_FOG_END, BitsFloat(rs[kRsFogEnd]));
            glFogf(GL_FOG_DENSITY, BitsFloat(rs[kRsFogDensity]));
            float color[4];
            ColorToFloats(rs[kRsFogColor] | 0xFF000000, color);
            glFogfv(GL_FOG_COLOR, color);
        } else {
            glDisable(GL_FOG);
        }
    }
    if (s.dirty & St::kDirtyLighting) {
        // While colour material is on, the tracked properties follow the vertex colour and ignore
        // glMaterial. It is turned off first so that the material values below are stored.
        glDisable(GL_COLOR_MATERIAL);
        if (rs[kRsLighting] && !pretransformed) {
            glEnable(GL_LIGHTING);
            float v[4];
            ColorToFloats(rs[kRsAmbient], v);
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, v);
            glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, rs[kRsLocalViewer] ? 1 : 0);
            ColorValueToFloats(s.material.diffuse, v);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, v);
            ColorValueToFloats(s.material.ambient, v);
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, v);
            ColorValueToFloats(s.material.specular, v);
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, v);
            ColorValueToFloats(s.material.emissive, v);
            glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, v);
            // OpenGL accepts a shininess from 0 to 128 and rejects other values with an error,
            // which would leave the previous one in force.
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(s.material.power, 0.0f, 128.0f));
            if (rs[kRsNormalizeNormals]) {
                glEnable(GL_NORMALIZE);
            } else {
                glDisable(GL_NORMALIZE);
            }
            // OpenGL can let the vertex colour drive one property, or ambient and diffuse
            // together. The emissive source is looked at first, then ambient, then diffuse. With
            // the default states and a diffuse colour in the vertex, this gives GL_DIFFUSE.
            GLenum track = 0;
            if (rs[kRsColorVertex] && (s.fvf & kFvfDiffuse)) {
                if (rs[kRsEmissiveMaterialSource] == kMcsColor1) {
                    track = GL_EMISSION;
                } else if (rs[kRsAmbientMaterialSource] == kMcsColor1) {
                    track = rs[kRsDiffuseMaterialSource] == kMcsColor1 ? GL_AMBIENT_AND_DIFFUSE : GL_AMBIENT;
                } else if (rs[kRsDiffuseMaterialSource] == kMcsColor1) {
                    track = GL_DIFFUSE;
                }
            }
            if (track != 0) {
                // The property is chosen before tracking is enabled; the other way round, the
                // current colour would first overwrite the property tracked before.
                glColorMaterial(GL_FRONT_AND_BACK, track);
                glEnable(GL_COLOR_MATERIAL);
            }
        } else {
            glDisable(GL_LIGHTING);
        }
    }
    if (s.dirty & St::kDirtyStages) {
        ApplyStages(s);
    }
    if (s.dirty & St::kDirtyTransform) {
        const Viewport& vp = s.viewport;
        glViewport(static_cast<GLint>(vp.x), static_cast<GLint>(vp.y), static_cast<GLsizei>(vp.width),
                   static_cast<GLsizei>(vp.height));
        // At least 1, since both values are divisors below.
        float w = static_cast<float>(std::max(1u, vp.width));
        float h = static_cast<float>(std::max(1u, vp.height));
        if (pretransformed) {
            // Screen positions map to the viewport; +0.5 puts pixel centres on whole coordinates.
            Matrix o;
            // Scales and shifts screen positions to -1..1. In a viewport at x 0 that is 640 wide,
            // x = 0 becomes 1/640 - 1, which OpenGL maps to window position 0.5, the centre of the
            // first pixel. With the viewport at x 100 and 200 wide, x = 100 becomes -0.995 and
            // lands on 100.5. Depth z becomes 2z - 1.
            o.m[0][0] = 2.0f / w;
            o.m[1][1] = 2.0f / h;
            o.m[2][2] = 2.0f;
            o.m[3][0] = (1.0f - 2.0f * static_cast<float>(vp.x)) / w - 1.0f;
            o.m[3][1] = (1.0f - 2.0f * static_cast<float>(vp.y)) / h - 1.0f;
            o.m[3][2] = -1.0f;
            o.m[3][3] = 1.0f;
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(&o.m[0][0]);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            // These vertices carry their final depth, so the viewport's depth range is not applied
            // to them a second time.
            glDepthRange(0.0, 1.0);
        } else {
            // Row-major matrices with row vectors are OpenGL's column-major ones with column vectors, so
            // they load as they are. The clip-space fix-up flips y (first row on top), maps depth 0..1 to
            // OpenGL's -1..1 and moves pixel centres onto whole coordinates.
            Matrix modelView = Multiply(s.world, s.view);
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixf(&modelView.m[0][0]);
            // For a viewport 640 wide, the shift of 1/640 in x is half a pixel, because the range
            // from -1 to 1 spans the 640 pixels. Depth becomes 2z - w, so z = 0 gives -1 and z = w
            // gives 1 after the division. The offsets sit in the last row, so they are scaled by w
            // and survive that division.
            Matrix fix = IdentityMatrix();
            fix.m[1][1] = -1.0f;
            fix.m[2][2] = 2.0f;
            fix.m[3][0] = 1.0f / w;
            fix.m[3][1] = 1.0f / h;
            fix.m[3][2] = -1.0f;
            // The fix-up comes second because it works on clip coordinates, which the projection
            // produces.
            Matrix projection = Multiply(s.projection, fix);
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(&projection.m[0][0]);
            glMatrixMode(GL_MODELVIEW);
            glDepthRange(vp.minZ, vp.maxZ);
        }
    }
    // Each group has been dealt with above. A bit raised during this function for a group already
    // passed would be lost here.
    s.dirty = 0;
}

// Describes the vertex layout of s.fvf to OpenGL. With a null base, the pointers are byte offsets
// into the bound GL_ARRAY_BUFFER; with a base, they are plain memory addresses and no array buffer
// may be bound. The caller must bind accordingly beforehand. Fields follow each other in a fixed
// order, so off has to advance past each one present.
void Impl::SetupArrays(Device::State& s, const uint8_t* base, size_t offset) {
    uint32_t fvf = s.fvf;
    GLsizei stride = static_cast<GLsizei>(s.streamStride);
    auto at = [&](size_t off) -> const void* {
        if (base != nullptr) {
            return base + offset + off;
        }
        return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset + off));
    };
    uint32_t position = fvf & kFvfPositionMask;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(position == kFvfXyzRhw ? 4 : 3, GL_FLOAT, stride, at(0));
    size_t off = position == kFvfXyzRhw ? 16 : 12 + 4 * ((position - kFvfXyz) / 2);
    if (fvf & kFvfNormal) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, at(off));
        off += 12;
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
        // With the normal array off, OpenGL uses the current normal, which an earlier draw may
        // have left undefined. The same goes for the colours and texture coordinates set below.
        glNormal3f(0.0f, 0.0f, 1.0f);
    }
    if (fvf & kFvfPSize) {
        // The point size is stepped over, not used; leaving this out would shift the colours and
        // texture coordinates by 4 bytes.
        off += 4;
    }
    if (fvf & kFvfDiffuse) {
        glEnableClientState(GL_COLOR_ARRAY);
        // Colours are packed 32-bit values with blue in the lowest byte. GL_BGRA in place of a
        // component count reads them in that order without conversion.
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, at(off));
        off += 4;
    } else {
        glDisableClientState(GL_COLOR_ARRAY);
        // White leaves a texture unchanged when the first stage multiplies it with the vertex
        // colour.
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (fvf & kFvfSpecular) {
        glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
        glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, at(off));
        off += 4;
    } else {
        glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
        glSecondaryColor3f(0.0f, 0.0f, 0.0f);
    }
    uint32_t sets = std::min(8u, (fvf & kFvfTexCountMask) >> kFvfTexCountShift);
    size_t setOffset[8] = {};
    GLint setSize[8] = {};
    for (uint32_t i = 0; i < sets; ++i) {
        // The format code has two bits per coordinate set, from bit 16 on: 0 stands for 2 floats,
        // 1 for 3, 2 for 4 and 3 for 1. If set 0 has code 1, it takes 12 bytes and set 1 starts 12
        // bytes after it.
        static const GLint kFloats[4] = {2, 3, 4, 1};
        setOffset[i] = off;
        setSize[i] = kFloats[(fvf >> (16 + 2 * i)) & 3];
        off += 4 * static_cast<size_t>(setSize[i]);
    }
    // Any unit may read any set, and several may share one, which is why the offsets of all sets
    // are worked out first.
    for (uint32_t unit = 0; unit < s.textureUnits; ++unit) {
        glClientActiveTexture(GL_TEXTURE0 + unit);
        uint32_t set = s.tss[unit][kTssTexCoordIndex] & 0xFFFF;
        if (set < sets) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(setSize[set], GL_FLOAT, stride, at(setOffset[set]));
        } else {
            // A unit that asks for a set the vertex does not have gets the constant coordinate (0,
            // 0), so the whole primitive samples one point.
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glMultiTexCoord4f(GL_TEXTURE0 + unit, 0.0f, 0.0f, 0.0f, 1.0f);
        }
    }
    // The pointer calls for texture coordinates act on the selected client unit; unit 0 is the
    // state other code starts from.
    glClientActiveTexture(GL_TEXTURE0);
}

// Stores a copy of the matrix. World, view and projection are multiplied together only in
// PrepareDraw, so setting all three before a draw costs a single update.
Result Device::SetTransform(TransformState state, const Matrix* matrix) {
    State& s = *s_;
    if (matrix == nullptr) {
        return kErrInvalidCall;
    }
    switch (state) {
    case kTsWorld:
        s.world = *matrix;
        break;
    case kTsView:
        s.view = *matrix;
        break;
    case kTsProjection:
        s.projection = *matrix;
        break;
    default:
        if (state >= kTsTexture0 && state < kTsTexture0 + kMaxTextureStages) {
            s.textureMatrices[state - kTsTexture0] = *matrix;
            return kOk;
        }
        return kErrInvalidCall;
    }
    s.dirty |= State::kDirtyTransform;
    return kOk;
}

Result Device::GetTransform(TransformState state, Matrix* matrix) const {
    const State& s = *s_;
    if (matrix == nullptr) {
        return kErrInvalidCall;
    }
    switch (state) {
    case kTsWorld:
        *matrix = s.world;
        return kOk;
    case kTsView:
        *matrix = s.view;
        return kOk;
    case kTsProjection:
        *matrix = s.projection;
        return kOk;
    default:
        if (state >= kTsTexture0 && state < kTsTexture0 + kMaxTextureStages) {
            *matrix = s.textureMatrices[state - kTsTexture0];
            return kOk;
        }
        return kErrInvalidCall;
    }
}

Result Device::SetViewport(const Viewport* viewport) {
    State& s = *s_;
    if (viewport == nullptr) {
        return kErrInvalidCall;
    }
    const SurfaceDesc& rt = s.renderTarget->desc_;
    // Added in 64 bits: x = 0xFFFFFFFF with a width of 2 would wrap to 1 in 32 bits and pass the
    // check against the target's width.
    uint64_t right = static_cast<uint64_t>(viewport->x) + viewport->width;
    uint64_t bottom = static_cast<uint64_t>(viewport->y) + viewport->height;
    if (viewport->width == 0 || viewport->height == 0 || right > rt.width || bottom > rt.height ||
        !(viewport->minZ >= 0.0f && viewport->minZ <= 1.0f && viewport->maxZ >= 0.0f &&
          viewport->maxZ <= 1.0f)) {
        return kErrInvalidCall;
    }
    s.viewport = *viewport;
    s.dirty |= State::kDirtyTransform;
    return kOk;
}

Result Device::GetViewport(Viewport* viewport) const {
    if (viewport == nullptr) {
        return kErrInvalidCall;
    }
    *viewport = s_->viewport;
    return kOk;
}

Result Device::SetMaterial(const Material* material) {
    if (material == nullptr) {
        return kErrInvalidCall;
    }
    s_->material = *material;
    s_->dirty |= State::kDirtyLighting;
    return kOk;
}

Result Device::GetMaterial(Material* material) const {
    if (material == nullptr) {
        return kErrInvalidCall;
    }
    *material = s_->material;
    return kOk;
}

// Stores any value without judging it; the Gl helper functions give unknown values a default at
// draw time. The switch decides which group PrepareDraw has to send again, so a state newly read
// there needs a case here too.
Result Device::SetRenderState(RenderState state, uint32_t value) {
    State& s = *s_;
    if (state >= kRenderStateCount) {
        return kErrInvalidCall;
    }
    s.rs[state] = value;
    switch (state) {
    case kRsSrcBlend:
    case kRsDestBlend:
    case kRsAlphaBlendEnable:
    case kRsBlendOp:
        s.dirty |= State::kDirtyBlend;
        break;
    case kRsZEnable:
    case kRsZWriteEnable:
    case kRsZFunc:
    case kRsZBias:
        s.dirty |= State::kDirtyDepth;
        break;
    case kRsAlphaTestEnable:
    case kRsAlphaRef:
    case kRsAlphaFunc:
        s.dirty |= State::kDirtyAlphaTest;
        break;
    case kRsFillMode:
    case kRsShadeMode:
    case kRsCullMode:
    case kRsDitherEnable:
    case kRsSpecularEnable:
    case kRsColorWriteEnable:
        s.dirty |= State::kDirtyRaster;
        break;
    case kRsFogEnable:
    case kRsFogColor:
    case kRsFogTableMode:
    case kRsFogVertexMode:
    case kRsFogStart:
    case kRsFogEnd:
    case kRsFogDensity:
        s.dirty |= State::kDirtyFog;
        break;
    case kRsLighting:
    case kRsAmbient:
    case kRsColorVertex:
    case kRsLocalViewer:
    case kRsNormalizeNormals:
    case kRsDiffuseMaterialSource:
    case kRsSpecularMaterialSource:
    case kRsAmbientMaterialSource:
    case kRsEmissiveMaterialSource:
        s.dirty |= State::kDirtyLighting;
        break;
    case kRsTextureFactor:
        s.dirty |= State::kDirtyStages;
        break;
    default:
        // States without a group are just kept for GetRenderState.
        break;
    }
    return kOk;
}

Result Device::GetRenderState(RenderState state, uint32_t* value) const {
    if (state >= kRenderStateCount || value == nullptr) {
        return kErrInvalidCall;
    }
    *value = s_->rs[state];
    return kOk;
}

// Binds a texture, or unbinds the stage when texture is null. The device holds a reference for as
// long as the texture is bound.
Result Device::SetTexture(uint32_t stage, Texture* texture) {
    State& s = *s_;
    if (stage >= kMaxTextureStages) {
        return kErrInvalidCall;
    }
    // The new reference comes first, so that setting the texture already bound cannot destroy it.
    // SetStreamSource and SetIndices keep to the same order.
    if (texture != nullptr) {
        texture->AddRef();
    }
    if (s.textures[stage] != nullptr) {
        s.textures[stage]->Release();
    }
    s.textures[stage] = texture;
    s.dirty |= State::kDirtyStages;
    return kOk;
}

// An empty stage is not an error: it gives kOk and a null pointer. A texture is returned with a
// reference that the caller must release.
Result Device::GetTexture(uint32_t stage, Texture** texture) {
    if (stage >= kMaxTextureStages || texture == nullptr) {
        return kErrInvalidCall;
    }
    *texture = s_->textures[stage];
    if (*texture != nullptr) {
        (*texture)->AddRef();
    }
    return kOk;
}

Result Device::SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) {
    State& s = *s_;
    if (stage >= kMaxTextureStages || type >= kTextureStageStateCount) {
        return kErrInvalidCall;
    }
    s.tss[stage][type] = value;
    switch (type) {
    case kTssColorOp:
    case kTssColorArg1:
    case kTssColorArg2:
    case kTssAlphaOp:
    case kTssAlphaArg1:
    case kTssAlphaArg2:
        s.dirty |= State::kDirtyStages;
        break;
    case kTssAddressU:
    case kTssAddressV:
    case kTssBorderColor:
    case kTssMagFilter:
    case kTssMinFilter:
    case kTssMipFilter:
    case kTssMipMapLodBias:
        // Sampler objects are changed at once and not at the next draw, which needs the device's
        // context to be current.
        if (s.gl->MakeCurrent()) {
            Impl::ApplySampler(s, stage);
        }
        break;
    default:
        // Other types are only stored. kTssTexCoordIndex needs no dirty bit, because SetupArrays
        // reads it at each draw.
        break;
    }
    return kOk;
}

Result Device::GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) const {
    if (stage >= kMaxTextureStages || type >= kTextureStageStateCount || value == nullptr) {
        return kErrInvalidCall;
    }
    *value = s_->tss[stage][type];
    return kOk;
}

// Takes a vertex format code. Codes for which FvfStride gives 0 are refused, and the draw calls
// treat a stored 0 as no format set, the state after a reset.
Result Device::SetVertexShader(uint32_t fvf) {
    if (FvfStride(fvf) == 0) {
        return kErrInvalidCall;
    }
    s_->fvf = fvf;
    // Whether the vertex colour drives the material depends on the diffuse flag in the format. The
    // layout itself needs no bit, as SetupArrays runs at each draw.
    s_->dirty |= State::kDirtyLighting;
    return kOk;
}

Result Device::GetVertexShader(uint32_t* fvf) const {
    if (fvf == nullptr) {
        return kErrInvalidCall;
    }
    *fvf = s_->fvf;
    return kOk;
}

// Only stream 0 exists. The stride is not compared with the vertex format here, because the format
// may be set later; the draw calls make that check.
Result Device::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) {
    State& s = *s_;
    if (stream != 0) {
        return kErrInvalidCall;
    }
    if (buffer != nullptr) {
        buffer->AddRef();
    }
    if (s.stream != nullptr) {
        s.stream->Release();
    }
    s.stream = buffer;
    s.streamStride = stride;
    return kOk;
}

Result Device::SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex) {
    State& s = *s_;
    if (buffer != nullptr) {
        buffer->AddRef();
    }
    if (s.indices != nullptr) {
        s.indices->Release();
    }
    s.indices = buffer;
    s.baseVertex = baseVertexIndex;
    return kOk;
}

namespace {

// Screen positions with reciprocal w become homogeneous points (x, y, z scaled by w), so that OpenGL's
// division gives the screen position back and interpolates perspective-correctly.
void ConvertPretransformed(const uint8_t* source, uint8_t* dest, uint32_t count, uint32_t stride) {
    // Whole vertices are copied first, so that colours and texture coordinates come along; after
    // that only the 16 bytes of the position are replaced. Going through memcpy avoids any demand
    // on the alignment of the vertices.
    std::memcpy(dest, source, static_cast<size_t>(count) * stride);
    for (uint32_t i = 0; i < count; ++i) {
        float v[4];
        std::memcpy(v, dest + static_cast<size_t>(i) * stride, sizeof v);
        // The fourth component is 1/w. With 0.5, w is 2 and x = 100 becomes 200, which OpenGL
        // divides by 2 to get 100 again. A value of 0 would mean dividing by zero, so w is taken
        // as 1.
        float w = v[3] != 0.0f ? 1.0f / v[3] : 1.0f;
        float out[4] = {v[0] * w, v[1] * w, v[2] * w, w};
        std::memcpy(dest + static_cast<size_t>(i) * stride, out, sizeof out);
    }
}

} // namespace

// Draws consecutive vertices of the stream. Bad arguments are reported first; after that, a lost
// device makes the call do nothing and return kOk, so a program may go on drawing until Present
// tells it of the loss.
Result Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    State& s = *s_;
    GLenum mode = GlPrimitive(type);
    if (mode == GL_NONE || s.stream == nullptr || s.fvf == 0 || s.streamStride < FvfStride(s.fvf)) {
        return kErrInvalidCall;
    }
    if (primitiveCount == 0) {
        return kOk;
    }
    uint64_t count = VertexCount(type, primitiveCount);
    uint64_t stride = s.streamStride;
    // The last vertex must end inside the buffer: 10 listed triangles from vertex 4 with a stride
    // of 24 need (4 + 30) * 24 = 816 bytes.
    if ((startVertex + count) * stride > s.stream->memory_.size()) {
        return kErrInvalidCall;
    }
    if (s.loss != State::Loss::kNone || !s.gl->MakeCurrent()) {
        return kOk;
    }
    bool pretransformed = (s.fvf & kFvfPositionMask) == kFvfXyzRhw;
    Impl::PrepareDraw(s, pretransformed);
    if (pretransformed) {
        // The converted vertices start at the front of the scratch buffer, so the draw below
        // begins at vertex 0 and not at startVertex. OpenGL reads them from memory during the draw
        // call, and the scratch buffer must stay untouched until it returns.
        s.scratch.resize(count * stride);
        ConvertPretransformed(s.stream->memory_.data() + startVertex * stride, s.scratch.data(),
                              static_cast<uint32_t>(count), s.streamStride);
        // With a buffer bound, OpenGL would take the scratch addresses for offsets into it.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        Impl::SetupArrays(s, s.scratch.data(), 0);
        glDrawArrays(mode, 0, static_cast<GLsizei>(count));
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, s.stream->glBuffer_);
        Impl::SetupArrays(s, nullptr, 0);
        glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(count));
    }
    return kOk;
}

Result Device::DrawIndexedPrimitive(PrimitiveType type, uint32_t /*minIndex*/, uint32_t /*numVertices*/,
                                    uint32_t startIndex, uint32_t primitiveCount) {
    State& s = *s_;
    GLenum mode = GlPrimitive(type);
    if (mode == GL_NONE || s.stream == nullptr || s.indices == nullptr || s.fvf == 0 ||
        s.streamStride < FvfStride(s.fvf)) {
        return kErrInvalidCall;
    }
    if (primitiveCount == 0) {
        return kOk;
    }
    uint64_t count = VertexCount(type, primitiveCount);
    // One flag for the index width; it sets the size of the range check, the byte offset and the
    // index type of the draw call, which must agree.
    bool wide = s.indices->desc_.format == kFmtIndex32;
    uint64_t indexSize = wide ? 4 : 2;
    const std::vector<uint8_t>& indexMemory = s.indices->memory_;
    if ((startIndex + count) * indexSize > indexMemory.size()) {
        return kErrInvalidCall;
    }
    // The real range of the indices bounds every vertex read, whatever the caller claims.
    uint32_t lo = 0;
    uint32_t hi = 0;
    Impl::IndexRange(s.indices, startIndex, static_cast<uint32_t>(count), &lo, &hi);
    uint64_t stride = s.streamStride;
    // The base is added to each index, so base 100 with a highest index of 49 and a stride of 32
    // needs 150 * 32 = 4800 bytes of vertices.
    if ((static_cast<uint64_t>(s.baseVertex) + hi + 1) * stride > s.stream->memory_.size()) {
        return kErrInvalidCall;
    }
    if (s.loss != State::Loss::kNone || !s.gl->MakeCurrent()) {
        return kOk;
    }
    bool pretransformed = (s.fvf & kFvfPositionMask) == kFvfXyzRhw;
    Impl::PrepareDraw(s, pretransformed);
    if (pretransformed) {
        // Sized up to the highest index, so that the indices can be used unchanged. Only the
        // vertices lo to hi are converted; the space below lo holds leftovers that no index refers
        // to. The base vertex is already applied on the source side.
        s.scratch.resize((static_cast<size_t>(hi) + 1) * stride);
        ConvertPretransformed(s.stream->memory_.data() + (s.baseVertex + static_cast<uint64_t>(lo)) * stride,
                              s.scratch.data() + lo * stride, hi - lo + 1, s.streamStride);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        Impl::SetupArrays(s, s.scratch.data(), 0);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, s.stream->glBuffer_);
        // This draw call has no base vertex parameter, so the arrays start baseVertex vertices
        // into the buffer: base 100 with a stride of 32 gives an offset of 3200 bytes.
        Impl::SetupArrays(s, nullptr, static_cast<size_t>(s.baseVertex) * stride);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indices->glBuffer_);
    // lo and hi are index values without the base, matching the shifted arrays. The last argument
    // is a byte offset into the bound index buffer: startIndex 6 with 16-bit indices gives 12.
    glDrawRangeElements(mode, lo, hi, static_cast<GLsizei>(count), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                        reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex * indexSize)));
    return kOk;
}

} // namespace platform::gfx
