// Makes the commentary's speech banks: for the pit-wall radio and the TV commentator a main bank (one entry
// per phrase variant) and a stitch bank (the number words), spoken by espeak-ng.
//
//   makespeech <content folder>
//
// writes Audio/Commentary/Pws/pc_re_main.sdt, pc_re_stitch.sdt and Audio/Commentary/Tv/pc_tv_main.sdt,
// pc_tv_stitch.sdt under the folder. The same texts give the same bytes on every run.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lib/speech_banks.h"

namespace {

namespace sb = speech_banks;

bool MakeFolder(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// A short silence for an entry nothing says: the bank keeps its numbering.
sb::BankSound Silence() {
    sb::BankSound sound;
    sound.samples.assign(441, 0);
    return sound;
}

// Speech needs no more than 11 kHz: every two samples become their mean, which halves the banks.
sb::BankSound Halved(const sb::BankSound& in) {
    sb::BankSound out;
    out.rate = in.rate / 2;
    for (size_t i = 0; i + 1 < in.samples.size(); i += 2) {
        out.samples.push_back(static_cast<int16_t>((in.samples[i] + in.samples[i + 1]) / 2));
    }
    return out;
}

// Many entries share their words: each text is spoken once per voice.
using Spoken = std::map<std::pair<int, std::string>, sb::BankSound>;

bool Voice(int speaker, const std::string& text, Spoken& spoken, std::vector<sb::BankSound>& bank) {
    if (text.empty()) {
        bank.push_back(Silence());
        return true;
    }
    const auto key = std::make_pair(speaker, text);
    auto found = spoken.find(key);
    if (found == spoken.end()) {
        sb::BankSound sound;
        std::string error;
        if (!sb::Speak(speaker, text, sound, &error)) {
            std::fprintf(stderr, "makespeech: %s (\"%s\")\n", error.c_str(), text.c_str());
            return false;
        }
        found = spoken.emplace(key, Halved(sound)).first;
    }
    bank.push_back(found->second);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makespeech <content folder>\n");
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/Audio";
    const char* const kFolders[2] = {"/Commentary/Pws/", "/Commentary/Tv/"};
    const char* const kMain[2] = {"pc_re_main.sdt", "pc_tv_main.sdt"};
    const char* const kStitch[2] = {"pc_re_stitch.sdt", "pc_tv_stitch.sdt"};
    if (!MakeFolder(root) || !MakeFolder(root + "/Commentary")) {
        std::fprintf(stderr, "makespeech: cannot make %s\n", root.c_str());
        return 1;
    }
    Spoken spoken;
    for (int speaker = 0; speaker < 2; ++speaker) {
        const std::string folder = root + kFolders[speaker];
        if (!MakeFolder(folder)) {
            std::fprintf(stderr, "makespeech: cannot make %s\n", folder.c_str());
            return 1;
        }
        std::vector<sb::BankSound> main;
        for (int entry = 0; entry < sb::MainEntryCount(speaker); ++entry) {
            const int phrase = sb::PhraseOfEntry(speaker, entry);
            int variant = 0;
            if (phrase >= 0) {
                variant = entry - sb::GroupFirstEntry(speaker, sb::MainGroupOf(phrase));
            }
            if (!Voice(speaker, phrase >= 0 ? sb::PhraseText(phrase, variant) : "", spoken, main)) {
                return 1;
            }
        }
        std::vector<sb::BankSound> stitch;
        for (int entry = 1; entry <= sb::StitchEntryCount(speaker); ++entry) {
            if (!Voice(speaker, sb::StitchText(speaker, entry), spoken, stitch)) {
                return 1;
            }
        }
        if (!sb::WriteBank(folder + kMain[speaker], main) ||
            !sb::WriteBank(folder + kStitch[speaker], stitch)) {
            std::fprintf(stderr, "makespeech: cannot write the banks in %s\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}
