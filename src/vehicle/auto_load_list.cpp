#include "vehicle/auto_load_list.h"

#include <cstring>
#include <string>
#include <utility>

#include <strings.h>

#include "core/file_line.h"
#include "core/text_file.h"
#include "game/plrfile.h"

AutoLoadList gAutoLoadList;

namespace {

constexpr char kEntryName[] = "AutoLoadEntry";
// Escaped names are built in buffers of this size (as the file class does).

// Reads the next line into line.line and normalises it; the rest of a line longer than the record holds is
// skipped. False at the end of the file.
bool NextLine(TextFile& file, FileLine& line, FileLineKind& kind) {
    if (file.GetLine(line.line, FileLine::kSize) == nullptr) {
        return false;
    }
    const size_t length = std::strlen(line.line);
    if (length == static_cast<size_t>(FileLine::kSize - 1) && line.line[length - 1] != '\n') {
        char rest[FileLine::kSize];
        while (file.GetLine(rest, FileLine::kSize) != nullptr) {
            const size_t restLength = std::strlen(rest);
            if (restLength > 0 && rest[restLength - 1] == '\n') {
                break;
            }
        }
    }
    kind = line.ProcessStr();
    return true;
}

void ReadText(FileLine& line, const char* key, TextBuffer& out) {
    char value[FileLine::kSize];
    if (line.GetString(key, value, sizeof value) == 1) {
        out.Assign(value);
    }
}

// The lines of one entry after its name, up to the first empty line or the end of the file.
AutoLoadEntry ReadEntry(TextFile& file, FileLine& line) {
    AutoLoadEntry entry;
    FileLineKind kind = kLineNothing;
    while (NextLine(file, line, kind) && kind != kLineEmpty) {
        if (kind != kLineNormal) {
            continue;
        }
        ReadText(line, "TRACK", entry.track);
        ReadText(line, "CLASSES", entry.classes);
        ReadText(line, "FILE", entry.file);
        line.GetInts("SESSION", &entry.session);
    }
    return entry;
}

} // namespace

bool AutoLoadList::ListFileName(const PlayerFile& profile, char* out, int size) {
    if (out == nullptr || size <= 0) {
        return false;
    }
    out[0] = '\0';
    std::string name = profile.GetProfilePath();
    // Only a dot of the file name starts its extension, not one of a folder.
    const size_t slash = name.find_last_of("\\/");
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        name.resize(dot);
    }
    name += ".gal";
    if (name.size() >= static_cast<size_t>(kPathLimit) || name.size() >= static_cast<size_t>(size)) {
        return false;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

const AutoLoadEntry* AutoLoadList::Entry(int i) const {
    return i >= 0 && i < Count() ? &entries_[static_cast<size_t>(i)] : nullptr;
}

void AutoLoadList::Clear() {
    workingCopyPath.Reset();
    currentFile.Reset();
    chosenFile.Reset();
    loaded = 0;
    entries_.clear();
}

void AutoLoadList::Load() {
    entries_.clear();
    loaded = 1;
    char name[kPathLimit];
    if (!ListFileName(gPlayerFile, name, sizeof name)) {
        return;
    }
    TextFile file;
    // A damaged (compressed, cut short) list loads nothing rather than part of itself.
    if (!file.OpenRead(name, 1) || !file.ReadsWhole()) {
        return;
    }
    FileLine line;
    FileLineKind kind = kLineNothing;
    while (NextLine(file, line, kind)) {
        if (kind == kLineNormal && strcasecmp(line.line, kEntryName) == 0) {
            entries_.push_back(ReadEntry(file, line));
        }
    }
    file.Close();
}

bool AutoLoadList::Save(const PlayerFile& profile) const {
    char name[kPathLimit];
    if (!ListFileName(profile, name, sizeof name)) {
        return false;
    }
    const std::string tempName = std::string(name) + ".TMP";
    MakeFileWritable(name);
    MakeFileWritable(tempName.c_str());
    TextFile file;
    if (!file.OpenWrite(tempName.c_str(), 0, 1, true)) {
        return false;
    }
    bool ok = true;
    for (const AutoLoadEntry& entry : entries_) {
        const std::string block = std::string(kEntryName) + "\n{\n  Track=\"" + entry.track.Text() +
                                  "\"\n  Classes=\"" + entry.classes.Text() +
                                  "\"\n  Session=" + std::to_string(entry.session) + "\n  File=\"" +
                                  entry.file.Text() + "\"\n}\n\n";
        ok = file.PutString(block.c_str()) && ok;
    }
    // The old list stays whole until the new one is on the disk.
    if (!file.Close() || !ok || !ReplaceFile(tempName.c_str(), name)) {
        RemoveFile(tempName.c_str());
        return false;
    }
    return true;
}
