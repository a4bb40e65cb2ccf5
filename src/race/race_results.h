#pragma once

#include <string>

// The plain-text results file the player reads after a session: the session's settings and, per car in
// finishing order, places, times and status. Written at the end of every session, before the cars'
// scoring records are cleared, to the log folder's "Results\" folder: "raceresults.txt" after a race, or
// with the profile's "Extra Stats" on a time-stamped file after every session, with laps and the player's
// settings. Main thread only.
class RaceResultsFile {
public:
    // A local time.
    struct Stamp {
        int year = 0;
        int month = 0;
        int day = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
    };

    // The file's name within the folder for the current session; "" when this session writes none.
    static std::string FileName(const Stamp& now);
    // The whole text of the file for the cars and the session as they stand.
    static std::string Compose(const Stamp& now);
    // Makes the folder, then writes the file through a temporary file that replaces an earlier one only
    // once it is whole. False when nothing was written (no file for the session, or the folder or the file
    // could not be made); the session goes on either way. When a file was due and could not be written,
    // failedFile (when given) gets its path, so that the player can be told.
    static bool Write(const Stamp& now, std::string* failedFile = nullptr);
    // The local time now.
    static Stamp Now();
};
