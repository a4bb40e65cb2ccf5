#pragma once

#include <string>
#include <vector>

// What the player must read about their own files: a damaged profile, career file or configuration, a
// user's folder that keeps nothing. The terminal and the trace log say it too, but a player who starts the
// game from a desktop sees neither, and would play a season that is never saved: the menus show these texts
// until the player has read them. A warning that comes again each time its profile is loaded (at the start,
// after every session) is shown once in a run, unless the player chooses that profile again. Main thread
// only.
class PlayerNotices {
public:
    // Keeps the text for the menus; nothing for a null or empty text, nor for one that waits already or was
    // shown in this run.
    void Add(const char* text);
    bool Waiting() const { return !waiting_.empty(); }
    // The texts that wait, oldest first; from now on they count as shown.
    std::vector<std::string> Take();
    // The texts shown may be shown again: the player chose a profile, whose warnings are news again.
    void ForgetShown() { shown_.clear(); }
    // Nothing waits and nothing counts as shown.
    void Clear();

private:
    std::vector<std::string> waiting_;
    std::vector<std::string> shown_;
};

extern PlayerNotices gPlayerNotices;
