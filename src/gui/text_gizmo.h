#pragma once

#include <cstdint>
#include <vector>

#include "core/text_buffer.h"
#include "gui/gizmo.h"

// One line of text (Generic_Text_Align_Left, _Center, _Right): caption 1 in the attribute set's FONT1,
// translated, aligned by construction or by the first letter of caption 2. A text wider than the gizmo takes
// a rectangle exactly its size. The game's value displays and the tool tip derive from it.
class TextGizmo : public Gizmo {
public:
    static constexpr int kAlignLeft = 1;
    static constexpr int kAlignCentre = 2;
    static constexpr int kAlignRight = 3;
    static constexpr int kTextSize = 128; // caption 1 as shown: at most 127 characters

    TextGizmo(int alignment, int widthLimit, bool translate);

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int OnClick() override { return 0; }
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    int Refresh() override { return 0; }
    int SyncWithData() override { return 0; }

    // -1 for null; a different text becomes caption 1 and the gizmo is invalidated.
    int SetText(const char* text);
    void SetAlignment(int n) { alignment = n; }
    void SetWidthLimit(int pixels) { widthLimit = pixels; }

    int alignment;
    int widthLimit; // pixels; 0 or less: no limit
    uint8_t translate;
};

// A page of word-wrapped text read from the file OPTIONSDIR + caption 1, scrolled by dragging.
class TextBoxGizmo : public TextGizmo {
public:
    TextBoxGizmo() : TextGizmo(kAlignLeft, -1, true) {}

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int OnClick() override {
        dragging = 1;
        return 0;
    }
    int OnRelease() override {
        dragging = 0;
        return 0;
    }
    // Loads the file and wraps it to the inner width.
    int Refresh() override;
    // Scrolls a line per move of more than 10 pixels in one frame while dragging an overflowing text.
    int SyncWithData() override;
    // Wraps text (the whole file) into lines as Refresh does.
    void Wrap(const char* text);

    std::vector<TextBuffer> lines;
    int firstLine = 0;
    int lastMouseX = 0;
    int lastMouseY = 0;
    int linesPerPage = 0;
    uint8_t dragging = 0;
    uint8_t overflow = 0;
};

// A one-line text entry field bound to a script symbol: typing edits the end of the text while the field
// holds the keyboard focus, and every change is written to the symbol the gizmo's variable names.
class InputBoxGizmo : public Gizmo {
public:
    static constexpr int kStoreSize = 257;
    static constexpr int kDefaultMaxLength = 256;
    static constexpr int kModeAny = 0;
    static constexpr int kModeFileName = 1;
    static constexpr int kModeAddress = 2;
    static constexpr uint16_t kKeyEscape = 1;
    static constexpr uint16_t kKeyBackspace = 14;
    static constexpr uint16_t kKeyEnter = 28;

    // An outside buffer of `length` characters (with the terminator) is edited in place of the own store; a
    // length of 0 keeps the store's. The initial text (cut to 256 characters) comes back at every reset.
    InputBoxGizmo(char* buffer, const char* initialText, int length, bool password, int inputMode,
                  bool keepEditing);

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    bool OnKeys(const uint16_t* codes, int count) override;
    int OnClick() override { return OnClicked(); }
    int OnRelease() override { return OnReleased(); }
    int OnDrag() override { return 0; }
    int OnClicked() override;
    int OnReleased() override { return 0; }
    int Refresh() override;
    int SyncWithData() override;
    virtual void ResetText(bool reset);
    virtual int OnSync() { return 0; }
    virtual void OnEditEnd() {}

    // -1 for null or the current text; otherwise it is cut to maximum length - 1 and at the first character
    // the input mode refuses.
    int SetText(const char* newText);
    void SetBuffer(char* buffer, int length);
    void SetMaxLength(int n);
    void SetEditing(bool on);
    // Printable, and allowed by the input mode (a file name starts without a blank).
    bool Accepts(uint8_t c, bool textEmpty) const;
    const char* GetText() const { return text; }
    int Length() const { return cursor; }

    uint8_t editing = 0;
    uint8_t caret = 1;
    uint8_t password;
    uint8_t keepEditing;
    char textStore[kStoreSize] = {};
    char initialText[kStoreSize] = {};
    int inputMode;
    uint8_t acceptsKeys = 1;
    char* text;
    int cursor = 0; // characters before the cursor: the end of the text
    int maxLength = kDefaultMaxLength;
    const char* widthTemplate = nullptr;
};
