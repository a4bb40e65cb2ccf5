/*
 * Runs template-based dialogs on GTK, or purely in memory when no display exists and headless use
 * is allowed. Each dialog keeps its own record of texts, states and list items; calls change that
 * record first and then mirror it to the widgets, if there are any. User actions travel the other
 * way, from GTK signals into the record and on to the dialog procedure as messages. The state
 * belongs to the thread that creates the dialogs; SetItemText queues texts from other threads, and
 * the message loop or pump applies them.
 */
#include "platform/dialog/dialog.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::dialog {

// One control as the layer sees it. These fields answer the queries, so they must be kept current
// even when widget is null, as it is without a display. Texts and items hold the caller's bytes
// unchanged; conversion to UTF-8 happens on the way to GTK.
struct Control {
    ControlTemplate layout;
    std::string text;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    std::vector<std::string> items;
    // Index into items, or -1 for no selection.
    int32_t selection = -1;
    GtkWidget* widget = nullptr; // owned by the dialog's window
};

struct Dialog {
    std::vector<Control> controls;
    DialogProc procedure = nullptr;
    intptr_t userValue = 0;
    std::string caption;
    bool visible = false;
    // Window rectangle with its frame, worked out once in CreateDialog; SetDialogSize does not
    // alter it.
    Rect created;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    // Pixels per dialog unit.
    double unitX = 1.5;
    double unitY = 1.625;
    GtkWidget* window = nullptr; // owned; destroyed with the dialog
    GtkWidget* scroller = nullptr;
    GtkWidget* fixed = nullptr;
    // Set while the layer itself changes a widget, so that the widget's signals are not taken for the user.
    bool updating = false;
    // The control last given the keyboard focus (0: none).
    int32_t focus = 0;
};

namespace {

// The base units of the template font without a display: those of an 8-point font at 96 dots per inch,
// 6 pixels of average character width and 13 of height.
constexpr int32_t kHeadlessBaseX = 6;
// A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the base
// height, which gives 6 / 4 = 1.5 and 13 / 8 = 1.625 pixels.
constexpr int32_t kHeadlessBaseY = 13;
// The frame the window manager puts around the client area, as the dialog's window rectangle counts it:
// the decorations cannot be known before the window is shown, so they are taken as a 3-pixel border and a
// 23-pixel caption.
constexpr int32_t kFrameBorder = 3;
// Counted together with a border on all four sides: a client area of 300 by 200 makes a window of
// 306 by 229.
constexpr int32_t kFrameCaption = 23;

// A text waiting for the dialog's thread. The control is named by its id and looked up when the
// text is applied, so an entry whose control cannot be found is dropped.
struct PendingText {
    Dialog* dialog;
    int32_t id;
    std::string text;
};

// The layer's state. Everything but the pending texts is the dialog thread's; pendingLock guards the
// pending texts and the list of live dialogs that other threads check their handle against.
struct DialogSystem {
    bool allowHeadless = false;
    bool displayTried = false;
    bool display = false;
    // Ends the message loop and the pump. It stays set until ResetQuit clears it, so a later loop
    // would return at once.
    bool quit = false;
    // The same dialogs as in live, but read without a lock, hence for the dialog thread only.
    // CreateDialog and DestroyDialog must keep both lists in step.
    std::vector<Dialog*> dialogs;
    std::mutex pendingLock;
    std::vector<PendingText> pending;
    std::vector<Dialog*> live; // under pendingLock
    // The thread that made the dialogs; set before any other thread can hold a handle.
    std::thread::id owner;
};

DialogSystem& System() {
    static DialogSystem system;
    return system;
}

// Checks the handle before following it and returns the first control with the id. The controls
// are all added in CreateDialog before anyone gets the handle, so the pointer holds until the
// dialog is destroyed; do not use it after a Send, which may do just that.
Control* FindControl(Dialog* dialog, int32_t id) {
    if (!IsDialog(dialog)) {
        return nullptr;
    }
    for (Control& control : dialog->controls) {
        if (control.layout.id == id) {
            return &control;
        }
    }
    return nullptr;
}

// Texts reach GTK as UTF-8; anything else is taken as code page 437, the translation files' code page.
std::string Utf8Of(const char* text) {
    if (text == nullptr) {
        return std::string();
    }
    if (g_utf8_validate(text, -1, nullptr)) {
        return text;
    }
    // The byte 0x81 alone is not valid UTF-8, for example; as code page 437 it becomes ü. Should
    // that conversion be unavailable, Latin-1 is tried, and if both fail the text comes out empty.
    gchar* converted = g_convert(text, -1, "UTF-8", "CP437", nullptr, nullptr, nullptr);
    if (converted == nullptr) {
        converted = g_convert(text, -1, "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
    }
    std::string result = converted != nullptr ? converted : "";
    g_free(converted);
    return result;
}

// Copies as much as fits and always terminates it, returning the number of bytes copied rather
// than the full length: "Hello" into 4 bytes gives "Hel" and 3. A null or zero-sized buffer is
// left alone and gives 0.
size_t CopyOut(const std::string& value, char* text, size_t size) {
    if (text == nullptr || size == 0) {
        return 0;
    }
    const size_t length = std::min(value.size(), size - 1);
    std::memcpy(text, value.data(), length);
    text[length] = '\0';
    return length;
}

// Calls the procedure directly, not through a queue. The procedure may destroy the dialog, so a
// caller must either touch nothing of it afterwards or ask IsDialog again, as CreateDialog does.
intptr_t Send(Dialog* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!IsDialog(dialog) || dialog->procedure == nullptr) {
        return 0;
    }
    return dialog->procedure(dialog, message, wParam, lParam);
}

// The conditions under which a user could operate the control; simulated clicks and choices are
// held to them too.
bool Reachable(const Dialog* dialog, const Control& control) {
    return dialog->visible && control.visible && control.enabled;
}

// Drops the fraction: 7 units at 1.5 pixels are 10.5 and become 10.
int32_t Pixels(double units, double perUnit) {
    return static_cast<int32_t>(units * perUnit);
}

void ApplyVisible(Control& control) {
    if (control.widget != nullptr) {
        gtk_widget_set_visible(control.widget, control.visible ? TRUE : FALSE);
    }
}

void ApplyText(Dialog* dialog, Control& control) {
    if (control.widget == nullptr) {
        return;
    }
    // Trailing blanks only cleared what a longer text left behind; a label shows none.
    std::string text = Utf8Of(control.text.c_str());
    // For a text of blanks alone the search returns npos, and npos + 1 wraps to 0, so the whole
    // text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    dialog->updating = true;
    switch (control.layout.kind) {
    case ControlKind::kGroupBox:
        gtk_frame_set_label(GTK_FRAME(control.widget), text.c_str());
        break;
    case ControlKind::kStatic:
        gtk_label_set_text(GTK_LABEL(control.widget), text.c_str());
        break;
    case ControlKind::kButton:
    case ControlKind::kCheckBox:
        gtk_button_set_label(GTK_BUTTON(control.widget), text.c_str());
        break;
    // These kinds have no label to show; the text stays in the record, where GetItemText finds it.
    case ControlKind::kDropDownList:
    case ControlKind::kTrackbar:
        break;
    }
    dialog->updating = false;
}

void DrainPending(DialogSystem& system) {
    std::vector<PendingText> texts;
    {
        std::lock_guard<std::mutex> lock(system.pendingLock);
        // Taking the whole queue in one swap keeps the lock short, so other threads can go on
        // queueing while GTK works on these texts.
        texts.swap(system.pending);
    }
    for (PendingText& pending : texts) {
        if (Control* control = FindControl(pending.dialog, pending.id)) {
            control->text = std::move(pending.text);
            ApplyText(pending.dialog, *control);
        }
    }
}

// GTK signal handlers: each finds its control by the id stored on the widget, takes the widget's new
// state into the control and then, as its last act, sends the notification (the procedure may destroy the
// dialog).
int32_t WidgetId(GtkWidget* widget) {
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "varonda-control-id"));
}

void OnClicked(GtkWidget* widget, gpointer data) {
    auto* dialog = static_cast<Dialog*>(data);
    Control* control = FindControl(dialog, WidgetId(widget));
    // CheckItem can raise this signal as well when it sets the toggle; the updating flag keeps
    // that from being reported as a user's click.
    if (control == nullptr || dialog->updating) {
        return;
    }
    if (control->layout.kind == ControlKind::kCheckBox) {
        // GTK has already flipped the toggle when this handler runs, so the widget holds the new
        // state.
        control->checked = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) != FALSE;
    }
    Send(dialog, WM_COMMAND, MakeCommand(control->layout.id, BN_CLICKED), 0);
}

void OnChanged(GtkWidget* widget, gpointer data) {
    auto* dialog = static_cast<Dialog*>(data);
    Control* control = FindControl(dialog, WidgetId(widget));
    if (control == nullptr || dialog->updating) {
        return;
    }
    control->selection = gtk_combo_box_get_active(GTK_COMBO_BOX(widget));
    Send(dialog, WM_COMMAND, MakeCommand(control->layout.id, CBN_SELCHANGE), 0);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    Send(static_cast<Dialog*>(data), WM_CLOSE, 0, 0);
    return TRUE; // the procedure decides what closing does
}

// Sees keys before the focused widget does. Returning TRUE uses the key up and FALSE passes it on.
// The presses may destroy the dialog, so nothing of it or its window is touched after them.
gboolean OnKeyPress(GtkWidget* window, GdkEventKey* event, gpointer data) {
    auto* dialog = static_cast<Dialog*>(data);
    if (event->keyval == GDK_KEY_Escape) {
        // The key counts as handled even when PressEscape refuses it, for instance because the
        // Cancel button is disabled.
        PressEscape(dialog);
        return TRUE;
    }
    if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
        // A button with the focus takes Enter itself; a drop-down list's own button is no such button.
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
        if (focus != nullptr && GTK_IS_BUTTON(focus) &&
            gtk_widget_get_ancestor(focus, GTK_TYPE_COMBO_BOX) == nullptr) {
            return FALSE;
        }
        PressEnter(dialog);
        return TRUE;
    }
    return FALSE;
}

// Called from the main loop, not inside the signal itself, so it may run ordinary code and dialog
// procedures. With dialogs open it asks each to close and leaves quitting to their procedures;
// with none it ends the loop itself.
gboolean OnTerminationSignal(gpointer) {
    DialogSystem& system = System();
    if (system.dialogs.empty()) {
        system.quit = true;
        return G_SOURCE_CONTINUE;
    }
    // A copy, because a procedure may destroy dialogs and so change the list during the walk. Send
    // skips those that are gone by their turn.
    const std::vector<Dialog*> dialogs = system.dialogs;
    for (Dialog* dialog : dialogs) {
        Send(dialog, WM_CLOSE, 0, 0);
    }
    return G_SOURCE_CONTINUE;
}

// The template font's base units: the average width of the Latin letters and the font's height.
void MeasureBaseUnits(Dialog* dialog, const DialogTemplate& dialogTemplate) {
    PangoLayout* layout = gtk_widget_create_pango_layout(
        dialog->window, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, dialogTemplate.fontName);
    pango_font_description_set_size(font, dialogTemplate.pointSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    pango_font_description_free(font);
    g_object_unref(layout);
    // Average width of the 52 letters, rounded to the nearest pixel: a width of 338 gives 338 / 26
    // = 13, then (13 + 1) / 2 = 7 for an average of 6.5. The minimum of 1 keeps a failed
    // measurement from shrinking all controls to nothing.
    const int baseX = std::max(1, (width / 26 + 1) / 2);
    const int baseY = std::max(1, height);
    dialog->unitX = baseX / 4.0;
    dialog->unitY = baseY / 8.0;
}

void ApplyStyle(Dialog* dialog, const DialogTemplate& dialogTemplate) {
    // Widgets as compact as the dialog units allow, in the template's font.
    const std::string css = std::string("* { font-family: \"") + dialogTemplate.fontName +
                            "\"; font-size: " + std::to_string(dialogTemplate.pointSize) +
                            "pt; }\n"
                            "button, combobox button { padding: 0px 4px; min-height: 0px; min-width: 0px; }\n"
                            "checkbutton { padding: 0px; }\n"
                            "frame > border { border-radius: 0px; }\n";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    // Attached to the screen rather than to one window, so the rules reach the other GTK windows
    // of this process too; of two dialogs with different fonts, the later provider wins.
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(dialog->window),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen holds its own reference, so this one can go.
    g_object_unref(provider);
}

// Creates the widget for one control, connects its signals and places it in the fixed container.
// That container must already be inside the window, and the units measured. The dialog pointer
// given to each signal is also what DestroyDialog later uses to disconnect it.
GtkWidget* MakeWidget(Dialog* dialog, Control& control) {
    const std::string text = Utf8Of(control.text.c_str());
    GtkWidget* widget = nullptr;
    switch (control.layout.kind) {
    case ControlKind::kGroupBox:
        widget = gtk_frame_new(text.c_str());
        gtk_widget_set_can_focus(widget, FALSE);
        break;
    case ControlKind::kStatic:
        widget = gtk_label_new(text.c_str());
        gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
        gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
        gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_END);
        gtk_label_set_single_line_mode(GTK_LABEL(widget), TRUE);
        break;
    case ControlKind::kButton:
        widget = gtk_button_new_with_label(text.c_str());
        g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), dialog);
        break;
    case ControlKind::kCheckBox:
        widget = gtk_check_button_new_with_label(text.c_str());
        g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), dialog);
        break;
    case ControlKind::kDropDownList:
        widget = gtk_combo_box_text_new();
        g_signal_connect(widget, "changed", G_CALLBACK(OnChanged), dialog);
        break;
    case ControlKind::kTrackbar:
        widget = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0.0, 100.0, 1.0);
        gtk_scale_set_draw_value(GTK_SCALE(widget), FALSE);
        break;
    }
    // WidgetId reads this back in the signal handlers. The id is stored instead of a pointer to
    // the control, so each handler goes through the checked lookup.
    g_object_set_data(G_OBJECT(widget), "varonda-control-id", GINT_TO_POINTER(control.layout.id));
    // A drop-down list's template height includes its dropped list; the closed list takes its own height.
    const int32_t height =
        control.layout.kind == ControlKind::kDropDownList ? -1 : Pixels(control.layout.height, dialog->unitY);
    gtk_widget_set_size_request(widget, Pixels(control.layout.width, dialog->unitX), height);
    gtk_widget_set_sensitive(widget, control.enabled ? TRUE : FALSE);
    gtk_fixed_put(GTK_FIXED(dialog->fixed), widget, Pixels(control.layout.x, dialog->unitX),
                  Pixels(control.layout.y, dialog->unitY));
    if ((control.layout.style & kStyleDefault) != 0) {
        // GTK accepts a widget as the window's default only once it is marked as able to be one.
        gtk_widget_set_can_default(widget, TRUE);
        gtk_window_set_default(GTK_WINDOW(dialog->window), widget);
    }
    return widget;
}

// Builds the window from the outside in and leaves it hidden until ShowDialog. The client size is
// not set here: CreateDialog derives it afterwards from the units measured on this window.
void BuildWindow(Dialog* dialog, const DialogTemplate& dialogTemplate) {
    dialog->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_resizable(GTK_WINDOW(dialog->window), FALSE);
    gtk_window_set_position(GTK_WINDOW(dialog->window), GTK_WIN_POS_CENTER);
    gtk_window_set_type_hint(GTK_WINDOW(dialog->window), GDK_WINDOW_TYPE_HINT_DIALOG);
    g_signal_connect(dialog->window, "delete-event", G_CALLBACK(OnDelete), dialog);
    g_signal_connect(dialog->window, "key-press-event", G_CALLBACK(OnKeyPress), dialog);
    ApplyStyle(dialog, dialogTemplate);
    // Must come before the widgets are made, since their places and sizes are computed from these
    // units.
    MeasureBaseUnits(dialog, dialogTemplate);

    // The controls lie at fixed places in a viewport of the client size, so that a smaller client cuts off
    // the controls below it instead of growing the window back.
    dialog->scroller = gtk_scrolled_window_new(nullptr, nullptr);
    // The external policy shows no scroll bars and lets the viewport be smaller than its content.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(dialog->scroller), GTK_POLICY_EXTERNAL,
                                   GTK_POLICY_EXTERNAL);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(dialog->scroller), GTK_SHADOW_NONE);
    dialog->fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(dialog->scroller), dialog->fixed);
    // A fixed container cannot scroll by itself, so GTK wraps it in a viewport, which brings a
    // shadow of its own.
    if (GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(dialog->scroller)); GTK_IS_VIEWPORT(viewport)) {
        gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    }
    gtk_container_add(GTK_CONTAINER(dialog->window), dialog->scroller);
    for (Control& control : dialog->controls) {
        control.widget = MakeWidget(dialog, control);
    }
    gtk_widget_show(dialog->fixed);
    gtk_widget_show_all(dialog->scroller);
    // Showing everything also showed the controls the template hides, so the recorded visibility
    // is applied again.
    for (Control& control : dialog->controls) {
        ApplyVisible(control);
    }
}

} // namespace

void AllowHeadlessDialogs(bool allow) {
    System().allowHeadless = allow;
}

bool HasDisplay() {
    DialogSystem& system = System();
    // GTK is initialised at most once and the answer is kept, which also keeps the signal sources
    // from being added twice.
    if (!system.displayTried) {
        system.displayTried = true;
        system.display = gtk_init_check(nullptr, nullptr) != FALSE;
        if (system.display) {
            // Ctrl+C, the end of the session and `timeout` close the dialogs as their close button does.
            for (int number : {SIGINT, SIGTERM, SIGHUP}) {
                g_unix_signal_add(number, OnTerminationSignal, nullptr);
            }
        }
    }
    return system.display;
}

// Fills the record from the template, builds the window if there is a display, registers the
// dialog and lets the procedure initialise it. Returns null without a usable display, controls or
// procedure, and also when the procedure destroys the dialog during WM_INITDIALOG. The new dialog
// is not yet visible.
DialogHandle CreateDialog(const DialogTemplate& dialogTemplate, DialogProc procedure, intptr_t userValue) {
    DialogSystem& system = System();
    const bool display = HasDisplay();
    if ((!display && !system.allowHeadless) || dialogTemplate.controls == nullptr ||
        dialogTemplate.controlCount == 0 || procedure == nullptr) {
        return nullptr;
    }
    system.owner = std::this_thread::get_id();
    auto owned = std::make_unique<Dialog>();
    Dialog* dialog = owned.get();
    dialog->procedure = procedure;
    dialog->userValue = userValue;
    for (size_t i = 0; i < dialogTemplate.controlCount; ++i) {
        Control control;
        control.layout = dialogTemplate.controls[i];
        control.text = control.layout.text != nullptr ? control.layout.text : "";
        control.visible = (control.layout.style & kStyleHidden) == 0;
        control.enabled = (control.layout.style & kStyleDisabled) == 0;
        dialog->controls.push_back(std::move(control));
    }
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    if (display) {
        BuildWindow(dialog, dialogTemplate);
        GdkRectangle area = {};
        GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
        // Some displays name no primary monitor, so the first one stands in. With no monitor at
        // all the screen size stays 0.
        if (monitor == nullptr) {
            monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
        }
        if (monitor != nullptr) {
            gdk_monitor_get_geometry(monitor, &area);
        }
        screenWidth = area.width;
        screenHeight = area.height;
    } else {
        dialog->unitX = kHeadlessBaseX / 4.0;
        dialog->unitY = kHeadlessBaseY / 8.0;
    }
    dialog->clientWidth = Pixels(dialogTemplate.width, dialog->unitX);
    dialog->clientHeight = Pixels(dialogTemplate.height, dialog->unitY);
    const int32_t windowWidth = dialog->clientWidth + 2 * kFrameBorder;
    const int32_t windowHeight = dialog->clientHeight + kFrameCaption + 2 * kFrameBorder;
    // Centres the window: 306 pixels on a 1920-pixel screen start at 807. Without a display the
    // screen size is 0, and the lower bound puts the window at 0 instead of a negative place.
    dialog->created.left = std::max(0, (screenWidth - windowWidth) / 2);
    dialog->created.top = std::max(0, (screenHeight - windowHeight) / 2);
    dialog->created.right = dialog->created.left + windowWidth;
    dialog->created.bottom = dialog->created.top + windowHeight;
    if (dialog->scroller != nullptr) {
        gtk_widget_set_size_request(dialog->scroller, dialog->clientWidth, dialog->clientHeight);
    }

    // Registration must precede WM_INITDIALOG, because the calls the procedure makes there reject
    // a handle that is not listed. Ownership passes to the list here and ends in DestroyDialog.
    system.dialogs.push_back(owned.release());
    {
        std::lock_guard<std::mutex> lock(system.pendingLock);
        system.live.push_back(dialog);
    }
    Send(dialog, WM_INITDIALOG, 0, userValue);
    return IsDialog(dialog) ? dialog : nullptr;
}

// Frees the dialog and its window. A null or already destroyed handle gives false, so a second
// call does no harm.
bool DestroyDialog(DialogHandle dialog) {
    DialogSystem& system = System();
    if (!IsDialog(dialog)) {
        return false;
    }
    // Off the list first, so that anything called during the teardown already finds the handle
    // dead.
    system.dialogs.erase(std::find(system.dialogs.begin(), system.dialogs.end(), dialog));
    {
        std::lock_guard<std::mutex> lock(system.pendingLock);
        // Leaving live and clearing the queue under one lock means no other thread can slip in a
        // text for this dialog in between.
        system.live.erase(std::find(system.live.begin(), system.live.end(), dialog));
        system.pending.erase(std::remove_if(system.pending.begin(), system.pending.end(),
                                            [dialog](const PendingText& p) { return p.dialog == dialog; }),
                             system.pending.end());
    }
    if (dialog->window != nullptr) {
        // No signal of the widgets may reach the freed record.
        g_signal_handlers_disconnect_by_data(dialog->window, dialog);
        for (Control& control : dialog->controls) {
            g_signal_handlers_disconnect_by_data(control.widget, dialog);
        }
        // Destroys the control widgets along with the window that contains them.
        gtk_widget_destroy(dialog->window);
    }
    delete dialog;
    return true;
}

// Compares addresses without following the handle, so a handle whose dialog has been freed may be
// passed. It reads the unlocked list and therefore belongs to the dialog thread.
bool IsDialog(DialogHandle dialog) {
    const std::vector<Dialog*>& dialogs = System().dialogs;
    return dialog != nullptr && std::find(dialogs.begin(), dialogs.end(), dialog) != dialogs.end();
}

intptr_t GetUserValue(DialogHandle dialog) {
    return IsDialog(dialog) ? dialog->userValue : 0;
}

bool ShowDialog(DialogHandle dialog, bool show) {
    if (!IsDialog(dialog)) {
        return false;
    }
    dialog->visible = show;
    if (dialog->window != nullptr) {
        if (show) {
            gtk_window_present(GTK_WINDOW(dialog->window));
        } else {
            gtk_widget_hide(dialog->window);
        }
    }
    return true;
}

bool IsDialogVisible(DialogHandle dialog) {
    return IsDialog(dialog) && dialog->visible;
}

bool SetCaption(DialogHandle dialog, const char* text) {
    if (!IsDialog(dialog)) {
        return false;
    }
    // Kept as given, so GetCaption returns the caller's bytes; only the window title is converted.
    dialog->caption = text != nullptr ? text : "";
    if (dialog->window != nullptr) {
        gtk_window_set_title(GTK_WINDOW(dialog->window), Utf8Of(dialog->caption.c_str()).c_str());
    }
    return true;
}

size_t GetCaption(DialogHandle dialog, char* text, size_t size) {
    return IsDialog(dialog) ? CopyOut(dialog->caption, text, size) : CopyOut("", text, size);
}

bool GetDialogRect(DialogHandle dialog, Rect* rect) {
    if (!IsDialog(dialog) || rect == nullptr) {
        return false;
    }
    *rect = dialog->created;
    return true;
}

// Width and height include the assumed frame: 306 by 229 leaves a client area of 300 by 200. A
// size that leaves no client area is refused and changes nothing.
bool SetDialogSize(DialogHandle dialog, int32_t width, int32_t height) {
    const int32_t clientWidth = width - 2 * kFrameBorder;
    const int32_t clientHeight = height - kFrameCaption - 2 * kFrameBorder;
    if (!IsDialog(dialog) || clientWidth <= 0 || clientHeight <= 0) {
        return false;
    }
    dialog->clientWidth = clientWidth;
    dialog->clientHeight = clientHeight;
    if (dialog->scroller != nullptr) {
        // The window is not resizable by the user and follows its content's request, so the
        // request has to change along with the window size.
        gtk_widget_set_size_request(dialog->scroller, clientWidth, clientHeight);
        gtk_window_resize(GTK_WINDOW(dialog->window), clientWidth, clientHeight);
    }
    return true;
}

bool GetClientSize(DialogHandle dialog, int32_t* width, int32_t* height) {
    if (!IsDialog(dialog)) {
        return false;
    }
    if (width != nullptr) {
        *width = dialog->clientWidth;
    }
    if (height != nullptr) {
        *height = dialog->clientHeight;
    }
    return true;
}

// Computed from the template, not asked of the widget, so it works without a display, and a
// drop-down list includes its dropped part. Position and extent are rounded down separately: x 7
// and width 7 at 1.5 pixels give left 10 and right 20, not 21.
bool GetItemRect(DialogHandle dialog, int32_t id, Rect* rect) {
    const Control* control = FindControl(dialog, id);
    if (control == nullptr || rect == nullptr) {
        return false;
    }
    rect->left = Pixels(control->layout.x, dialog->unitX);
    rect->top = Pixels(control->layout.y, dialog->unitY);
    rect->right = rect->left + Pixels(control->layout.width, dialog->unitX);
    rect->bottom = rect->top + Pixels(control->layout.height, dialog->unitY);
    return true;
}

// May be called from another thread, which is why the handle is checked against live under the
// lock. True for a queued text means only that the dialog exists; an unknown id is noticed when
// the queue is drained. Until then GetItemText returns the old text.
bool SetItemText(DialogHandle dialog, int32_t id, const char* text) {
    DialogSystem& system = System();
    {
        std::lock_guard<std::mutex> lock(system.pendingLock);
        if (std::find(system.live.begin(), system.live.end(), dialog) == system.live.end()) {
            return false;
        }
        // Another thread's text waits for the dialog's thread; so does this thread's when texts of
        // another thread are still waiting, so that the texts keep their order.
        if (!system.pending.empty() || std::this_thread::get_id() != system.owner) {
            system.pending.push_back({dialog, id, text != nullptr ? text : ""});
            if (system.display) {
                // Wakes a message loop blocked in GTK, so that it gets to drain the queue without
                // waiting for a user event.
                g_main_context_wakeup(nullptr);
            }
            return true;
        }
    }
    // Reached on the dialog thread alone, with the lock released, so the record and GTK may be
    // used directly.
    Control* control = FindControl(dialog, id);
    if (control == nullptr) {
        return false;
    }
    control->text = text != nullptr ? text : "";
    ApplyText(dialog, *control);
    return true;
}

size_t GetItemText(DialogHandle dialog, int32_t id, char* text, size_t size) {
    const Control* control = FindControl(dialog, id);
    return CopyOut(control != nullptr ? control->text : std::string(), text, size);
}

bool ShowItem(DialogHandle dialog, int32_t id, bool show) {
    Control* control = FindControl(dialog, id);
    if (control == nullptr) {
        return false;
    }
    control->visible = show;
    ApplyVisible(*control);
    return true;
}

bool IsItemVisible(DialogHandle dialog, int32_t id) {
    const Control* control = FindControl(dialog, id);
    return control != nullptr && control->visible;
}

bool EnableItem(DialogHandle dialog, int32_t id, bool enable) {
    Control* control = FindControl(dialog, id);
    if (control == nullptr) {
        return false;
    }
    control->enabled = enable;
    if (control->widget != nullptr) {
        gtk_widget_set_sensitive(control->widget, enable ? TRUE : FALSE);
    }
    return true;
}

// Refuses hidden and disabled controls but does not ask whether the dialog itself is shown, so a
// procedure can choose the focus during WM_INITDIALOG.
bool SetItemFocus(DialogHandle dialog, int32_t id) {
    Control* control = FindControl(dialog, id);
    if (control == nullptr || !control->visible || !control->enabled) {
        return false;
    }
    // Records the focus given through this call; moves the user makes with Tab or the mouse are
    // not entered here.
    dialog->focus = id;
    if (control->widget != nullptr) {
        gtk_widget_grab_focus(control->widget);
    }
    return true;
}

int32_t GetItemFocus(DialogHandle dialog) {
    return IsDialog(dialog) ? dialog->focus : 0;
}

bool IsItemEnabled(DialogHandle dialog, int32_t id) {
    const Control* control = FindControl(dialog, id);
    return control != nullptr && control->enabled;
}

// Sets the state without notifying the procedure, unlike ClickItem. Controls other than check
// boxes are refused.
bool CheckItem(DialogHandle dialog, int32_t id, bool checked) {
    Control* control = FindControl(dialog, id);
    if (control == nullptr || control->layout.kind != ControlKind::kCheckBox) {
        return false;
    }
    control->checked = checked;
    if (control->widget != nullptr) {
        dialog->updating = true;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control->widget), checked ? TRUE : FALSE);
        dialog->updating = false;
    }
    return true;
}

bool IsItemChecked(DialogHandle dialog, int32_t id) {
    const Control* control = FindControl(dialog, id);
    return control != nullptr && control->checked;
}

namespace {

Control* FindList(DialogHandle dialog, int32_t id) {
    Control* control = FindControl(dialog, id);
    return control != nullptr && control->layout.kind == ControlKind::kDropDownList ? control : nullptr;
}

// Changing the active row raises the same signal as a user's choice, so updating is set around it
// to keep OnChanged quiet. A selection of -1 clears the row.
void ApplySelection(Dialog* dialog, Control& control) {
    if (control.widget != nullptr) {
        dialog->updating = true;
        gtk_combo_box_set_active(GTK_COMBO_BOX(control.widget), control.selection);
        dialog->updating = false;
    }
}

} // namespace

bool ListReset(DialogHandle dialog, int32_t id) {
    Control* control = FindList(dialog, id);
    if (control == nullptr) {
        return false;
    }
    control->items.clear();
    control->selection = -1;
    if (control->widget != nullptr) {
        // Emptying a list that has a selection also raises the changed signal.
        dialog->updating = true;
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(control->widget));
        dialog->updating = false;
    }
    return true;
}

// Returns the index at which the text ended up, which in a sorted list need not be the last, or -1
// on failure.
int32_t ListAdd(DialogHandle dialog, int32_t id, const char* text) {
    Control* control = FindList(dialog, id);
    if (control == nullptr || text == nullptr) {
        return -1;
    }
    size_t index = control->items.size();
    if ((control->layout.style & kStyleSorted) != 0) {
        index = 0;
        while (index < control->items.size() &&
               g_ascii_strcasecmp(control->items[index].c_str(), text) <= 0) {
            ++index;
        }
    }
    control->items.insert(control->items.begin() + static_cast<std::ptrdiff_t>(index), text);
    // Keeps the same entry selected when the new one goes in at or before it: with entry 1
    // selected, inserting at 1 moves the selection to 2. No selection, -1, is below any index and
    // stays.
    if (control->selection >= static_cast<int32_t>(index)) {
        ++control->selection;
    }
    if (control->widget != nullptr) {
        dialog->updating = true;
        gtk_combo_box_text_insert_text(GTK_COMBO_BOX_TEXT(control->widget), static_cast<gint>(index),
                                       Utf8Of(text).c_str());
        dialog->updating = false;
    }
    return static_cast<int32_t>(index);
}

int32_t ListCount(DialogHandle dialog, int32_t id) {
    const Control* control = FindList(dialog, id);
    return control != nullptr ? static_cast<int32_t>(control->items.size()) : 0;
}

// Accepts -1 to clear the selection. The procedure is not notified; ChooseListItem is the call
// that acts as the user.
bool ListSetSelection(DialogHandle dialog, int32_t id, int32_t index) {
    Control* control = FindList(dialog, id);
    if (control == nullptr || index < -1 || index >= static_cast<int32_t>(control->items.size())) {
        return false;
    }
    control->selection = index;
    ApplySelection(dialog, *control);
    return true;
}

int32_t ListGetSelection(DialogHandle dialog, int32_t id) {
    const Control* control = FindList(dialog, id);
    return control != nullptr ? control->selection : -1;
}

size_t ListGetText(DialogHandle dialog, int32_t id, int32_t index, char* text, size_t size) {
    const Control* control = FindList(dialog, id);
    if (control == nullptr || index < 0 || index >= static_cast<int32_t>(control->items.size())) {
        return CopyOut(std::string(), text, size);
    }
    return CopyOut(control->items[static_cast<size_t>(index)], text, size);
}

// Clicks a button or check box as a user would, and fails if the dialog or control is hidden or
// the control is disabled. The procedure may have destroyed the dialog by the time it returns
// true.
bool ClickItem(DialogHandle dialog, int32_t id) {
    Control* control = FindControl(dialog, id);
    if (control == nullptr || !Reachable(dialog, *control) ||
        (control->layout.kind != ControlKind::kButton && control->layout.kind != ControlKind::kCheckBox)) {
        return false;
    }
    if (control->widget != nullptr) {
        // The widget's own signal carries the click, as a user's would.
        gtk_button_clicked(GTK_BUTTON(control->widget));
        return true;
    }
    // Without a widget there is no signal handler to update the record and notify, so both are
    // done here.
    if (control->layout.kind == ControlKind::kCheckBox) {
        control->checked = !control->checked;
    }
    Send(dialog, WM_COMMAND, MakeCommand(id, BN_CLICKED), 0);
    return true;
}

bool ChooseListItem(DialogHandle dialog, int32_t id, int32_t index) {
    Control* control = FindList(dialog, id);
    if (control == nullptr || !Reachable(dialog, *control) || index < 0 ||
        index >= static_cast<int32_t>(control->items.size())) {
        return false;
    }
    control->selection = index;
    ApplySelection(dialog, *control);
    // ApplySelection silences the widget's signal, so the notification is sent from here, with or
    // without a display. It goes out even if the same entry was already selected.
    Send(dialog, WM_COMMAND, MakeCommand(id, CBN_SELCHANGE), 0);
    return true;
}

bool PressEscape(DialogHandle dialog) {
    if (!IsDialog(dialog) || !dialog->visible) {
        return false;
    }
    // Escape cancels through the Cancel button when there is one, and only while it can be pressed.
    if (const Control* cancel = FindControl(dialog, IDCANCEL);
        cancel != nullptr && !Reachable(dialog, *cancel)) {
        return false;
    }
    // A dialog that has no Cancel control still gets the command, so its procedure can react to
    // Escape.
    Send(dialog, WM_COMMAND, MakeCommand(IDCANCEL, BN_CLICKED), 0);
    return true;
}

// Clicks the first control with the default style. If that one cannot be clicked, the result is
// false and no other is tried. Returning straight away matters, because the click may have freed
// the list being walked.
bool PressEnter(DialogHandle dialog) {
    if (!IsDialog(dialog)) {
        return false;
    }
    for (const Control& control : dialog->controls) {
        if ((control.layout.style & kStyleDefault) != 0) {
            return ClickItem(dialog, control.layout.id);
        }
    }
    return false;
}

// Only asks: the procedure receives WM_CLOSE and decides, so true does not mean that the dialog is
// gone.
bool CloseDialog(DialogHandle dialog) {
    if (!IsDialog(dialog) || !dialog->visible) {
        return false;
    }
    Send(dialog, WM_CLOSE, 0, 0);
    return true;
}

// Sets the flag and wakes a blocked loop so that it notices. The exit code is ignored, and
// RunMessageLoop returns 0.
void PostQuitMessage(int /*exitCode*/) {
    DialogSystem& system = System();
    system.quit = true;
    if (system.display) {
        g_main_context_wakeup(nullptr);
    }
}

bool QuitPosted() {
    return System().quit;
}

void ResetQuit() {
    System().quit = false;
}

int RunMessageLoop() {
    DialogSystem& system = System();
    // Applies texts queued before the loop began; without a display this is the only drain the
    // call makes.
    DrainPending(system);
    // Without a display nothing could arrive to wait for.
    while (!system.quit && system.display) {
        // Blocks until there is an event or a wakeup, so the queue is looked at after each of
        // them.
        gtk_main_iteration_do(TRUE);
        DrainPending(system);
    }
    return 0;
}

// Handles what is waiting and returns without blocking, for callers that are busy with work of
// their own. The result is -1 once quitting was requested and 0 otherwise; a dead handle gives 0
// before the flag is looked at.
int PumpDialogMessages(DialogHandle dialog) {
    DialogSystem& system = System();
    if (!IsDialog(dialog)) {
        return 0;
    }
    if (system.display) {
        // The flag is tested before each event, so events behind the one that asked to quit stay
        // unhandled.
        while (!system.quit && gtk_events_pending()) {
            gtk_main_iteration_do(FALSE);
        }
    }
    DrainPending(system);
    return system.quit ? -1 : 0;
}

} // namespace platform::dialog
