/*
 * Keeps everything the menus share: the layers with their pages, the global gizmos, and the
 * pictures, sounds, fonts and archives they use. Ownership and display are separate: layers_ owns
 * each layer from AddLayer to Cleanup, while the stack from stackBottom_ to stackTop_ only links
 * those on display. ShowPage raises a page's layer to the top, and page events, the pointer and
 * the layer part of SyncFrame go to that top layer. Resources are looked up by name without regard
 * to case. Text is measured and drawn in currentFont_, so a font must be selected first.
 */
#include "gui/gizmo_man.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "audio/sound.h"
#include "audio/sound_sample.h"
#include "audio/sound_system.h"
#include "core/config.h"
#include "core/dict.h"
#include "core/trace_log.h"
#include "engine/texture.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "gui/gizmo.h"
#include "gui/gizmo_draw.h"
#include "platform/window/window.h"

int gFrontEndState = -2;
int gFullRepaintCountdown = 2;
// Overwritten from the player file on each PlaySound call, so a value stored here by hand lasts
// only until the next sound.
float gGuiVolume = 1.0f;

namespace {

// Menu samples: one-shot, no Doppler, no distance attenuation, centred.
constexpr int kSampleMode = 0;
constexpr int kSampleFlags = 15;
constexpr int kSamplePriority = 1;

// A GuiSample is a SoundSample under another pointer type. The cast holds only for samples that
// came from CreateSystemSample, so the three functions of a link table have to be replaced
// together.
SoundSample* SampleOf(GuiSample* sample) {
    return reinterpret_cast<SoundSample*>(sample);
}

GuiSample* CreateSystemSample(const char* folder, const char* fileName) {
    SoundSystem* system = gSound.system;
    if (system == nullptr || fileName == nullptr) {
        return nullptr;
    }
    system->AddSearchFolder(folder);
    const StreamItem item(fileName, -1, -1, 0);
    SoundSample* sample = system->CreateSample(&item, kSampleMode, kSampleFlags);
    // A non-zero result from Load counts as failure; the half-made sample is deleted here and the
    // caller sees only null.
    if (sample != nullptr && sample->Load() != 0) {
        delete sample;
        sample = nullptr;
    }
    return reinterpret_cast<GuiSample*>(sample);
}

void PlaySystemSample(GuiSample* sample, float volume) {
    const float atListener[3] = {};
    SampleOf(sample)->Play(kSamplePriority, atListener, atListener, volume, 1.0f, 1);
}

void DestroySystemSample(GuiSample* sample) {
    delete SampleOf(sample);
}

} // namespace

GuiSoundLinks SoundSystemLinks() {
    return GuiSoundLinks{CreateSystemSample, PlaySystemSample, DestroySystemSample};
}

// The manager makes, plays and destroys samples only through this table and checks each pointer
// for null before the call, so an entry may be left empty. SoundSystemLinks gives the same three
// functions again after a change.
GuiSoundLinks gGuiSoundLinks{CreateSystemSample, PlaySystemSample, DestroySystemSample};

namespace {

// Longest text of the fatal message box.
constexpr size_t kFatalTextLength = 127;
constexpr const char* kFontExtension = ".BMP";

std::string UpperCase(const char* text) {
    std::string upper(text != nullptr ? text : "");
    for (char& c : upper) {
        // The detour through unsigned char is needed because toupper is undefined for negative
        // values, which accented letters have where char is signed.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

// The name cut at ".BMP" (without regard to case).
std::string WithoutFontExtension(const char* name) {
    std::string base(name != nullptr ? name : "");
    // Upper-casing keeps the length, so a position found in the copy is valid in the original. The
    // cut is at the first match: "Arial.bmp" gives "Arial", its case unchanged.
    const std::string upper = UpperCase(base.c_str());
    if (const size_t at = upper.find(kFontExtension); at != std::string::npos) {
        base.resize(at);
    }
    return base;
}

void CopyCut(char* destination, size_t size, const char* source) {
    std::strncpy(destination, source != nullptr ? source : "", size - 1);
    destination[size - 1] = '\0';
}

} // namespace

// Only reads the surface and never loads it, so the size is 0 until SurfaceOf or a load has filled
// the entry.
int PictureEntry::Width() const {
    return surface != nullptr ? surface->width : 0;
}

int PictureEntry::Height() const {
    return surface != nullptr ? surface->height : 0;
}

GizmoIterator::GizmoIterator(const GizmoMan& manager) : manager_(manager), next_(manager.globalGizmos_) {}

// Walks the global gizmos first, then for each layer its layer gizmos followed by those of its
// pages in order. The loop runs only while next_ is null, so empty chains are stepped over.
// Children of gizmos are not visited. Once phase_ is 3 each further call returns null.
Gizmo* GizmoIterator::Next() {
    while (next_ == nullptr && phase_ < 3) {
        if (phase_ == 0) {
            phase_ = 1;
            layerIndex_ = 0;
            if (!manager_.layers_.empty()) {
                next_ = manager_.layers_[0]->firstGizmo;
                page_ = manager_.layers_[0]->firstPage;
            } else {
                phase_ = 3;
            }
            continue;
        }
        if (page_ != nullptr) {
            next_ = page_->firstGizmo;
            page_ = page_->nextPage;
            continue;
        }
        ++layerIndex_;
        if (layerIndex_ >= manager_.layers_.size()) {
            phase_ = 3;
            break;
        }
        next_ = manager_.layers_[layerIndex_]->firstGizmo;
        page_ = manager_.layers_[layerIndex_]->firstPage;
    }
    Gizmo* current = next_;
    if (current != nullptr) {
        // The follower is read before the gizmo is handed out, so the iterator does not touch the
        // returned gizmo again.
        next_ = current->GetNextSibling();
    }
    return current;
}

GizmoMan::GizmoMan() {
    Reset();
}

GizmoMan::~GizmoMan() {
    Cleanup();
}

// Sets the working state back to its starting values but frees nothing: layers, global gizmos,
// pictures, sounds, fonts and archives stay. The draw lists are emptied without deleting owned
// entries, so Cleanup has to run first when there are some.
void GizmoMan::Reset() {
    stackBottom_ = nullptr;
    stackTop_ = nullptr;
    focusGizmo_ = nullptr;
    fullRedraw_ = false;
    skipLayersOnce_ = false;
    drawStage_ = 0;
    pointer_ = PointerState{};
    previousPointer_ = PointerState{};
    frameTime_ = 0.0f;
    dragTime_ = 0.0f;
    // Long past any press: the first press of the menus is a single click.
    doubleClickTimer_ = kDoubleClickBlocked;
    toolTipHoverTime_ = 0.0f;
    dragType_.Reset();
    dragData_ = nullptr;
    dragValue_ = 0;
    dragIcon_ = nullptr;
    currentFont_[0] = '\0';
    toolTipFont_[0] = '\0';
    systemFont_[0] = '\0';
    hovered_ = nullptr;
    toolTipTarget_ = nullptr;
    transitionTimer_ = 0.0f;
    transitionKind_ = kTransitionNone;
    transitionPage_ = nullptr;
    keyCount_ = 0;
    topDraw_.clear();
    postDraw_.clear();
    ticks_.clear();
    for (Message& message : messages_) {
        message.text.Reset();
        message.remaining = 0.0f;
    }
    toolTipDelay_ = kToolTipDelay;
    toolTipGrowTime_ = kToolTipGrowTime;
    stage_ = kStageLoaded;
    messageLifetime_ = kMessageLifetime;
    transitionsEnabled = true;
    toolTipsEnabled = true;
    toolTipFill_ = 0xDDDDDD;
    toolTipEdge_ = 0xAAAAAA;
    BuildEaseTable();
}

// Frees what the manager holds, users before the things they use: gizmos and layers go before the
// attribute sets, pictures and fonts. The lists and pointers are emptied as it goes, so the
// destructor can run it again after an explicit call.
void GizmoMan::Cleanup() {
    for (DrawEntry& entry : topDraw_) {
        if (entry.owned) {
            delete entry.gizmo;
        }
    }
    for (DrawEntry& entry : postDraw_) {
        if (entry.owned) {
            delete entry.gizmo;
        }
    }
    topDraw_.clear();
    postDraw_.clear();
    ticks_.clear();
    // These pointers refer to layers, pages and gizmos owned elsewhere; they are cleared before
    // the owners go, so none is left pointing at a deleted object.
    stackBottom_ = nullptr;
    stackTop_ = nullptr;
    focusGizmo_ = nullptr;
    hovered_ = nullptr;
    toolTipTarget_ = nullptr;
    transitionPage_ = nullptr;
    loadingPage_ = nullptr;
    layers_.clear();
    while (globalGizmos_ != nullptr) {
        Gizmo* next = globalGizmos_->GetNextSibling();
        delete globalGizmos_;
        globalGizmos_ = next;
    }
    attributeSets.Clear();
    transitionAttributeSet_ = nullptr;
    symbols.Clear();
    for (auto& entry : pictures_) {
        // A surface that is not owned belongs to someone else; only the pointer to it is dropped.
        if (entry->owned) {
            gGizmoDraw.FreeSurface(entry->surface);
        }
        entry->surface = nullptr;
    }
    pictures_.clear();
    dragIcon_ = nullptr;
    for (SoundEntry& sound : sounds_) {
        if (gGuiSoundLinks.destroySample != nullptr) {
            gGuiSoundLinks.destroySample(sound.sample);
        }
    }
    sounds_.clear();
    gGizmoDraw.FreeFonts();
    fontCount_ = 0;
    for (Archive& archive : archives_) {
        gGizmoDraw.CloseMas(archive.archive);
    }
    archives_.clear();
    gHWInput.mouse.DestroyCursors();
}

// Does not return. std::exit runs the destructors of global objects but not those of locals in the
// calling functions.
void GizmoMan::FatalError(const char* text) {
    std::string shown(text != nullptr ? text : "");
    if (shown.size() > kFatalTextLength) {
        shown.resize(kFatalTextLength);
    }
    platform::MessageBox(nullptr, shown.c_str(), "Options Error", platform::MB_OK | platform::MB_ICONERROR);
    std::exit(1);
}

// Takes ownership but does not put the layer on the stack; it appears only once PushLayer or
// ShowPage raises it.
void GizmoMan::AddLayer(GizmoLayer* layer) {
    if (layer == nullptr) {
        return;
    }
    layer->manager = this;
    layer->shown = true;
    layers_.emplace_back(layer);
}

// A global gizmo has neither layer nor page, so IsShown is false for it and page events do not
// reach it; SyncFrame still syncs it every time.
void GizmoMan::AddGlobalGizmo(Gizmo* gizmo, const char* gizmoName) {
    if (gizmo == nullptr) {
        return;
    }
    gizmo->manager = this;
    gizmo->layer = nullptr;
    gizmo->page = nullptr;
    gizmo->SetName(gizmoName);
    gizmo->SetNextSibling(nullptr);
    Gizmo** link = &globalGizmos_;
    while (*link != nullptr) {
        link = &(*link)->nextSibling;
    }
    *link = gizmo;
}

void GizmoMan::AttachToLayer(Gizmo* gizmo, GizmoLayer* layer) {
    if (gizmo == nullptr || layer == nullptr) {
        return;
    }
    gizmo->manager = this;
    gizmo->layer = layer;
    // The gizmo arrives with a position relative to its layer and is moved to screen coordinates
    // here. Attaching it a second time would add the offset twice.
    gizmo->MoveBy(layer->left, layer->top);
    layer->AppendGizmo(gizmo);
}

void GizmoMan::AttachToPage(Gizmo* gizmo, GizmoLayer* layer, GizmoPage* page) {
    if (gizmo == nullptr || page == nullptr) {
        return;
    }
    gizmo->manager = this;
    gizmo->layer = layer;
    gizmo->page = page;
    gizmo->MoveBy(page->left, page->top);
    page->AppendGizmo(gizmo);
}

GizmoLayer* GizmoMan::FindLayer(const char* layerName) const {
    if (layerName == nullptr) {
        return nullptr;
    }
    for (const auto& layer : layers_) {
        if (strcasecmp(layer->Name(), layerName) == 0) {
            return layer.get();
        }
    }
    return nullptr;
}

GizmoPage* GizmoMan::FindPage(const char* pageName) const {
    if (pageName == nullptr) {
        return nullptr;
    }
    // No early exit: when several pages share a name the last one wins, whereas FindLayer and
    // FindGizmo return the first match.
    GizmoPage* found = nullptr;
    for (const auto& layer : layers_) {
        for (GizmoPage* page = layer->firstPage; page != nullptr; page = page->nextPage) {
            if (strcasecmp(page->Name(), pageName) == 0) {
                found = page;
            }
        }
    }
    return found;
}

Gizmo* GizmoMan::FindGizmo(const char* gizmoName) const {
    if (gizmoName == nullptr) {
        return nullptr;
    }
    GizmoIterator it(*this);
    for (Gizmo* gizmo = it.Next(); gizmo != nullptr; gizmo = it.Next()) {
        if (strcasecmp(gizmo->Name(), gizmoName) == 0) {
            return gizmo;
        }
    }
    return nullptr;
}

int GizmoMan::DoPage(const char* pageName, int transition) {
    GizmoPage* page = FindPage(pageName);
    if (page == nullptr) {
        return 0;
    }
    return ShowPage(page, transition) ? 1 : 0;
}

// Reaches the gizmos of the top layer and of its current page only. Who gets the event therefore
// depends on the moment of the call, before or after the stack changes.
void GizmoMan::SendPageEvent(bool enter) {
    GizmoLayer* layer = stackTop_;
    if (layer == nullptr) {
        return;
    }
    for (Gizmo* gizmo = layer->firstGizmo; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
        enter ? gizmo->OnPageEnter() : gizmo->OnPageLeave();
    }
    if (layer->currentPage != nullptr) {
        for (Gizmo* gizmo = layer->currentPage->firstGizmo; gizmo != nullptr;
             gizmo = gizmo->GetNextSibling()) {
            enter ? gizmo->OnPageEnter() : gizmo->OnPageLeave();
        }
    }
}

// The order matters. Leave events go out while the old page is still current, and the transition
// starts before the stack changes; then the layer is raised and the page switched, and only then
// do the enter events reach the new page. For a page in no layer nothing is switched, and the page
// already on display gets both events.
bool GizmoMan::ShowPage(GizmoPage* page, int transition) {
    SendPageEvent(false);
    bool found = false;
    for (const auto& layer : layers_) {
        for (GizmoPage* candidate = layer->firstPage; candidate != nullptr; candidate = candidate->nextPage) {
            if (candidate != page) {
                continue;
            }
            if (transitionsEnabled) {
                StartTransition(page, transition);
            }
            PushLayer(layer.get());
            layer->Invalidate(true);
            layer->SetCurrentPage(page);
            found = true;
        }
    }
    SendPageEvent(true);
    if (found) {
        TRACE(2, "Menu page \"%s\" shown", page->Name());
        // The tip of the page left goes with it, before the tool-tip gizmo is synced with the new page.
        toolTipTarget_ = nullptr;
    }
    return found;
}

// Only the top layer counts: a gizmo on a lower layer is not shown in this sense, even where its
// picture is still visible around a pop-up.
bool GizmoMan::IsShown(const Gizmo& gizmo) const {
    return gizmo.IsVisible() && stackTop_ != nullptr && gizmo.layer == stackTop_ &&
           (gizmo.page == nullptr || gizmo.page == stackTop_->currentPage);
}

const char* GizmoMan::GetCurrentPageName() const {
    if (stackTop_ == nullptr || stackTop_->currentPage == nullptr) {
        return nullptr;
    }
    return stackTop_->currentPage->Name();
}

// Makes the layer visible and rewinds it to its first page, without touching the stack. The full
// redraw is requested even when the layer is not one of the manager's.
void GizmoMan::ActivateLayer(GizmoLayer* layer) {
    for (const auto& candidate : layers_) {
        if (candidate.get() == layer) {
            candidate->shown = true;
            candidate->currentPage = candidate->firstPage;
        }
    }
    fullRedraw_ = true;
}

// Joins the neighbours and moves the stack ends when the layer was one of them. With A, B, C from
// bottom to top, removing B links A and C, and removing C makes B the top. A layer that is not
// stacked passes through unchanged, since the ends are compared before they are moved.
void GizmoMan::UnlinkLayer(GizmoLayer* layer) {
    if (layer->stackPrevious != nullptr) {
        layer->stackPrevious->stackNext = layer->stackNext;
    } else if (stackBottom_ == layer) {
        stackBottom_ = layer->stackNext;
    }
    if (layer->stackNext != nullptr) {
        layer->stackNext->stackPrevious = layer->stackPrevious;
    } else if (stackTop_ == layer) {
        stackTop_ = layer->stackPrevious;
    }
    layer->stackNext = nullptr;
    layer->stackPrevious = nullptr;
}

// A layer appears in the stack at most once: one that is already stacked lower down is taken out
// and put back on top, so showing an earlier page again does not make the stack grow.
void GizmoMan::PushLayer(GizmoLayer* layer) {
    if (layer == stackTop_) {
        return;
    }
    if (layer->stackNext != nullptr || layer->stackPrevious != nullptr || layer == stackBottom_) {
        UnlinkLayer(layer);
    }
    layer->stackPrevious = stackTop_;
    layer->stackNext = nullptr;
    if (stackTop_ != nullptr) {
        stackTop_->stackNext = layer;
    } else {
        stackBottom_ = layer;
    }
    stackTop_ = layer;
}

// The last layer stays, so the stack does not run empty this way. The popped layer is not deleted,
// as layers_ still owns it, and its area is added to the pool so that what lies below is
// repainted.
bool GizmoMan::PopLayer() {
    if (stackTop_ == nullptr || stackTop_->stackPrevious == nullptr) {
        return false;
    }
    GizmoLayer* old = stackTop_;
    UnlinkLayer(old);
    DirtyRectPool::Instance().AddDirty(old->left, old->top, old->right - old->left, old->bottom - old->top);
    return true;
}

void GizmoMan::DropPopups() {
    // PopLayer is part of the condition because it refuses the last layer; without that a modal
    // layer alone on the stack would keep the loop running for ever.
    while (stackTop_ != nullptr && stackTop_->modal && PopLayer()) {
    }
}

int GizmoMan::StackDepth() const {
    int depth = 0;
    for (const GizmoLayer* layer = stackBottom_; layer != nullptr; layer = layer->stackNext) {
        ++depth;
    }
    return depth;
}

void GizmoMan::SetLoadingPage(GizmoPage* page) {
    if (page != nullptr) {
        loadingPage_ = page;
    }
}

// With owned set, Cleanup deletes the gizmo, so such a gizmo must not also sit in a layer, page or
// global chain or be added twice. The skip request can only be switched on here; passing false
// leaves an earlier one standing.
void GizmoMan::AddTopDraw(Gizmo* gizmo, bool skipLayersOnce, bool owned) {
    if (gizmo == nullptr) {
        return;
    }
    topDraw_.push_back(DrawEntry{gizmo, owned});
    if (skipLayersOnce) {
        skipLayersOnce_ = true;
    }
}

void GizmoMan::AddPostDraw(Gizmo* gizmo, bool owned) {
    if (gizmo != nullptr) {
        postDraw_.push_back(DrawEntry{gizmo, owned});
    }
}

void GizmoMan::AddTick(Gizmo* gizmo) {
    if (gizmo != nullptr) {
        ticks_.push_back(gizmo);
    }
}

// Walks the list itself, not a copy, so a Tick must not add entries or clear the list.
void GizmoMan::RunTicks() {
    for (Gizmo* gizmo : ticks_) {
        gizmo->Tick();
    }
}

namespace {

// Siblings are handled by the loop and children by recursion, so the call depth follows the
// nesting and not the length of a chain. A parent is refreshed before its children.
void RefreshTree(Gizmo* gizmo) {
    for (; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
        gizmo->Refresh();
        RefreshTree(gizmo->FirstChild());
    }
}

} // namespace

// Covers every page of every layer, stacked or not, but not the global gizmos.
void GizmoMan::RefreshAll() {
    for (const auto& layer : layers_) {
        for (GizmoPage* page = layer->firstPage; page != nullptr; page = page->nextPage) {
            RefreshTree(page->firstGizmo);
        }
        RefreshTree(layer->firstGizmo);
    }
}

void GizmoMan::SyncFrame() {
    for (Gizmo* gizmo = globalGizmos_; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
        gizmo->SyncWithData();
    }
    if (stackTop_ == nullptr) {
        return;
    }
    stackTop_->OnPointer(pointer_.x, pointer_.y);
    if (stackTop_->currentPage != nullptr) {
        // Set before the layer syncs its gizmos, so that a gizmo reading these symbols during its
        // sync finds the page now on display.
        symbols.Set("CURRENT_PAGE", stackTop_->currentPage->Name());
        symbols.Set("CURRENT_LAYER", stackTop_->Name());
    }
    stackTop_->SyncFrame();
}

bool GizmoMan::AddMas(const char* file) {
    if (file == nullptr) {
        return false;
    }
    // The name is appended without a separator, so the folder has to bring its own. The entry
    // keeps the bare file name, not the path.
    std::string path = gConfig.OptionsFolder();
    path += file;
    MasArchive* archive = nullptr;
    if (gGizmoDraw.OpenMas(path.c_str(), &archive) != 0 || archive == nullptr) {
        return false;
    }
    Archive entry;
    entry.name.Assign(file);
    entry.archive = archive;
    archives_.push_back(std::move(entry));
    return true;
}

// Loads on demand: an owned entry whose surface was released is read again under its own name at
// the next use. After a failed load the surface stays null and the next call tries again.
Texture* GizmoMan::SurfaceOf(PictureEntry* entry) {
    if (entry == nullptr) {
        return nullptr;
    }
    if (entry->surface == nullptr && entry->owned) {
        Texture* loaded = nullptr;
        if (gGizmoDraw.LoadSurface(&loaded, entry->name.Text(), Texture::kKindImage) == 0) {
            entry->surface = loaded;
        }
    }
    return entry->surface;
}

PictureEntry* GizmoMan::FindSurface(const char* pictureName) {
    if (pictureName == nullptr) {
        return nullptr;
    }
    for (auto& entry : pictures_) {
        if (strcasecmp(entry->name.Text(), pictureName) == 0) {
            // Brings the surface back if it was released. The entry is returned even when that
            // fails, so callers have to check its surface as well.
            SurfaceOf(entry.get());
            return entry.get();
        }
    }
    return nullptr;
}

PictureEntry* GizmoMan::LoadSurface(const char* pictureName, bool fatal) {
    if (PictureEntry* existing = FindSurface(pictureName);
        existing != nullptr && existing->surface != nullptr) {
        return existing;
    }
    Texture* loaded = nullptr;
    if (pictureName == nullptr || gGizmoDraw.LoadSurface(&loaded, pictureName, Texture::kKindImage) != 0) {
        if (fatal) {
            char text[512];
            std::snprintf(text, sizeof text, "Unable to load surface \"%s\"",
                          pictureName != nullptr ? pictureName : "");
            FatalError(text);
        }
        return nullptr;
    }
    // A known entry without a picture is refilled rather than doubled, so pages that already point
    // to it get the new surface too.
    if (PictureEntry* existing = FindSurface(pictureName); existing != nullptr) {
        existing->surface = loaded;
        return existing;
    }
    auto entry = std::make_unique<PictureEntry>();
    entry->name.Assign(pictureName);
    entry->surface = loaded;
    pictures_.push_back(std::move(entry));
    // The list holds pointers to entries, so this address stays good when later pictures make the
    // list grow.
    return pictures_.back().get();
}

// Frees the surface but keeps the entry, so background pointers of pages stay valid. A second call
// finds no surface and answers false.
bool GizmoMan::ReleaseSurface(const char* pictureName) {
    if (pictureName == nullptr) {
        return false;
    }
    for (auto& entry : pictures_) {
        if (strcasecmp(entry->name.Text(), pictureName) == 0 && entry->surface != nullptr) {
            if (entry->owned) {
                gGizmoDraw.FreeSurface(entry->surface);
            }
            entry->surface = nullptr;
            return true;
        }
    }
    return false;
}

bool GizmoMan::LoadSound(const char* soundName) {
    if (soundName == nullptr || soundName[0] == '\0') {
        return false;
    }
    // Asking for a loaded sound again is a success, and no second sample is made.
    if (FindSound(soundName) != nullptr) {
        return true;
    }
    if (gGuiSoundLinks.createSample == nullptr) {
        return false;
    }
    GuiSample* sample = gGuiSoundLinks.createSample(gConfig.OptionsSoundsFolder(), soundName);
    if (sample == nullptr) {
        return false;
    }
    SoundEntry entry;
    CopyCut(entry.name, sizeof entry.name, soundName);
    entry.sample = sample;
    sounds_.push_back(entry);
    return true;
}

GuiSample* GizmoMan::FindSound(const char* soundName) const {
    if (soundName == nullptr) {
        return nullptr;
    }
    for (const SoundEntry& entry : sounds_) {
        if (strcasecmp(entry.name, soundName) == 0) {
            return entry.sample;
        }
    }
    return nullptr;
}

void GizmoMan::PlaySound(GuiSample* sample) {
    // Read from the player file at each sound, so a changed setting is heard from the next one on.
    // Values outside the range are held to it: 1.4 plays as 1.0.
    gGuiVolume = std::clamp(gPlayerFile.soundFXVolume.value, 0.0f, 1.0f);
    if (sample != nullptr && soundsOn_ && gGuiSoundLinks.playSample != nullptr) {
        gGuiSoundLinks.playSample(sample, gGuiVolume);
    }
}

void GizmoMan::PlaySoundNamed(const char* soundName) {
    if (soundName != nullptr && soundName[0] != '\0') {
        PlaySound(FindSound(soundName));
    }
}

// "arial" and "Arial.bmp" both load "ARIAL.BMP" and are listed as "ARIAL". The answer is also -1
// for a font that is already loaded, so a caller that wants to know whether a font is usable has
// to ask HasFont.
int GizmoMan::LoadFont(const char* fontName) {
    if (fontName == nullptr || fontName[0] == '\0' || HasFont(fontName) || fontCount_ >= kMaxFonts) {
        return -1;
    }
    std::string file = UpperCase(fontName);
    if (file.find(kFontExtension) == std::string::npos) {
        file += kFontExtension;
    }
    if (gGizmoDraw.LoadFont(file.c_str()) != 0) {
        return -1;
    }
    CopyCut(fontTable_[fontCount_++], kFontNameSize, WithoutFontExtension(file.c_str()).c_str());
    return 0;
}

bool GizmoMan::HasFont(const char* fontName) const {
    const std::string wanted = WithoutFontExtension(fontName);
    for (int i = 0; i < fontCount_; ++i) {
        if (strcasecmp(fontTable_[i], wanted.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

void GizmoMan::SetSystemFont(const char* fontName) {
    // The result is ignored on purpose of the check below: it is -1 for a font loaded earlier as
    // well, and HasFont settles both cases.
    LoadFont(fontName);
    if (fontName != nullptr && HasFont(fontName)) {
        CopyCut(systemFont_, sizeof systemFont_, UpperCase(WithoutFontExtension(fontName).c_str()).c_str());
        return;
    }
    char text[512];
    // Falls back to the first loaded font and tells the user. With no fonts at all systemFont_
    // keeps its old value.
    if (fontCount_ > 0) {
        std::snprintf(text, sizeof text, "Specified system font \"%s\" not found, using \"%s\" instead",
                      fontName != nullptr ? fontName : "", fontTable_[0]);
        platform::MessageBox(nullptr, text, "Error", platform::MB_OK);
        CopyCut(systemFont_, sizeof systemFont_, fontTable_[0]);
        return;
    }
    platform::MessageBox(nullptr, "Cannot set system font with no fonts loaded!", "Error", platform::MB_OK);
}

// Does not check that the font is loaded. Null or an empty name clears the selection, after which
// text is neither measured nor drawn.
void GizmoMan::SetCurrentFont(const char* fontName) {
    CopyCut(currentFont_, sizeof currentFont_, WithoutFontExtension(fontName).c_str());
}

void GizmoMan::SelectSystemFont() {
    CopyCut(currentFont_, sizeof currentFont_, systemFont_);
}

void GizmoMan::SetToolTipFont(const char* fontName) {
    CopyCut(toolTipFont_, sizeof toolTipFont_, fontName);
}

// The sizes are zeroed before the checks, so callers get 0 on the early returns too. A null text
// is an error, -1; a missing font selection is not, and gives 0 with zero sizes.
int GizmoMan::MeasureText(const char* text, int* width, int* height, bool translate) const {
    if (width != nullptr) {
        *width = 0;
    }
    if (height != nullptr) {
        *height = 0;
    }
    if (text == nullptr) {
        return -1;
    }
    if (currentFont_[0] == '\0') {
        return 0;
    }
    char translated[Dictionary::kOutputSize];
    if (translate) {
        gDictionary.Translate(text, translated, sizeof translated);
        text = translated;
    }
    gGizmoDraw.MeasureText(currentFont_, text, width, height);
    return 0;
}

// Cuts the caller's buffer in place, one byte at a time from the end, measuring after each cut,
// and stops at the latest when the text is empty. With translate set the width is that of the
// translation, while the cut is made in the untranslated text.
void GizmoMan::FitText(int maxWidth, char* text, bool translate) const {
    if (text == nullptr) {
        return;
    }
    size_t length = std::strlen(text);
    int width = 0;
    MeasureText(text, &width, nullptr, translate);
    while (length > 0 && width > maxWidth) {
        text[--length] = '\0';
        MeasureText(text, &width, nullptr, translate);
    }
}

// Alignment 2 centres, 3 sets the text against the right edge, anything else against the left. In
// a box from 100 to 300, text 80 wide starts at 160 centred, 220 right and 100 left. Vertically it
// is centred whatever the alignment, but text as tall as the box or taller starts at the top.
void GizmoMan::DrawTextAligned(const GuiTextBox& box, int alignment) {
    if (box.text == nullptr || currentFont_[0] == '\0') {
        return;
    }
    char translated[Dictionary::kOutputSize];
    const char* text = box.text;
    if (box.translate) {
        gDictionary.Translate(text, translated, sizeof translated);
        text = translated;
    }
    int w = 0;
    int h = 0;
    gGizmoDraw.MeasureText(currentFont_, text, &w, &h);
    const int boxHeight = box.bottom - box.top;
    const int y = h < boxHeight ? box.top + (boxHeight - h) / 2 : box.top;
    int x = box.left;
    if (alignment == 2) {
        x = box.left + (box.right - box.left - w) / 2;
    } else if (alignment == 3) {
        x = box.right - w;
    }
    // The text is already translated at this point; passing true would send it through the
    // dictionary a second time.
    gGizmoDraw.DrawText(currentFont_, text, x, y, gGizmoDraw.GetBBufTexture(), false);
    if (alignment == 2) {
        // From the box's left edge (or the text's, when it sticks out further): a later, narrower text is
        // drawn inside this area and nothing of this one stays on the screen.
        const int markLeft = std::min(box.left, x);
        // For a box from 100 to 300 and text 240 wide, x is 80, so the span is 80 to 320 and the
        // marked width 260 with the extra 20.
        const int markRight = std::max(box.right, x + w);
        DirtyRectPool::Instance().AddDirty(markLeft, y, markRight - markLeft + 20, h + 30);
    }
}

void GizmoMan::DrawTextCentred(const GuiTextBox& box) {
    DrawTextAligned(box, 2);
}

void GizmoMan::DrawTextLeft(const GuiTextBox& box) {
    DrawTextAligned(box, 1);
}

void GizmoMan::DrawTextRight(const GuiTextBox& box) {
    DrawTextAligned(box, 3);
}

void GizmoMan::DrawBevelBox(int boxTop, int boxBottom, int boxLeft, int boxRight, uint32_t fill,
                            uint32_t edge) {
    Texture* target = gGizmoDraw.GetBBufTexture();
    const int width = boxRight - boxLeft;
    const int height = boxBottom - boxTop;
    if (target != nullptr) {
        gGizmoDraw.FillRect(target, boxLeft, boxTop, width, height, fill);
        const uint32_t alpha = fill & 0xFF000000u;
        // The edges take the fill's alpha, and the dark colour is the complement of the light one:
        // fill alpha 0xFF and edge 0xAAAAAA give 0xFFAAAAAA and 0xFF555555.
        const uint32_t light = (edge & 0xFFFFFFu) | alpha;
        const uint32_t dark = (~edge & 0xFFFFFFu) | alpha;
        // Top and right edges light, bottom and left dark: the box stands out.
        gGizmoDraw.FillRect(target, boxLeft, boxTop, width, 1, light);
        gGizmoDraw.FillRect(target, boxRight - 1, boxTop, 1, height, light);
        // One pixel shorter than the box, so the bottom right corner stays light; the left edge
        // starts one row down for the same reason at the top left.
        gGizmoDraw.FillRect(target, boxLeft, boxBottom - 1, width - 1, 1, dark);
        gGizmoDraw.FillRect(target, boxLeft, boxTop + 1, 1, height - 1, dark);
    }
    DirtyRectPool::Instance().AddDrawn(boxLeft, boxTop, width, height);
}

// Records the id in the pointer state as well as passing it to the mouse, so both change together.
void GizmoMan::SetCursor(int id) {
    pointer_.cursor = id;
    gHWInput.mouse.SetCursor(id);
}
