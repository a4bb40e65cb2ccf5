/*
 * Measures, aligns and draws text inside a gizmo's rectangle, and edits typed text in place. The
 * manager holds one current font, so a gizmo with an attribute set selects its own before it
 * measures or draws. A text page goes from file to wrapped lines in Refresh and Wrap, and drawing
 * it sets the overflow flag without which dragging does not scroll. In the entry field, keys
 * change the buffer at the cursor and then the bound symbol, while each sync compares the keyboard
 * focus with the editing state and starts or ends the edit.
 */
#include "gui/text_gizmo.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/dict.h"
#include "core/text_file.h"
#include "game/hwinput.h"
#include "gui/gizmo_man.h"

namespace {

// Rounds half up for the non-negative values the centring uses.
int TextRoundHalf(float v) {
    return static_cast<int>(v + 0.5f);
}

// A text box reads at most this much of its file; the menus' texts are a few kilobytes.
constexpr int kMaxTextBoxFile = 1 << 20;

} // namespace

TextGizmo::TextGizmo(int alignmentValue, int widthLimitValue, bool translateFlag)
    : alignment(alignmentValue), widthLimit(widthLimitValue), translate(translateFlag ? 1 : 0) {}

int TextGizmo::SetText(const char* newText) {
    if (newText == nullptr) {
        return -1;
    }
    // The value displays set their text at every sync; comparing first keeps an unchanged text
    // from invalidating the gizmo each time.
    if (std::strcmp(newText, caption1.Text()) != 0) {
        caption1.Assign(newText);
        Invalidate(true);
    }
    return 0;
}

int TextGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (manager == nullptr) {
        return 0;
    }
    if (attributeSet != nullptr) {
        manager->SetCurrentFont(FontName(1));
    }
    char shown[kTextSize];
    if (translate != 0) {
        gDictionary.Translate(caption1.Text(), shown, kTextSize);
    } else {
        std::snprintf(shown, sizeof shown, "%s", caption1.Text());
    }
    if (shown[0] == '\0') {
        return 0;
    }
    // The first letter of caption 2, in either case, overrides the alignment; an empty caption 2
    // yields the terminator and keeps it. The cast matters because toupper is undefined for
    // negative char values.
    switch (std::toupper(static_cast<unsigned char>(caption2.Text()[0]))) {
    case 'C':
        alignment = kAlignCentre;
        break;
    case 'L':
        alignment = kAlignLeft;
        break;
    case 'R':
        alignment = kAlignRight;
        break;
    default:
        break;
    }
    int w = 0;
    int h = 0;
    // With a width limit the text gives way and the rectangle stays: characters are cut from the
    // end until the rest fits or nothing is left.
    if (widthLimit > 0) {
        manager->MeasureText(shown, &w, &h, false);
        size_t length = std::strlen(shown);
        while (w > widthLimit && length > 0) {
            shown[--length] = '\0';
            manager->MeasureText(shown, &w, &h, false);
        }
    } else {
        manager->MeasureText(shown, &w, &h, false);
        const int width = right - left;
        const int height = bottom - top;
        // Without a limit the rectangle takes the text's size, and the same text then fits at the
        // next draw. For left 100, right 140 and a text 60 wide, right alignment gives 80 to 140,
        // centring 140 - 20 - 30 = 90 to 150, left alignment 100 to 160.
        if (w > width || h > height) {
            int newLeft = left;
            if (alignment == kAlignRight) {
                newLeft = right - w;
            } else if (alignment == kAlignCentre) {
                newLeft = right - TextRoundHalf(static_cast<float>(width) * 0.5f) -
                          TextRoundHalf(static_cast<float>(w) * 0.5f);
            }
            // A text lower than the rectangle is centred: height 20 and h 12 move the top down by
            // 10 - 6 = 4. A taller one keeps the top.
            const int newTop = height / 2 > h / 2 ? top + (height / 2 - h / 2) : top;
            SetRect(newTop, newTop + h, newLeft, newLeft + w);
        }
    }
    GuiTextBox box;
    box.text = shown;
    box.top = top;
    box.bottom = bottom;
    box.left = left;
    box.right = right;
    box.translate = translate != 0;
    if (alignment == kAlignCentre) {
        manager->DrawTextCentred(box);
    } else if (alignment == kAlignRight) {
        manager->DrawTextRight(box);
    } else {
        manager->DrawTextLeft(box);
    }
    outTop = top;
    outBottom = bottom;
    outLeft = left;
    outRight = right;
    return 0;
}

int TextBoxGizmo::Refresh() {
    std::string path = gConfig.OptionsFolder();
    path += caption1.Text();
    TextFile file;
    // On a missing name or file the lines wrapped earlier stay as they are.
    if (caption1.Empty() || !file.OpenRead(path.c_str(), 1)) {
        return 0;
    }
    std::string whole;
    char chunk[4096];
    int got = 0;
    // The size is tested before each append, so growth stops once the limit is reached, and the
    // last piece may pass it by less than one chunk.
    while ((got = file.Read(chunk, sizeof chunk)) > 0 && static_cast<int>(whole.size()) < kMaxTextBoxFile) {
        whole.append(chunk, static_cast<size_t>(got));
    }
    file.Close();
    Wrap(whole.c_str());
    return 0;
}

// Splits greedily: a word, together with the space or newline that ends it, joins the current line
// if both fit the inner width; otherwise the line is stored and the word starts the next one.
void TextBoxGizmo::Wrap(const char* whole) {
    lines.clear();
    const int innerWidth = GetInnerRight() - GetInnerLeft();
    if (manager != nullptr && attributeSet != nullptr) {
        manager->SetCurrentFont(FontName(1));
    }
    std::string current;
    std::string word;
    int lastHeight = 0;
    auto store = [this](const std::string& text) {
        TextBuffer line;
        line.Assign(text.c_str());
        lines.push_back(std::move(line));
    };
    for (const char* c = whole; *c != '\0'; ++c) {
        word += *c;
        const bool last = c[1] == '\0';
        if (*c == ' ' || *c == '\n') {
            const std::string run = current + word;
            int w = 0;
            int h = 0;
            if (manager != nullptr) {
                manager->MeasureText(run.c_str(), &w, &h, false);
            }
            if (h > 0) {
                lastHeight = h;
            }
            // With an inner width of 100, a line of 80 that would grow to 120 is stored and the
            // word carried over. A word too wide by itself is kept whole on its own line.
            if (w > innerWidth && !current.empty()) {
                store(current);
                current = word;
            } else {
                current += word;
            }
            word.clear();
            if (*c == '\n') {
                store(current);
                current.clear();
            }
        }
        if (last) {
            current += word;
            store(current);
        }
    }
    if (lastHeight > 0) {
        linesPerPage = (GetInnerBottom() - GetInnerTop()) / lastHeight;
    }
    Invalidate(true);
}

int TextBoxGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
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
    const int innerTop = GetInnerTop();
    const int innerBottom = GetInnerBottom();
    const char* how = caption2.Text();
    for (int i = firstLine < 0 ? 0 : firstLine, k = 0; i < static_cast<int>(lines.size()); ++i, ++k) {
        const char* text = lines[static_cast<size_t>(i)].Text();
        int w = 0;
        int h = 0;
        manager->MeasureText(text, &w, &h, false);
        const int y = innerTop + h * k;
        // A row that would stick out of the inner area is skipped rather than clipped, and the
        // flag tells SyncWithData that there is something to scroll to.
        if (y + h > innerBottom || y < innerTop) {
            overflow = 1;
            continue;
        }
        GuiTextBox box;
        box.text = text;
        box.top = y;
        box.bottom = y + h;
        box.left = GetInnerLeft();
        box.right = GetInnerRight();
        box.translate = true;
        if (std::strcmp(how, "c") == 0) {
            manager->DrawTextCentred(box);
        } else if (std::strcmp(how, "r") == 0) {
            manager->DrawTextRight(box);
        } else {
            manager->DrawTextLeft(box);
        }
    }
    return 0;
}

int TextBoxGizmo::SyncWithData() {
    if (dragging == 0 || overflow == 0 || manager == nullptr) {
        return 0;
    }
    int x = 0;
    int y = 0;
    manager->GetPointer(x, y);
    const int moved = lastMouseY - y;
    if (moved > 10) {
        ++firstLine;
    } else if (moved < -10) {
        --firstLine;
    }
    // Scrolling stops with about half a page still showing: 40 lines at 12 a page allow 34 as the
    // first line. A short text makes this negative, as 3 - 6 = -3, so the clamp to zero has to
    // come after.
    const int lastFirst = static_cast<int>(lines.size()) - linesPerPage / 2;
    if (firstLine > lastFirst) {
        firstLine = lastFirst;
    }
    if (firstLine < 0) {
        firstLine = 0;
    }
    lastMouseX = x;
    lastMouseY = y;
    Invalidate(true);
    return 0;
}

InputBoxGizmo::InputBoxGizmo(char* buffer, const char* initial, int length, bool passwordFlag, int mode,
                             bool keepEditingFlag)
    : password(passwordFlag ? 1 : 0), keepEditing(keepEditingFlag ? 1 : 0), inputMode(mode), text(textStore) {
    if (initial != nullptr) {
        std::snprintf(initialText, sizeof initialText, "%s", initial);
    }
    if (buffer != nullptr && length > 0) {
        text = buffer;
        maxLength = length;
        text[0] = '\0';
    }
    // During construction this runs the version of this class, even when a derived class overrides
    // ResetText.
    ResetText(true);
}

bool InputBoxGizmo::Accepts(uint8_t c, bool textEmpty) const {
    if (c < 0x20 || c == 0x7F) {
        return false;
    }
    switch (inputMode) {
    case kModeFileName:
        if (c == '.' || c == '/' || c == ':' || c == '\\') {
            return false;
        }
        return !(c == ' ' && textEmpty);
    case kModeAddress:
        return std::isalnum(c) != 0 || c == '.' || c == ':';
    default:
        return true;
    }
}

int InputBoxGizmo::SetText(const char* newText) {
    if (newText == nullptr || std::strcmp(newText, text) == 0) {
        return -1;
    }
    int n = 0;
    // One place is kept for the terminator, and n == 0 stands for an empty text. In file name mode
    // "run.1" stops at the dot, leaving "run" and the cursor at 3.
    while (n < maxLength - 1 && newText[n] != '\0' && Accepts(static_cast<uint8_t>(newText[n]), n == 0)) {
        text[n] = newText[n];
        ++n;
    }
    text[n] = '\0';
    cursor = n;
    Invalidate(true);
    return 0;
}

// The field keeps the pointer and writes through it, so the buffer must last as long as the field
// uses it. ResetText is virtual: this class clears the new buffer, while a derived one may keep
// its text.
void InputBoxGizmo::SetBuffer(char* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        return;
    }
    text = buffer;
    maxLength = length;
    ResetText(true);
}

void InputBoxGizmo::SetMaxLength(int n) {
    if (n >= 0 && n < kDefaultMaxLength) {
        maxLength = n;
    }
}

void InputBoxGizmo::ResetText(bool reset) {
    if (!reset) {
        cursor = static_cast<int>(std::strlen(text));
        Invalidate(true);
        return;
    }
    // Clearing comes first because SetText refuses a text equal to the current one and would then
    // leave the cursor at zero.
    text[0] = '\0';
    cursor = 0;
    if (initialText[0] != '\0') {
        SetText(initialText);
    }
}

int InputBoxGizmo::OnClicked() {
    ResetText(true);
    return 0;
}

int InputBoxGizmo::Refresh() {
    ResetText(true);
    return 0;
}

void InputBoxGizmo::SetEditing(bool on) {
    editing = on ? 1 : 0;
    Invalidate(true);
    if (!on) {
        // Only its own focus is given up: another field that has just taken the keyboard must keep
        // it.
        if (manager != nullptr && manager->GetKeyboardFocus() == this) {
            manager->ClearKeyboardFocus();
        }
        OnEditEnd();
    }
}

bool InputBoxGizmo::OnKeys(const uint16_t* codes, int count) {
    if (acceptsKeys == 0 || codes == nullptr) {
        return false;
    }
    bool handled = false;
    for (int i = 0; i < count; ++i) {
        const uint16_t code = codes[i];
        const uint16_t scan = code & Keyboard::kScanCodeMask;
        if (scan == kKeyEscape || scan == kKeyEnter) {
            if (keepEditing == 0) {
                SetEditing(false);
            }
            OnEditEnd();
        } else if (scan == kKeyBackspace) {
            if (cursor > 0) {
                --cursor;
            }
            text[cursor] = '\0';
        } else {
            // The full code goes in, not the masked one, so the bits outside the mask reach the
            // conversion.
            const uint8_t c = gHWInput.ScanCodeToChar(code);
            if (!Accepts(c, cursor == 0)) {
                continue;
            }
            if (cursor < maxLength - 1) {
                text[cursor] = static_cast<char>(c);
                text[++cursor] = '\0';
                // The width is measured with the character already in place, and the character is
                // taken back if the text is now wider than the template.
                if (widthTemplate != nullptr && attributeSet != nullptr && manager != nullptr) {
                    manager->SetCurrentFont(FontName(1));
                    int textWidth = 0;
                    int templateWidth = 0;
                    int h = 0;
                    manager->MeasureText(text, &textWidth, &h, false);
                    manager->MeasureText(widthTemplate, &templateWidth, &h, false);
                    if (textWidth > templateWidth) {
                        text[--cursor] = '\0';
                    }
                }
            }
        }
        handled = true;
        if (manager != nullptr && !variable.Empty()) {
            manager->symbols.Set(variable.Text(), text);
        }
        Invalidate(true);
    }
    return handled;
}

int InputBoxGizmo::SyncWithData() {
    // The focus is set elsewhere, and the field follows it here. Losing it ends the edit through
    // SetEditing, and OnEditEnd then finds the focus gone, by which the chat line knows not to
    // send.
    if (manager != nullptr && manager->GetKeyboardFocus() == this) {
        if (editing == 0 || caret == 0) {
            SetEditing(true);
            Invalidate(true);
        }
    } else if (editing != 0 && caret != 0) {
        SetEditing(false);
        Invalidate(true);
    }
    return OnSync();
}

int InputBoxGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (manager == nullptr) {
        return 0;
    }
    if (attributeSet != nullptr) {
        manager->SetCurrentFont(FontName(1));
    }
    DrawStateFrame(0, false, kOwnCoordinate, kOwnCoordinate, kOwnCoordinate, kOwnCoordinate);
    std::string shown = password != 0 ? std::string(std::strlen(text), '*') : std::string(text);
    if (editing != 0 && caret != 0) {
        shown += '_';
    }
    const int innerWidth = GetInnerRight() - GetInnerLeft();
    // Characters go from the front until the rest fits, so the end being typed stays in view. With
    // characters 10 wide and an inner width of 80, ten characters and the caret lose three.
    for (int dropped = 0; dropped < 255 && !shown.empty(); ++dropped) {
        int w = 0;
        int h = 0;
        manager->MeasureText(shown.c_str(), &w, &h, false);
        if (w <= innerWidth) {
            break;
        }
        shown.erase(0, 1);
    }
    if (!shown.empty()) {
        GuiTextBox box;
        box.text = shown.c_str();
        box.top = GetInnerTop();
        box.bottom = GetInnerBottom();
        box.left = GetInnerLeft();
        box.right = GetInnerRight();
        box.translate = true;
        manager->DrawTextLeft(box);
    }
    outTop = GetInnerTop();
    outBottom = GetInnerBottom();
    outLeft = GetInnerLeft();
    outRight = GetInnerRight();
    return 0;
}
