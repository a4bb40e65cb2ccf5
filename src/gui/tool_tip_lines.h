#pragma once

#include <string>
#include <vector>

class GizmoMan;

// A tool tip's text as it is shown: one line when it fits the width, else broken between words into as many
// lines as it needs, measured in the manager's current font. A word wider than the width has a line of its
// own.
struct ToolTipLines {
    std::vector<std::string> lines;
    int width = 0;      // the widest line
    int lineHeight = 0; // of one line
    int height = 0;     // of all the lines

    ToolTipLines(const GizmoMan& manager, const char* text, int maxWidth, bool translate);
};
