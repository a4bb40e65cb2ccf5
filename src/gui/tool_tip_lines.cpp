/*
 * Breaks a tip's text greedily into lines no wider than the limit where its words allow, then
 * takes the box's size from the finished lines. Null text leaves no lines and zero sizes.
 */
#include "gui/tool_tip_lines.h"

#include <algorithm>

#include "core/dict.h"
#include "gui/gizmo_man.h"

ToolTipLines::ToolTipLines(const GizmoMan& manager, const char* text, int maxWidth, bool translate) {
    if (text == nullptr) {
        return;
    }
    // The dictionary knows whole tips, not their pieces: the text is translated before it is broken.
    char translated[Dictionary::kOutputSize];
    if (translate) {
        gDictionary.Translate(text, translated, sizeof translated);
        text = translated;
    }
    const auto measure = [&manager](const std::string& line) {
        int w = 0;
        manager.MeasureText(line.c_str(), &w, nullptr, false);
        return w;
    };
    manager.MeasureText(text, nullptr, &lineHeight, false);
    std::string line;
    const std::string whole = text;
    size_t start = 0;
    // The bound is inclusive so that empty text still gives one empty line. With "Go now" (size
    // 6), start runs 0, 3, 7: the last word ends at the size, and 7 ends the loop.
    while (start <= whole.size()) {
        const size_t end = std::min(whole.find(' ', start), whole.size());
        const std::string word = whole.substr(start, end - start);
        const std::string longer = line.empty() ? word : line + " " + word;
        // An empty line takes its word unmeasured, so an overlong word never pushes an empty line
        // before it.
        if (!line.empty() && measure(longer) > maxWidth) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        start = end + 1;
    }
    lines.push_back(line);
    for (const std::string& shown : lines) {
        width = std::max(width, measure(shown));
    }
    height = lineHeight * static_cast<int>(lines.size());
}
