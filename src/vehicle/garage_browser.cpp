/*
 * Lists the car setup folders and files of the current player profile and fills them with the
 * default setups named in the game database. The browser works on one listing: a root path, a
 * subfolder below it that is either empty or ends in a backslash, and the sorted names found
 * there. Init finds the root, copies defaults, lists again and enters the current track's folder.
 * Paths are kept escaped, while the listed names are unescaped for display, so a name is escaped
 * again before it joins a path. EnterFolder lists the new folder itself; after GoUp the caller has
 * to call Rescan.
 */
#include "vehicle/garage_browser.h"

#include <algorithm>
#include <cstring>

#include <strings.h>

#include "core/config.h"
#include "core/dict.h"
#include "core/name_tree.h"
#include "core/text_file.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "platform/files.h"
#include "vehicle/auto_load_list.h"

SetupBrowser gSetupBrowser;

namespace {

// Buffers of the escaped and unescaped names of the tree.
constexpr int kNameSize = 256;
constexpr int kProfileFolderSize = 512;
constexpr char kSetupExtension[] = ".svm";

std::string Translated(const char* english) {
    char out[kNameSize];
    gDictionary.Translate(english, out, sizeof out);
    return out;
}

// A name from the game database or the dictionary as one folder or file name: a separator in it would
// reach another folder.
std::string OneComponent(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '_');
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// A failed escape gives an empty string, never a partial name. The size is capped at the local
// buffer's, whatever the caller passes.
std::string Escaped(const std::string& name, int size) {
    char out[kNameSize];
    if (!EscapeFileName(name.c_str(), out, std::min(size, kNameSize))) {
        return "";
    }
    return out;
}

// The file name of a "SettingsCopy" value without its ".svm" (any case).
std::string SetupBaseName(const char* value) {
    const char* slash = std::strrchr(value, '\\');
    std::string name = slash != nullptr ? slash + 1 : value;
    // sizeof counts the terminating zero, so ".svm" gives 4. The length test below keeps the
    // pointer from landing before the start of a shorter name.
    const size_t extension = sizeof kSetupExtension - 1;
    if (name.size() >= extension &&
        strcasecmp(name.c_str() + name.size() - extension, kSetupExtension) == 0) {
        name.resize(name.size() - extension);
    }
    return name;
}

// Compares bytes, so capitals sort before small letters: "Zeta" comes before "alpha".
bool ByteOrder(const TextBuffer& a, const TextBuffer& b) {
    return std::strcmp(a.Text(), b.Text()) < 0;
}

bool IsDotName(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

} // namespace

// The scene's database entry may name a settings folder; without an entry or that field the scene
// name itself serves. Null counts as an empty scene name.
std::string GetTrackSettingsFolderName(const char* sceneName) {
    const char* scene = sceneName != nullptr ? sceneName : "";
    const NameTreeNode* race = SeasonRaces::Find(scene);
    const NameTreeNode* folder = race != nullptr ? race->FindChild("SettingsFolder") : nullptr;
    return folder != nullptr ? folder->GetValue() : scene;
}

std::string CurrentTrackFolderName() {
    return GetTrackSettingsFolderName(gPlayerFile.sceneDescription.value.Text());
}

// Only A to Z count as letters, and any other character starts a new word: "LIME o'neil" becomes
// "Lime O'Neil". Looking back at an already converted letter is harmless, since changing case
// leaves it a letter.
std::string ToTitleCase(const char* text) {
    std::string out = text != nullptr ? text : "";
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (size_t i = 0; i < out.size(); ++i) {
        char& c = out[i];
        if (i == 0) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        } else if (isLetter(c)) {
            const bool afterLetter = isLetter(out[i - 1]);
            if (afterLetter && c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            } else if (!afterLetter && c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
    }
    return out;
}

// Null lists the root plus subfolder; a given folder is listed instead without changing either.
// The old names go and the scan count rises before anything can fail, so a failed scan leaves both
// lists empty.
bool SetupFolderListing::Scan(const char* folder) {
    std::string path = folder != nullptr ? folder : std::string(root.Text()) + subfolder.Text();
    folders.clear();
    files.clear();
    ++scanCount;
    while (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    const std::string native = FileSystemPath(path.c_str());
    if (native.empty()) {
        return false;
    }
    platform::FileFinder finder;
    platform::FindData data;
    const bool found = finder.First((native + "/*.*").c_str(), data);
    for (bool more = found; more; more = finder.Next(data)) {
        char name[kNameSize];
        // A name too long to unescape is listed with what fits.
        UnescapeFileName(data.name, name, sizeof name);
        TextBuffer item;
        item.Assign(name);
        if ((data.attributes & platform::kAttrDirectory) != 0) {
            // Tests the raw name from the disk, so a folder whose name merely unescapes to dots is
            // still listed.
            if (!IsDotName(data.name)) {
                folders.push_back(std::move(item));
            }
        } else {
            files.push_back(std::move(item));
        }
    }
    // Sorting makes the indices taken by GetFolderName and GetFileName independent of the order in
    // which the finder delivers entries.
    std::stable_sort(folders.begin(), folders.end(), ByteOrder);
    std::stable_sort(files.begin(), files.end(), ByteOrder);
    return found;
}

// Empty without a profile name; otherwise it ends in a backslash, so subfolders and file names can
// be appended directly.
std::string SetupBrowser::SettingsRoot() {
    char folder[kProfileFolderSize];
    gPlayerFile.GetSafeProfileName(folder, sizeof folder);
    if (folder[0] == '\0') {
        return "";
    }
    return std::string(folder) + kSettingsFolder + "\\";
}

void SetupBrowser::Init() {
    ResetToSettingsFolder();
    if (listing_.root.Empty()) {
        return;
    }
    CopyDefaultSetups();
    // The copy step may just have created track folders, which the listing made by the reset does
    // not hold yet.
    Rescan();
    const std::string track = Translated(CurrentTrackFolderName().c_str());
    for (const TextBuffer& folder : listing_.folders) {
        // Case is ignored because CopyDefaultSetups builds folder names from the title-cased track
        // name.
        if (strcasecmp(folder.Text(), track.c_str()) == 0) {
            // The name is copied: entering lists the folder again.
            const std::string name = folder.Text();
            EnterFolder(name.c_str());
            break;
        }
    }
    Rescan();
}

void SetupBrowser::ResetToSettingsFolder() {
    listing_.root.Assign(SettingsRoot().c_str());
    listing_.subfolder.Reset();
    listing_.Scan(nullptr);
}

// Makes a folder for every listed scene, then copies by case. A newly created tree gets all
// default setups of each scene; an existing one gets at most the first setup of the current track,
// and only if the player file asks for it.
void SetupBrowser::CopyDefaultSetups() {
    const std::string root = listing_.root.Text();
    if (root.empty()) {
        return;
    }
    const bool existed = IsFolderName(root.c_str());
    if (!existed) {
        MakeDirectories(root.c_str());
    }
    // True only if the root was absent before and creating it worked, so the earlier state must be
    // read before MakeDirectories.
    const bool newTree = !existed && IsFolderName(root.c_str());
    const char* currentScene = gPlayerFile.sceneDescription.value.Text();
    const bool defaultPlayerSetup = gPlayerFile.defaultPlayerSetup.value != 0;

    for (int i = 0; i < gSceneList.Count(); ++i) {
        const SceneEntry* scene = gSceneList.Entry(i);
        if (scene == nullptr) {
            continue;
        }
        const NameTreeNode* race = SeasonRaces::Find(scene->name);
        const std::string trackFolder = GetTrackSettingsFolderName(scene->name);
        const std::string folder = OneComponent(Translated(ToTitleCase(trackFolder.c_str()).c_str()));
        const std::string folderPath = root + Escaped(folder, kNameSize);
        // An existing folder is found in any letter case and kept.
        MakeDirectories(folderPath.c_str());

        const bool currentTrack = defaultPlayerSetup && strcasecmp(scene->name, currentScene) == 0;
        if (race == nullptr || (!newTree && !currentTrack)) {
            continue;
        }
        bool first = true;
        for (const NameTreeNode* copy = race->FindChild("SettingsCopy"); copy != nullptr;
             copy = copy->NextSameName()) {
            const std::string source = std::string(gConfig.SaveFolder()) + copy->GetValue();
            const std::string name = OneComponent(Translated(SetupBaseName(copy->GetValue()).c_str()));
            const std::string target = Escaped(folderPath + "\\" + name + kSetupExtension, kNameSize);
            if (currentTrack && first) {
                // The player's own copy of the current track's setup is made once, with its auto-load entry.
                if (gAutoLoadList.AddOrUpdate(target.c_str(), trackFolder.c_str(), false) == 0) {
                    CopyFileData(source.c_str(), target.c_str());
                }
                // An existing tree needs only this one setup. In a new tree the loop goes on, and
                // the remaining setups are copied without an auto-load entry.
                if (!newTree) {
                    break;
                }
            } else {
                CopyFileData(source.c_str(), target.c_str());
            }
            first = false;
        }
    }
}

void SetupBrowser::Rescan() {
    listing_.Scan(nullptr);
}

// Takes the unescaped name as listed. A pointer from GetFolderName may be passed, but it is dead
// on return because the scan clears the list.
void SetupBrowser::EnterFolder(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return;
    }
    listing_.subfolder.Append(Escaped(name, kFolderNameSize).c_str());
    listing_.subfolder.Append("\\");
    listing_.Scan(nullptr);
}

// Cuts the last component and keeps the backslash before it: "A\B\" becomes "A\", and "A\" becomes
// empty. At the root nothing changes.
void SetupBrowser::GoUp() {
    std::string sub = listing_.subfolder.Text();
    if (!sub.empty() && sub.back() == '\\') {
        sub.pop_back();
    }
    const size_t slash = sub.rfind('\\');
    sub.resize(slash == std::string::npos ? 0 : slash + 1);
    listing_.subfolder.Assign(sub.c_str());
}

// Null outside the list; the pointer holds only until the next scan.
const char* SetupBrowser::GetFolderName(int i) const {
    return i >= 0 && i < GetFolderCount() ? listing_.folders[static_cast<size_t>(i)].Text() : nullptr;
}

const char* SetupBrowser::GetFileName(int i) const {
    return i >= 0 && i < GetFileCount() ? listing_.files[static_cast<size_t>(i)].Text() : nullptr;
}

// Rebuilds a shared buffer on each call, so copy the text if it must outlast the next one.
const char* SetupBrowser::GetCurrentPath() {
    listing_.currentPath.Assign(listing_.root.Text());
    listing_.currentPath.Append(listing_.subfolder.Text());
    return listing_.currentPath.Text();
}

// With root "X\", the path "X\Monza\fast.svm" shows as "Monza\fast", while "Y\Monza\fast.svm" lies
// outside the root and shows as "fast".
void SetupBrowser::GetDisplayName(const char* path, char* out, int size) const {
    if (out == nullptr || size <= 0) {
        return;
    }
    const char* text = path != nullptr ? path : "";
    const char* root = listing_.root.Text();
    const size_t rootLength = std::strlen(root);
    const char* rest = text;
    // An empty root would match every path as a prefix and show it whole, hence the length test.
    if (rootLength > 0 && strncasecmp(text, root, rootLength) == 0) {
        rest = text + rootLength;
    } else if (const char* slash = std::strrchr(text, '\\')) {
        rest = slash + 1;
    }
    char name[2 * kNameSize];
    UnescapeFileName(rest, name, sizeof name);
    // Only the file's own extension goes; a dot in a folder name stays.
    char* slash = std::strrchr(name, '\\');
    if (char* dot = std::strrchr(slash != nullptr ? slash : name, '.')) {
        *dot = '\0';
    }
    const char* shown = name[0] != '\0' ? name : " - ";
    // Cuts long names to leave room for the terminating zero: a size of 5 shows at most 4
    // characters.
    const size_t length = std::min(std::strlen(shown), static_cast<size_t>(size - 1));
    std::memcpy(out, shown, length);
    out[length] = '\0';
}
