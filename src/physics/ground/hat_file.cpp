// The height tree's cache file (".hat") and the rule that decides between loading it and building anew.
//
// One gzip stream (level 9), little-endian: the 46-byte header text with its zero byte, the grid origin and
// inverse cell width in x and in z (doubles), the patch count P, node count N and vertex count V (int32),
// V vertex records (float x, double height, float z), then the tree's node records in preorder. A node
// record is float lo, float hi, int8 kind; an inner node (kind 0 or 1) continues with int8 direction (0..7)
// and its two children's records, a leaf (kind -1 or -2) with its one or two 34-byte patch records: the
// three mid heights (doubles), the corner vertex indices in bits 0-20, 21-41 and 42-62 of a uint64, and the
// int16 surface material index. The file holds what every patch is fitted from, not the fits: the reader
// fits every patch again, with the same result as the build.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/config.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "physics/ground/hat_records.h"
#include "physics/ground/hat_tree.h"

namespace {

// A balanced tree over kMaxFilePatches patches is 25 levels deep; deeper trees come only from damaged files.
// Walks keep one pending child per level.
constexpr int kMaxReadDepth = HatTree::kMaxWalkDepth - 1;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

} // namespace

// --- records --------------------------------------------------------------------------------------------

bool HatRecordWriter::Open(const char* path) {
    Abandon();
    target_ = path;
    temporary_ = target_ + ".tmp";
    buffer_.clear();
    buffer_.reserve(kFlushSize + 64);
    open_ = file_.OpenWrite(temporary_.c_str(), 4, 0, true);
    ok_ = open_;
    return open_;
}

void HatRecordWriter::Flush() {
    if (!buffer_.empty() && ok_) {
        const int size = static_cast<int>(buffer_.size());
        ok_ = file_.Write(buffer_.data(), size) == size;
    }
    buffer_.clear();
}

bool HatRecordWriter::Commit() {
    if (!open_) {
        return false;
    }
    Flush();
    const bool closed = file_.Close();
    open_ = false;
    if (!ok_ || !closed || !SyncFileData(temporary_.c_str())) {
        RemoveFile(temporary_.c_str());
        return false;
    }
    const bool renamed =
        MakeFileWritable(target_.c_str()) && ReplaceFile(temporary_.c_str(), target_.c_str());
    if (!renamed) {
        RemoveFile(temporary_.c_str());
    }
    return renamed;
}

void HatRecordWriter::Abandon() {
    if (open_) {
        file_.Close();
        open_ = false;
        RemoveFile(temporary_.c_str());
    }
}

bool HatRecordReader::Open(const char* path) {
    buffer_.assign(kBlockSize, 0);
    position_ = 0;
    end_ = 0;
    return file_.OpenRead(path, 0);
}

bool HatRecordReader::Take(size_t n, ByteReader& out) {
    if (n > kBlockSize) {
        return false;
    }
    if (end_ - position_ < n) {
        std::memmove(buffer_.data(), buffer_.data() + position_, end_ - position_);
        end_ -= position_;
        position_ = 0;
        while (end_ < n) {
            const int got = file_.Read(buffer_.data() + end_, static_cast<int>(kBlockSize - end_));
            if (got <= 0) {
                return false;
            }
            end_ += static_cast<size_t>(got);
        }
    }
    out = ByteReader(buffer_.data() + position_, n);
    position_ += n;
    return true;
}

// --- writing --------------------------------------------------------------------------------------------

bool HatTree::WriteFile(const char* path, HatMesh& mesh, GroundMaterials materials) {
    // Numbering the corners is what the records refer to; it is done whether or not the file is written.
    for (uint32_t i = 0; i < mesh.corners.Size(); ++i) {
        mesh.corners.vertices[i].fileIndex = static_cast<int32_t>(i);
    }
    HatRecordWriter writer;
    bool open = false;
    if (mesh.corners.Size() > static_cast<uint32_t>(kMaxFileVertices)) {
        TRACE(1, "HAT ground mesh has %u vertices, more than the %d a cache can hold; not cached",
              mesh.corners.Size(), kMaxFileVertices);
    } else {
        open = writer.Open(path);
    }
    if (open) {
        writer.Bytes(kFileHeader, kFileHeaderSize);
        writer.F64(originX_);
        writer.F64(inverseWidthX_);
        writer.F64(originZ_);
        writer.F64(inverseWidthZ_);
        const int64_t count = static_cast<int64_t>(mesh.triangles.size());
        writer.I32(static_cast<int32_t>(count));
        writer.I32(static_cast<int32_t>(CountNodes(count)));
        writer.I32(static_cast<int32_t>(mesh.corners.Size()));
        for (const HatVertex& v : mesh.corners.vertices) {
            writer.F32(v.x);
            writer.F64(v.smoothed);
            writer.F32(v.z);
        }
    }
    BuildTree(mesh, materials, open ? &writer : nullptr);
    return open && writer.Commit();
}

// --- reading --------------------------------------------------------------------------------------------

int HatTree::ReadFile(const char* path, GroundMaterials materials) {
    Clear();
    HatRecordReader reader;
    if (!reader.Open(path)) {
        return -1;
    }
    ByteReader r;
    if (!reader.Take(kFileHeaderSize + 4 * 8 + 3 * 4, r)) {
        return -1;
    }
    uint8_t header[kFileHeaderSize] = {};
    r.Bytes(header, sizeof header);
    if (std::memcmp(header, kFileHeader, kFileHeaderSize) != 0) {
        return -1;
    }
    const double originX = r.F64();
    const double inverseWidthX = r.F64();
    const double originZ = r.F64();
    const double inverseWidthZ = r.F64();
    const int32_t patchCount = r.I32();
    const int32_t nodeCount = r.I32();
    const int32_t vertexCount = r.I32();
    if (!std::isfinite(originX) || !std::isfinite(inverseWidthX) || !std::isfinite(originZ) ||
        !std::isfinite(inverseWidthZ) || patchCount < 0 || patchCount > kMaxFilePatches || nodeCount < 0 ||
        vertexCount < 0 || vertexCount > kMaxFileVertices || nodeCount != CountNodes(patchCount)) {
        return -1;
    }
    std::vector<HatPoint> vertices;
    vertices.reserve(static_cast<size_t>(std::min(vertexCount, 1 << 16)));
    for (int32_t i = 0; i < vertexCount; ++i) {
        if (!reader.Take(16, r)) {
            return -1;
        }
        HatPoint v;
        v.x = r.F32();
        v.height = r.F64();
        v.z = r.F32();
        if (!std::isfinite(v.x) || !std::isfinite(v.height) || !std::isfinite(v.z)) {
            return -1;
        }
        vertices.push_back(v);
    }
    // Patches and nodes are taken as their records arrive, so a file that claims more than it holds never
    // makes the reader allocate for the claim.
    readPatchLimit_ = patchCount;
    readNodeLimit_ = nodeCount;
    readPlan_.clear();
    if (nodeCount > 0) {
        nodes_.emplace_back();
        if (!ReadNode(reader, 0, 0, vertices, materials)) {
            Clear();
            std::vector<HatPlanTriangle>().swap(readPlan_);
            return -1;
        }
    }
    if (NodeCount() != nodeCount || PatchCount() != patchCount) {
        Clear();
        std::vector<HatPlanTriangle>().swap(readPlan_);
        return -1;
    }
    // Without its overlap marks every patch would have to be taken as overlapped, and no patch found by
    // one query could answer the next one alone.
    std::vector<uint8_t> marks;
    MarkPlanOverlaps(readPlan_, marks);
    for (size_t i = 0; i < patches_.size(); ++i) {
        patches_[i].overlap = marks[i];
    }
    FindNeighbours(readPlan_);
    std::vector<HatPlanTriangle>().swap(readPlan_);
    originX_ = originX;
    inverseWidthX_ = inverseWidthX;
    originZ_ = originZ;
    inverseWidthZ_ = inverseWidthZ;
    return 0;
}

bool HatTree::ReadNode(HatRecordReader& reader, int32_t node, int depth,
                       const std::vector<HatPoint>& vertices, GroundMaterials materials) {
    ByteReader r;
    if (depth > kMaxReadDepth || !reader.Take(9, r)) {
        return false;
    }
    const float lo = r.F32();
    const float hi = r.F32();
    const int8_t kind = r.I8();
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        return false;
    }
    {
        HatNode& n = nodes_[static_cast<size_t>(node)];
        n.lo = lo;
        n.hi = hi;
        n.kind = kind;
    }
    if (kind == HatNode::kLeafOne || kind == HatNode::kLeafTwo) {
        const int32_t count = -kind;
        const int32_t first = PatchCount();
        if (first + count > readPatchLimit_) {
            return false;
        }
        nodes_[static_cast<size_t>(node)].direction = -1;
        nodes_[static_cast<size_t>(node)].link = first;
        for (int32_t i = 0; i < count; ++i) {
            patches_.emplace_back();
            if (!ReadPatch(reader, first + i, vertices, materials)) {
                return false;
            }
        }
        return true;
    }
    if (kind != 0 && kind != 1) {
        return false;
    }
    if (!reader.Take(1, r)) {
        return false;
    }
    const int8_t direction = r.I8();
    const int32_t child = NodeCount();
    if (direction < 0 || direction > 7 || child + 2 > readNodeLimit_) {
        return false;
    }
    nodes_[static_cast<size_t>(node)].direction = direction;
    nodes_[static_cast<size_t>(node)].link = child;
    nodes_.emplace_back();
    nodes_.emplace_back();
    return ReadNode(reader, child, depth + 1, vertices, materials) &&
           ReadNode(reader, child + 1, depth + 1, vertices, materials);
}

bool HatTree::ReadPatch(HatRecordReader& reader, int32_t patch, const std::vector<HatPoint>& vertices,
                        GroundMaterials materials) {
    ByteReader r;
    if (!reader.Take(kHatPatchRecordSize, r)) {
        return false;
    }
    HatFitInput in;
    for (double& mid : in.mid) {
        mid = r.F64();
        if (!std::isfinite(mid)) {
            return false;
        }
    }
    const uint64_t packed = r.U64();
    const int16_t material = r.I16();
    HatPlanTriangle plan;
    for (int j = 0; j < 3; ++j) {
        const uint64_t index = packed >> (21 * j) & kHatIndexMask;
        if (index >= vertices.size()) {
            return false;
        }
        const HatPoint& v = vertices[static_cast<size_t>(index)];
        in.x[j] = v.x;
        in.z[j] = v.z;
        in.height[j] = v.height;
        plan.corner[j] = static_cast<uint32_t>(index);
        plan.x[j] = v.x;
        plan.z[j] = v.z;
    }
    readPlan_.push_back(plan);
    // A material the surface file no longer has cannot give its sink: the cache is stale.
    if (material < 0 || static_cast<size_t>(material) >= materials.size() ||
        materials[static_cast<size_t>(material)] == nullptr) {
        return false;
    }
    return patches_[static_cast<size_t>(patch)].Fit(in, materials[static_cast<size_t>(material)], material, 1,
                                                    true);
}

// --- build or load --------------------------------------------------------------------------------------

std::string HatCachePath(const char* logFolder, const char* sceneFile) {
    std::string path = logFolder != nullptr ? logFolder : "";
    if (!path.empty() && !IsSeparator(path.back())) {
        path += '\\';
    }
    path += "HAT\\";
    const char* scene = sceneFile != nullptr ? sceneFile : "";
    const char* name = scene;
    for (const char* p = scene; *p != '\0'; ++p) {
        if (IsSeparator(*p)) {
            name = p + 1;
        }
    }
    const char* dot = std::strrchr(name, '.');
    path.append(name, dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name));
    path += ".hat";
    return path;
}

bool HatCacheIsFresh(const HatCacheFiles& files) {
    // The sources' change times: a file put back by a copy that kept its old modification time (the good
    // terrain.ini restored with cp -p) has still changed since the cache was written.
    const int64_t cacheTime = FileModTime(files.cache.c_str());
    if (!(FileChangeTime(files.scene.c_str()) < cacheTime)) {
        return false;
    }
    std::string upper = files.scene;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const size_t scn = upper.find(".SCN");
    if (scn == std::string::npos) {
        return false;
    }
    const std::string archive = upper.substr(0, scn) + ".MAS";
    return FileChangeTime(archive.c_str()) < cacheTime && FileChangeTime(files.terrain.c_str()) < cacheTime;
}

HatOutcome HatTree::BuildOrLoad(const HatCacheFiles& files, GroundMaterials materials,
                                const std::function<void(HatMesh&)>& buildMesh) {
    Clear();
    if (!files.cache.empty() && !files.alwaysRebuild && HatCacheIsFresh(files)) {
        if (ReadFile(files.cache.c_str(), materials) == 0) {
            FillGrid();
            return HatOutcome::kLoaded;
        }
        Clear();
    }
    bool written = false;
    HatMesh mesh;
    if (buildMesh) {
        buildMesh(mesh);
    }
    ComputeGridBounds(mesh);
    if (files.cache.empty() || mesh.TriangleCount() == 0) {
        // A track without ground is never cached: the next session builds again from the files as they
        // are then (a stale cache of the last good ground goes too, for it no longer matches them).
        if (!files.cache.empty()) {
            RemoveFile(files.cache.c_str());
        }
        BuildTree(mesh, materials, nullptr);
    } else {
        const size_t cut = files.cache.find_last_of("\\/");
        if (cut != std::string::npos) {
            MakeDirectories(files.cache.substr(0, cut + 1).c_str());
        }
        written = WriteFile(files.cache.c_str(), mesh, materials);
    }
    mesh.Free();
    FillGrid();
    return written ? HatOutcome::kBuilt : HatOutcome::kBuiltUncached;
}
