/* Dialogs of the USER layer as GTK windows. */
#include "gimp/gtk_dialogs.h"

#include <gdk/gdkkeysyms.h>

#include <deque>
#include <vector>

namespace gimp {

namespace {

/* Group boxes are buttons by class, drawn as frames. */
constexpr uint32_t kGroupBoxType = 0x0007u;

/* The hint beneath a box that has no button. */
constexpr const char *kCloseHint = "Escape, Enter or a click closes this box";

/* A control's rectangle in its dialog's client coordinates. */
RECT ClientRect(HWND dialog, HWND control) {
    // Window rectangles are in screen coordinates, so both corners are converted. The result
    // serves twice: to place the widget in the GtkFixed and to compute the click point in
    // OnClicked.
    RECT r;
    GetWindowRect(control, &r);
    POINT topLeft = {r.left, r.top}, bottomRight = {r.right, r.bottom};
    ScreenToClient(dialog, &topLeft);
    ScreenToClient(dialog, &bottomRight);
    RECT out = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    return out;
}

}  // namespace

/* One control on the screen: its widget and, for radio buttons, the hidden
   partner whose mark clears the button (a lone GTK radio button cannot be
   cleared, so each shown button shares a group with a hidden one). */
struct ShownControl {
    HWND control = 0;
    int id = 0;
    RECT rect{0, 0, 0, 0};
    GtkWidget *widget = nullptr;
    GtkWidget *partner = nullptr;
    // True for radio buttons and check boxes, whose marks changed() copies from USER.
    bool toggle = false;
};

struct GtkDialogs::Shown {
    HWND dialog = 0;
    GtkWidget *window = nullptr;
    std::vector<ShownControl> controls;
    std::deque<user::DialogEvent> events;
    /* Set while the widgets are brought in line with USER, so that the
       signals this raises are not taken for the person's doing. */
    bool syncing = false;
    bool gone = false;
    /* A Tab (1) or Shift+Tab (-1) handed to USER, and the control it left,
       so that the focus can settle in a radio group once USER has moved it. */
    int pendingTab = 0;
    HWND tabFrom = 0;
    /* No push button shows (an About box): Escape closes it as Enter does. */
    bool buttonless = false;
};

std::string MnemonicLabel(const std::string &label) {
    int mnemonic = -1;
    const std::string shown = user::StripMnemonic(label, &mnemonic);
    std::string out;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (int(i) == mnemonic) out += '_';
        out += shown[i] == '_' ? std::string("__") : std::string(1, shown[i]);
    }
    return out;
}

// `event` is written only when the result is true. Alt is passed on with the key, while Shift
// matters just for Tab, where it reverses the direction.
bool TranslateGdkKey(guint keyval, guint state, user::DialogEvent &event) {
    const bool shift = (state & GDK_SHIFT_MASK) != 0;
    const bool alt = (state & GDK_MOD1_MASK) != 0;
    int key = 0;
    switch (keyval) {
    case GDK_Tab:
    case GDK_KP_Tab: key = shift ? user::KeyBackTab : user::KeyTab; break;
    // X11 commonly reports Shift+Tab as this separate key value, so it means back-tab whatever the
    // state says.
    case GDK_ISO_Left_Tab: key = user::KeyBackTab; break;
    case GDK_Return:
    case GDK_KP_Enter: key = user::KeyEnter; break;
    case GDK_Escape: key = user::KeyEscape; break;
    case GDK_space:
    case GDK_KP_Space: key = user::KeySpace; break;
    case GDK_Left:
    case GDK_KP_Left: key = user::KeyLeft; break;
    case GDK_Right:
    case GDK_KP_Right: key = user::KeyRight; break;
    case GDK_Up:
    case GDK_KP_Up: key = user::KeyUp; break;
    case GDK_Down:
    case GDK_KP_Down: key = user::KeyDown; break;
    default: {
        // A printable character, typed alone or with Alt, picks a mnemonic.
        if ((state & GDK_CONTROL_MASK) != 0) return false;
        guint32 c = gdk_keyval_to_unicode(keyval);
        // Keys without a character convert to 0 and fail here, as do control codes and anything
        // beyond ASCII. Space never gets this far because it has its own case; 'w' (0x77) passes.
        if (c <= 0x20 || c >= 0x7F) return false;
        event = user::KeyEvent(int(c), alt);
        return true;
    }
    }
    event = user::KeyEvent(key, alt);
    return true;
}

// USER learns the screen size before the owner is moved. Without a GDK screen, 640x480 stands in,
// and the owner then covers that area if `over` is null too.
void PlaceOwnerWindow(HWND owner, GdkWindow *over) {
    GdkScreen *screen = gdk_screen_get_default();
    int width = screen ? gdk_screen_get_width(screen) : 640;
    int height = screen ? gdk_screen_get_height(screen) : 480;
    SetScreenSize(width, height);
    GdkRectangle frame = {0, 0, width, height};
    if (over) gdk_window_get_frame_extents(over, &frame);
    SetWindowPos(owner, 0, frame.x, frame.y, frame.width, frame.height, SWP_NOZORDER);
}

namespace {

using Shown = GtkDialogs::Shown;

// Handlers never call the dialog procedure themselves. They queue events here, and next() hands
// them out one at a time in order of arrival.
void Push(Shown *shown, const user::DialogEvent &event) { shown->events.push_back(event); }

gboolean OnKey(GtkWidget *, GdkEventKey *key, gpointer data) {
    Shown *shown = static_cast<Shown *>(data);
    user::DialogEvent event;
    if (TranslateGdkKey(key->keyval, key->state, event)) {
        if (shown->buttonless && event.key == user::KeyEscape && !event.alt) event.key = user::KeyEnter;
        Push(shown, event);
    }
    // Every key belongs to the dialog manager, none to GTK's own handling.
    return TRUE;
}

gboolean OnDelete(GtkWidget *, GdkEvent *, gpointer data) {
    user::DialogEvent event;
    event.kind = user::DialogEvent::Close;
    Push(static_cast<Shown *>(data), event);
    // The dialog procedure decides whether the window goes.
    return TRUE;
}

// Clearing `window` keeps closed() from destroying it a second time, and `gone` keeps changed()
// away from widgets that no longer exist.
void OnDestroy(GtkWidget *, gpointer data) {
    Shown *shown = static_cast<Shown *>(data);
    shown->gone = true;
    shown->window = nullptr;
}

gboolean OnBoxPress(GtkWidget *, GdkEventButton *button, gpointer data) {
    // GTK sends an additional event of another type for a double click. Accepting only plain
    // presses of the left button gives one click per press.
    if (button->type != GDK_BUTTON_PRESS || button->button != 1) return FALSE;
    // The box holds nothing but the GtkFixed that fills it, so these are the dialog's client
    // coordinates.
    Push(static_cast<Shown *>(data), user::ClickEvent(int16_t(button->x), int16_t(button->y)));
    return TRUE;
}

/* A click on the hint line is a click on the box beneath the last control. */
gboolean OnHintPress(GtkWidget *, GdkEventButton *button, gpointer data) {
    if (button->type != GDK_BUTTON_PRESS || button->button != 1) return FALSE;
    Shown *shown = static_cast<Shown *>(data);
    RECT client;
    GetClientRect(shown->dialog, &client);
    Push(shown, user::ClickEvent(int16_t(client.right / 2), int16_t(client.bottom > 0 ? client.bottom - 1 : 0)));
    return TRUE;
}

// Data for one button's "clicked" signal. Each connection owns its own copy, which FreeClickTarget
// deletes when GTK drops the connection.
struct ClickTarget {
    Shown *shown;
    size_t index;
};

void OnClicked(GtkWidget *, gpointer data) {
    ClickTarget *target = static_cast<ClickTarget *>(data);
    Shown *shown = target->shown;
    // Setting a mark in changed() raises "clicked" as well. Without this test each refresh would
    // queue a click nobody made, and that click would cause another refresh.
    if (shown->syncing) return;
    const RECT &r = shown->controls[target->index].rect;
    // A button from 10,20 to 90,34 gives a click at 50,27. USER finds the control from that point,
    // exactly as for a click on the bare box.
    Push(shown, user::ClickEvent(int16_t((r.left + r.right) / 2), int16_t((r.top + r.bottom) / 2)));
}

void FreeClickTarget(gpointer data, GClosure *) { delete static_cast<ClickTarget *>(data); }

/* The widget for one control of the dialog. */
ShownControl MakeControl(HWND dialog, HWND control) {
    ShownControl shown;
    shown.control = control;
    shown.id = GetDlgCtrlID(control);
    shown.rect = ClientRect(dialog, control);
    uint32_t style = GetWindowStyle(control);
    std::string text = user::WindowText(control);
    std::string mnemonic = MnemonicLabel(text);
    if (user::HasClass(control, "BUTTON")) {
        switch (style & BS_TYPEMASK) {
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            shown.partner = gtk_radio_button_new(nullptr);
            g_object_ref_sink(shown.partner);
            shown.widget =
                gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(shown.partner), mnemonic.c_str());
            shown.toggle = true;
            break;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
            shown.widget = gtk_check_button_new_with_mnemonic(mnemonic.c_str());
            shown.toggle = true;
            break;
        case kGroupBoxType: {
            std::string plain;
            for (char c : mnemonic) {
                if (c != '_') plain += c;
            }
            shown.widget = gtk_frame_new(plain.c_str());
            break;
        }
        default:
            shown.widget = gtk_button_new_with_mnemonic(mnemonic.c_str());
            if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) gtk_widget_set_can_default(shown.widget, TRUE);
            break;
        }
    } else {
        // Static texts, and any other control shown by its text.
        GtkWidget *label = gtk_label_new(nullptr);
        gtk_label_set_text_with_mnemonic(GTK_LABEL(label), mnemonic.c_str());
        float x = 0.0f;
        if ((style & 0x000Fu) == SS_CENTER) x = 0.5f;
        if ((style & 0x000Fu) == SS_RIGHT) x = 1.0f;
        gtk_misc_set_alignment(GTK_MISC(label), x, 0.0f);
        shown.widget = label;
    }
    int width = shown.rect.right - shown.rect.left, height = shown.rect.bottom - shown.rect.top;
    gtk_widget_set_size_request(shown.widget, width > 0 ? width : 1, height > 0 ? height : 1);
    if ((style & WS_DISABLED) != 0) gtk_widget_set_sensitive(shown.widget, FALSE);
    return shown;
}

}  // namespace

GtkDialogs::GtkDialogs(std::function<void(GtkWindow *)> onCreate) : onCreate_(std::move(onCreate)) {}

// A dialog still open when the source goes away is closed like any other, which releases its
// window and state.
GtkDialogs::~GtkDialogs() {
    if (shown_) closed(shown_->dialog);
}

void GtkDialogs::opened(HWND dialog) {
    if (shown_) closed(shown_->dialog);
    shown_ = new Shown();
    shown_->dialog = dialog;

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    shown_->window = window;
    gtk_window_set_title(GTK_WINDOW(window), user::WindowText(dialog).c_str());
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    // A dialog without a caption has no title bar.
    const uint32_t style = GetWindowStyle(dialog);
    if ((style & WS_CAPTION) != WS_CAPTION) gtk_window_set_decorated(GTK_WINDOW(window), FALSE);

    RECT client;
    GetClientRect(dialog, &client);
    GtkWidget *box = gtk_event_box_new();
    GtkWidget *fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, client.right, client.bottom);
    gtk_container_add(GTK_CONTAINER(box), fixed);
    // A box without a button says beneath it how it closes.
    shown_->buttonless = !user::HasVisibleButton(dialog);
    GtkWidget *content = box;
    if (shown_->buttonless) {
        content = gtk_vbox_new(FALSE, 0);
        gtk_box_pack_start(GTK_BOX(content), box, FALSE, FALSE, 0);
        GtkWidget *hint = gtk_label_new(kCloseHint);
        gtk_widget_set_sensitive(hint, FALSE);
        gtk_misc_set_padding(GTK_MISC(hint), 4, 2);
        GtkWidget *hintBox = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(hintBox), hint);
        gtk_widget_add_events(hintBox, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(hintBox, "button-press-event", G_CALLBACK(OnHintPress), shown_);
        gtk_box_pack_start(GTK_BOX(content), hintBox, FALSE, FALSE, 0);
    }
    if ((style & WS_CAPTION) != WS_CAPTION && (style & DS_MODALFRAME) != 0) {
        // Without a title bar the modal frame is drawn around the box.
        GtkWidget *frame = gtk_frame_new(nullptr);
        gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_OUT);
        gtk_container_add(GTK_CONTAINER(frame), content);
        gtk_container_add(GTK_CONTAINER(window), frame);
    } else {
        gtk_container_add(GTK_CONTAINER(window), content);
    }
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);

    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        ShownControl control = MakeControl(dialog, child);
        gtk_fixed_put(GTK_FIXED(fixed), control.widget, control.rect.left, control.rect.top);
        if (!IsWindowVisible(child)) gtk_widget_set_no_show_all(control.widget, TRUE);
        shown_->controls.push_back(control);
    }
    for (size_t i = 0; i < shown_->controls.size(); ++i) {
        GtkWidget *widget = shown_->controls[i].widget;
        if (!GTK_IS_BUTTON(widget)) continue;
        g_signal_connect_data(widget, "clicked", G_CALLBACK(OnClicked), new ClickTarget{shown_, i}, FreeClickTarget,
                              GConnectFlags(0));
        if (gtk_widget_get_can_default(widget)) gtk_widget_grab_default(widget);
    }
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), shown_);
    g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), shown_);
    g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), shown_);
    g_signal_connect(box, "button-press-event", G_CALLBACK(OnBoxPress), shown_);

    // Where the dialog procedure put the dialog, frame included.
    RECT frame;
    GetWindowRect(dialog, &frame);
    gtk_window_move(GTK_WINDOW(window), frame.left, frame.top);
    if (onCreate_) onCreate_(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    // A marked button's label keeps the colour of the others: some themes
    // (GIMP's own among them) grey it out, which reads as disabled.
    for (const ShownControl &c : shown_->controls) {
        GtkWidget *label = c.toggle ? gtk_bin_get_child(GTK_BIN(c.widget)) : nullptr;
        if (!label) continue;
        GtkStyle *look = gtk_widget_get_style(label);
        gtk_widget_modify_fg(label, GTK_STATE_ACTIVE, &look->fg[GTK_STATE_NORMAL]);
    }
    // The keyboard starts where the terminal dialogs start it: on the
    // first group's checked button, so that arrows and Space work at once.
    user::FocusOnOpen(dialog);
    changed(dialog);
}

bool GtkDialogs::next(HWND, user::DialogEvent &event) {
    if (!shown_) return false;
    while (shown_->events.empty()) {
        if (shown_->gone) return false;
        gtk_main_iteration_do(TRUE);
    }
    event = shown_->events.front();
    shown_->events.pop_front();
    if (event.kind == user::DialogEvent::Key && !event.alt &&
        (event.key == user::KeyTab || event.key == user::KeyBackTab)) {
        shown_->pendingTab = event.key == user::KeyTab ? 1 : -1;
        shown_->tabFrom = GetFocus();
    }
    return true;
}

void GtkDialogs::changed(HWND dialog) {
    if (!shown_ || shown_->gone || dialog != shown_->dialog || !IsWindow(dialog)) return;
    if (shown_->pendingTab != 0) {
        user::FocusAfterTab(dialog, shown_->tabFrom, shown_->pendingTab > 0);
        shown_->pendingTab = 0;
    }
    shown_->syncing = true;
    HWND focus = GetFocus();
    GtkWidget *focused = nullptr;
    for (ShownControl &c : shown_->controls) {
        if (!IsWindow(c.control)) continue;
        if (c.toggle) {
            bool marked = IsDlgButtonChecked(dialog, c.id) != 0;
            if (c.partner && !marked) {
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.partner), TRUE);
            } else {
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.widget), marked);
            }
        }
        if (IsWindowVisible(c.control)) {
            gtk_widget_set_no_show_all(c.widget, FALSE);
            gtk_widget_show(c.widget);
        } else {
            gtk_widget_hide(c.widget);
        }
        if (c.control == focus) focused = c.widget;
    }
    // The focus is USER's, shown where USER has it.
    if (focused && gtk_widget_get_can_focus(focused)) {
        gtk_widget_grab_focus(focused);
    } else {
        gtk_window_set_focus(GTK_WINDOW(shown_->window), nullptr);
    }
    shown_->syncing = false;
    if (onChanged_) onChanged_(dialog);
}

// The member is cleared before anything else, because the event loop below can run other code;
// calls to next() or changed() from there then find no dialog.
void GtkDialogs::closed(HWND) {
    if (!shown_) return;
    Shown *shown = shown_;
    shown_ = nullptr;
    if (shown->window) {
        // Disconnected before the destroy, so OnDestroy does not run for a window closed on
        // purpose.
        g_signal_handlers_disconnect_by_data(shown->window, shown);
        gtk_widget_destroy(shown->window);
    }
    for (ShownControl &c : shown->controls) {
        if (c.partner) {
            // Destroying takes the partner out of its radio group; the unref gives back the
            // reference taken in MakeControl.
            gtk_widget_destroy(c.partner);
            g_object_unref(c.partner);
        }
    }
    // Let the window leave the screen before the caller goes on.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    // Freed last, since handlers on widgets inside the window held this address until those
    // widgets were destroyed.
    delete shown;
}

}  // namespace gimp
