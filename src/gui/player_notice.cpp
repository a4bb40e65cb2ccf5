/*
 * Breaks queued notices into lines that fit a box, draws and scrolls those lines, and puts the
 * pop-up page holding the box on screen. ShowPlayerNotices moves waiting texts into the box
 * through Add, which runs Refresh; Refresh wraps them, and DrawContents then draws from the stored
 * lines without wrapping again. Wrapping measures with the manager's current font, so the box's
 * font has to be set before any measuring. The scroll position, the page size and the record of
 * traced lines all belong to one wrapping and start afresh with the next.
 */
#include "gui/player_notice.h"

#include <algorithm>
#include <cstdint>

#include "core/trace_log.h"
#include "game/player_notices.h"
#include "gui/gizmo_layer.h"
#include "gui/gizmo_man.h"

namespace {

int Width(const GizmoMan& manager, const std::string& text) {
    int width = 0;
    manager.MeasureText(text.c_str(), &width, nullptr, false);
    return width;
}

// How much of the word fits after the prefix on one line: its longest head that does, cut after the last
// "/" in it when there is one, so that a path breaks between its folders; 0 when nothing fits.
size_t HeadThatFits(const GizmoMan& manager, const std::string& prefix, const std::string& word, int width) {
    size_t fits = 0;
    while (fits < word.size() && Width(manager, prefix + word.substr(0, fits + 1)) <= width) {
        ++fits;
    }
    if (fits == 0) {
        return 0;
    }
    // The search starts at the last byte that fits, so the break never lies beyond the head. With
    // "/home/user" and 8 bytes fitting, the slash at 5 gives 6, "/home/". With 4 fitting, only the
    // slash at 0 is found; it is passed over, as it would leave "/" alone on a line, and the
    // result is 4.
    const size_t slash = word.rfind('/', fits - 1);
    return slash != std::string::npos && slash > 0 ? slash + 1 : fits;
}

void WrapParagraph(const GizmoMan& manager, const std::string& paragraph, int width,
                   std::vector<std::string>& lines) {
    std::string line;
    size_t start = 0;
    while (start <= paragraph.size()) {
        const size_t end = std::min(paragraph.find(' ', start), paragraph.size());
        std::string word = paragraph.substr(start, end - start);
        start = end + 1;
        // Leading, trailing and repeated blanks give empty words, so a run of blanks shrinks to
        // the single one put between words.
        if (word.empty()) {
            continue;
        }
        const std::string longer = line.empty() ? word : line + " " + word;
        if (Width(manager, longer) <= width) {
            line = longer;
            continue;
        }
        // The line cannot be empty here: the word alone would then have been what was measured
        // above, and it would have fitted.
        if (Width(manager, word) <= width) {
            lines.push_back(line);
            line = word;
            continue;
        }
        // A word longer than a whole line (a path) goes on from where the line is, broken where it must.
        std::string prefix = line.empty() ? std::string() : line + " ";
        while (Width(manager, prefix + word) > width) {
            size_t head = HeadThatFits(manager, prefix, word, width);
            if (head == 0 && !prefix.empty()) {
                // Nothing of the word fits behind the text already on the line, so that line is
                // finished and the word is tried again from the left edge. The old text left in
                // line is not used again, because the prefix is now empty.
                lines.push_back(line);
                prefix.clear();
                continue;
            }
            // A character wider than the line still shows, on a line of its own.
            head = std::max<size_t>(head, 1);
            lines.push_back(prefix + word.substr(0, head));
            word.erase(0, head);
            prefix.clear();
        }
        // The rest of the word stays open as the current line, so the words after it can still
        // join it.
        line = prefix + word;
    }
    // Pushed even when empty: an empty paragraph becomes one blank line, so "a\n\nb" wraps to
    // three lines.
    lines.push_back(line);
}

} // namespace

PlayerNoticeBox::Inner PlayerNoticeBox::InnerRect() const {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    // An attribute set without inner corners leaves the whole rectangle to the text.
    if (GetPoint(0, x0, y0) && GetPoint(1, x1, y1) && x1 > x0 && y1 > y0) {
        return {y0, y1, x0, x1};
    }
    return {top, bottom, left, right};
}

std::vector<std::string> WrapNoticeText(const GizmoMan& manager, const std::string& text, int width) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        WrapParagraph(manager, text.substr(start, end - start), width, lines);
        start = end + 1;
    }
    return lines;
}

int PlayerNoticeBox::Refresh() {
    lines.clear();
    traced.clear();
    firstLine = 0;
    overflow = 0;
    if (manager == nullptr) {
        return 0;
    }
    if (attributeSet != nullptr) {
        manager->SetCurrentFont(FontName(1));
    }
    const Inner inner = InnerRect();
    const int width = inner.right - inner.left;
    for (size_t i = 0; i < notices.size(); ++i) {
        // A blank line between two notices.
        if (i > 0) {
            lines.emplace_back();
        }
        for (const std::string& line : WrapNoticeText(*manager, notices[i], width)) {
            TextBuffer text;
            text.Assign(line.c_str());
            lines.push_back(std::move(text));
        }
    }
    // One flag per line, all cleared, so a new wrapping lets its lines be traced again.
    traced.assign(lines.size(), false);
    int height = 0;
    manager->MeasureText("Ag", nullptr, &height, false);
    // Only whole lines count: a box 100 high with lines of 18 holds 5, matching where DrawContents
    // stops.
    linesPerPage = height > 0 ? (inner.bottom - inner.top) / height : 0;
    overflow = static_cast<int>(lines.size()) > linesPerPage ? uint8_t{1} : uint8_t{0};
    Invalidate(true);
    return 0;
}

int PlayerNoticeBox::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    outTop = top;
    outBottom = bottom;
    outLeft = left;
    outRight = right;
    if (manager == nullptr) {
        return 0;
    }
    if (attributeSet != nullptr) {
        manager->SetCurrentFont(FontName(1));
    }
    int height = 0;
    manager->MeasureText("Ag", nullptr, &height, false);
    if (height <= 0) {
        return 0;
    }
    // The notices are the game's own texts naming files: they are drawn as they are, not translated.
    const Inner inner = InnerRect();
    int y = inner.top;
    for (size_t i = static_cast<size_t>(std::max(firstLine, 0)); i < lines.size(); ++i, y += height) {
        if (y + height > inner.bottom) {
            break;
        }
        const char* text = lines[i].Text();
        // A blank line draws nothing, but the loop header still moves y down, which keeps the gap
        // between notices.
        if (text[0] == '\0') {
            continue;
        }
        GuiTextBox box;
        box.text = text;
        box.top = y;
        box.bottom = y + height;
        box.left = inner.left;
        box.right = inner.right;
        box.translate = false;
        manager->DrawTextLeft(box);
        if (i < traced.size() && !traced[i]) {
            traced[i] = true;
            TRACE(2, "The notice shows \"%s\"", text);
        }
    }
    return 0;
}

int PlayerNoticeBox::Scroll(int step) {
    // The last allowed first line fills the box to its end: 12 lines at 5 a page give 7, so a step
    // from 7 to 8 is clamped back. When everything fits it is 0.
    const int last = std::max(static_cast<int>(lines.size()) - linesPerPage, 0);
    const int next = std::clamp(firstLine + step, 0, last);
    if (next != firstLine) {
        firstLine = next;
        Invalidate(true);
    }
    return 0;
}

void PlayerNoticeBox::Add(const std::vector<std::string>& texts) {
    if (texts.empty()) {
        return;
    }
    notices.insert(notices.end(), texts.begin(), texts.end());
    Refresh();
}

void PlayerNoticeBox::Clear() {
    notices.clear();
    shown = false;
    Refresh();
}

Gizmo* BuildPlayerNoticeGizmo(int index) {
    return index == PlayerNoticeBox::kIndex ? new PlayerNoticeBox() : nullptr;
}

void ShowPlayerNotices(GizmoMan& manager) {
    GizmoPage* page = manager.FindPage(PlayerNoticeBox::kPage);
    PlayerNoticeBox* box = nullptr;
    for (Gizmo* gizmo = page != nullptr ? page->firstGizmo : nullptr; gizmo != nullptr && box == nullptr;
         gizmo = gizmo->GetNextSibling()) {
        box = dynamic_cast<PlayerNoticeBox*>(gizmo);
    }
    // Leaving before Take keeps the notices waiting during a transition, for a later call to
    // collect.
    if (box == nullptr || page->layer == nullptr || manager.IsTransitionRunning()) {
        return;
    }
    GizmoLayer* layer = page->layer;
    // A layer alone on the stack has neither neighbour, so it is recognised by being the bottom
    // one.
    const bool stacked =
        layer == manager.BottomLayer() || layer->stackNext != nullptr || layer->stackPrevious != nullptr;
    // The player's OK took the pop-up off the stack: what it held has been read.
    if (box->shown && !stacked) {
        box->Clear();
    }
    if (gPlayerNotices.Waiting()) {
        box->Add(gPlayerNotices.Take());
    }
    if (box->Empty() || (manager.TopLayer() == layer && layer->currentPage == page)) {
        return;
    }
    // Has to be read before DoPage, which changes the page that is current.
    if (const char* under = manager.GetCurrentPageName(); under != nullptr) {
        manager.symbols.Set(PlayerNoticeBox::kReturnSymbol, under);
    }
    manager.DoPage(PlayerNoticeBox::kPage, GizmoMan::kTransitionNone);
    box->shown = true;
}
