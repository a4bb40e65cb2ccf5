/*
 * Lays out a scrolling text roll from scratch on each draw: a running height starts at the scroll
 * position, and each text, marker or picture moves it down by the room it takes. Refresh fills the
 * lines from a text file and sets the start position. The click and release handlers only record
 * flags and the pointer's row, which the next draw turns into a drag or a faster scroll. A draw
 * applies pointer input first, then paints, then takes the timed step, so that step shows one
 * frame later.
 */
#include "gui/credits_animation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/config.h"
#include "core/dict.h"
#include "core/file_line.h"
#include "core/text_file.h"
#include "engine/texture.h"
#include "gui/dirty_rect.h"
#include "gui/gizmo_man.h"
#include "gui/select_box.h"

namespace {

// The line as the markers are compared: blanks trimmed, upper case outside quotes, comments cut.
std::string Cleaned(const std::string& line) {
    FileLine cleaned;
    std::snprintf(cleaned.line, sizeof cleaned.line, "%s", line.c_str());
    cleaned.ProcessStr();
    const char* text = cleaned.line;
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    return text;
}

} // namespace

// Splits at line feeds: "a\n\nb\n" gives "a", an empty line and "b", since a final line feed
// starts no further line. Lines are cut to 255 characters, which leaves room for the terminator in
// a kLineSize buffer.
void CreditsAnimation::AppendLines(const char* text) {
    while (text != nullptr && *text != '\0') {
        const char* end = std::strchr(text, '\n');
        std::string line(text, end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text));
        // A carriage return and whatever follows it on the line are dropped.
        if (const size_t cr = line.find('\r'); cr != std::string::npos) {
            line.resize(cr);
        }
        if (line.size() > kLineSize - 1) {
            line.resize(kLineSize - 1);
        }
        lines.push_back(std::move(line));
        text = end != nullptr ? end + 1 : nullptr;
    }
}

int CreditsAnimation::Refresh() {
    // The file is read afresh: the menus refresh their gizmos on every return to them, and a roll that
    // appended each time would grow without end.
    lines.clear();
    std::string path = gConfig.OptionsFolder();
    path += kFileName;
    TextFile file;
    if (file.OpenRead(path.c_str(), 1)) {
        char buffer[kLineSize];
        while (file.GetLineSkippingRest(buffer, sizeof buffer) != nullptr) {
            AppendLines(buffer);
        }
        file.Close();
    }
    // Half the height is added to top, so the middle is right for a rectangle away from the
    // origin: top 100 and bottom 300 give 200. A file that does not open leaves the roll empty but
    // still sets this.
    scrollPosition = top + (bottom - top) / 2;
    if (manager != nullptr && !caption2.Empty()) {
        logo = manager->LoadSurface(caption2.Text(), false);
    }
    return 0;
}

int CreditsAnimation::OnClick() {
    held = 1;
    if (manager != nullptr) {
        int px = 0;
        // The row at the press becomes the base, so movement before it does not count as a drag.
        manager->GetPointer(px, lastPointerY);
    }
    return 0;
}

int CreditsAnimation::OnRelease() {
    held = 0;
    dragged = 0;
    return 0;
}

void CreditsAnimation::SetFont(int n) {
    // Without an attribute set or such a font the manager's font stays.
    if (const char* font = FontName(n); manager != nullptr && font != nullptr && font[0] != '\0') {
        manager->SetCurrentFont(font);
    }
}

int CreditsAnimation::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (manager == nullptr) {
        return 0;
    }
    scrollTimer += manager->FrameTime();
    const int centre = left + (right - left) / 2;
    int px = 0;
    int py = 0;
    manager->GetPointer(px, py);
    if (held != 0) {
        if (py != lastPointerY) {
            scrollPosition += lastPointerY - py;
            dragged = 1;
        } else if (dragged == 0) {
            scrollPosition -= kHeldSpeedUp;
        }
    }
    lastPointerY = py;

    DirtyRectPool& pool = DirtyRectPool::Instance();
    const int band[4] = {top, bottom, left, right};
    int font = 1;
    SetFont(1);
    int y = scrollPosition;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Markers are recognised in the line as the file holds it, while the text measured and
        // drawn is the translated one.
        const std::string marker = Cleaned(lines[i]);
        char shown[kLineSize];
        gDictionary.Translate(lines[i].c_str(), shown, sizeof shown);
        int w = 0;
        int h = 0;
        manager->MeasureText(shown, &w, &h, false);
        const int x = centre - w / 2;
        outLeft = std::min(outLeft, x);
        outRight = std::max(outRight, x + w);
        // A marker line also takes up its own text height, measured in the font current before the
        // marker changes it.
        int advance = h;
        if (y < kScreenBottom) {
            if (strcasecmp(marker.c_str(), "<HEADER>") == 0 || strcasecmp(marker.c_str(), "<HEADER2>") == 0) {
                // The length tells the two apart: "<HEADER>" has 8 characters, "<HEADER2>" has 9.
                font = marker.size() == 8 ? 2 : 3;
                SetFont(font);
            } else if (strcasecmp(marker.c_str(), "<LOGO>") == 0) {
                if (i + 1 < lines.size()) {
                    // The name line is consumed here, so it is not drawn as text as well.
                    ++i;
                    PictureEntry* picture = manager->LoadSurface(Cleaned(lines[i]).c_str(), false);
                    if (picture != nullptr) {
                        logo = picture;
                        const int lx = centre - picture->Width() / 2;
                        BlitClipped(manager, picture, lx, y, band);
                        // Only the part inside the rectangle is marked: with top 100, a picture 80
                        // high at y 60 marks rows 100 to 139.
                        const int shownTop = std::max(y, top);
                        const int shownBottom = std::min(y + picture->Height(), bottom);
                        if (shownBottom > shownTop) {
                            pool.AddDirty(lx, shownTop, picture->Width(), shownBottom - shownTop);
                        }
                        // A picture crossing the bottom advances only to the bottom edge; without
                        // a picture the marker's text height stays.
                        advance = std::min(picture->Height(), std::max(0, bottom - y));
                    }
                }
            } else {
                // A text line is drawn only when it fits wholly between the edges, so lines appear
                // and vanish whole.
                if (y > top && y + h < bottom) {
                    manager->DrawTextLeft(GuiTextBox{shown, y, y + h, x, x + w, false});
                    pool.AddDirty(x, y, w, h);
                }
                // A header font lasts for one text line, and is dropped even if that line was not
                // drawn, so the lines after it keep the same heights.
                if (font != 1) {
                    font = 1;
                    SetFont(1);
                }
            }
        }
        Invalidate(true);
        y += advance;
    }
    // During a drag the step below does not reset the timer, so it runs on until it passes 2 s;
    // the flag then drops and the same frame takes a step.
    if (scrollTimer > kDragPause) {
        dragged = 0;
    }
    if (scrollTimer > kStepTime && dragged == 0) {
        --scrollPosition;
        // The timer restarts at zero instead of keeping the excess, so a slow frame of 0.05 s
        // still moves one pixel.
        scrollTimer = 0.0f;
    }
    // Here y is the end of the last line, so the roll restarts only once everything has passed the
    // top.
    if (!lines.empty() && y < top) {
        scrollPosition = bottom;
    }
    outTop = std::min(outTop, top);
    outBottom = std::max(outBottom, bottom);
    return 0;
}

Gizmo* BuildCreditsGizmo(int index) {
    return index == CreditsAnimation::kIndex ? new CreditsAnimation() : nullptr;
}
