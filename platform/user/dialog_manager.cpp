/*
 * The dialog manager: builds a modal dialog and its controls from a
 * template, sends WM_INITDIALOG, then turns the events of the installed
 * input source into messages for the dialog procedure until EndDialog.
 *
 * Dialog procedures may do anything while they run, including opening a
 * nested dialog (which creates windows) or destroying windows, so no
 * pointer into the window table is held across a call of one: controls
 * are looked up by handle again after every message.
 */
#include <ctype.h>

#include "user_internal.h"

using user_internal::FindWindow;
using user_internal::Window;
using user_internal::WindowClass;

namespace {

/* Group boxes are buttons by class but behave like statics. */
constexpr uint32_t kGroupBoxType = 0x0007u;
constexpr int32_t kLeftButtonFlag = 1;

user::DialogInputSource *gInputSource = nullptr;

uint32_t ButtonType(const Window &w) { return w.style & BS_TYPEMASK; }

bool IsButton(const Window &w) { return w.windowClass == WindowClass::Button && ButtonType(w) != kGroupBoxType; }

bool IsPushButton(const Window &w) {
    return IsButton(w) && (ButtonType(w) == BS_PUSHBUTTON || ButtonType(w) == BS_DEFPUSHBUTTON);
}

bool IsRadioButton(const Window &w) {
    return IsButton(w) && (ButtonType(w) == BS_RADIOBUTTON || ButtonType(w) == BS_AUTORADIOBUTTON);
}

/* Statics and group boxes are labels: they take no focus and let clicks
   through to the dialog. */
bool IsLabel(const Window &w) {
    return w.windowClass == WindowClass::Static ||
           (w.windowClass == WindowClass::Button && ButtonType(w) == kGroupBoxType);
}

bool IsShownAndEnabled(const Window &w) { return (w.style & WS_VISIBLE) != 0 && (w.style & WS_DISABLED) == 0; }

bool CanTakeFocus(const Window &w) { return IsShownAndEnabled(w) && !IsLabel(w); }

bool IsTabStop(const Window &w) { return CanTakeFocus(w) && (w.style & WS_TABSTOP) != 0; }

std::vector<HWND> Controls(HWND dialog) {
    const Window *w = FindWindow(dialog);
    return w == nullptr ? std::vector<HWND>() : w->children;
}

int IndexOf(const std::vector<HWND> &controls, HWND control) {
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i] == control) return static_cast<int>(i);
    }
    return -1;
}

/* The focused control when it belongs to this dialog, else 0. */
HWND FocusedControl(HWND dialog) {
    HWND focus = GetFocus();
    const Window *w = FindWindow(focus);
    return (w != nullptr && w->parent == dialog) ? focus : 0;
}

template <typename Predicate>
HWND FirstControl(HWND dialog, Predicate accept) {
    for (HWND control : Controls(dialog)) {
        const Window *w = FindWindow(control);
        if (w != nullptr && accept(*w)) return control;
    }
    return 0;
}

int16_t SendCommand(HWND dialog, uint16_t id, HWND control) {
    // Notification code 0 in the high word, the control in the low word.
    return SendDialogMessage(dialog, WM_COMMAND, id, static_cast<int32_t>(control));
}

/* The range [first, last) of control indices that forms the group of the
   control at `index`: a group starts at a control with WS_GROUP (or at the
   first control) and runs up to the next one. */
void GroupBounds(const std::vector<HWND> &controls, int index, int &first, int &last) {
    first = index;
    while (first > 0) {
        const Window *w = FindWindow(controls[static_cast<size_t>(first)]);
        if (w != nullptr && (w->style & WS_GROUP) != 0) break;
        --first;
    }
    last = index + 1;
    while (last < static_cast<int>(controls.size())) {
        const Window *w = FindWindow(controls[static_cast<size_t>(last)]);
        if (w != nullptr && (w->style & WS_GROUP) != 0) break;
        ++last;
    }
}

/* Marks an automatic button before its command goes out: a check box
   toggles, a radio button is marked and the others of its group cleared. */
void MarkAutomaticButton(HWND dialog, HWND control) {
    Window *w = FindWindow(control);
    if (w == nullptr) return;
    if (ButtonType(*w) == BS_AUTOCHECKBOX) {
        w->checked = w->checked ? 0 : 1;
        return;
    }
    if (ButtonType(*w) != BS_AUTORADIOBUTTON) return;
    std::vector<HWND> controls = Controls(dialog);
    int first = 0, last = 0;
    GroupBounds(controls, IndexOf(controls, control), first, last);
    for (int i = first; i < last; ++i) {
        Window *other = FindWindow(controls[static_cast<size_t>(i)]);
        if (other != nullptr && other->windowClass == WindowClass::Button && ButtonType(*other) == BS_AUTORADIOBUTTON) {
            other->checked = controls[static_cast<size_t>(i)] == control ? 1 : 0;
        }
    }
}

/* What a click on a button does: focus, mark when automatic, command. */
void PressButton(HWND dialog, HWND control) {
    SetFocus(control);
    MarkAutomaticButton(dialog, control);
    SendCommand(dialog, static_cast<uint16_t>(GetDlgCtrlID(control)), control);
}

void OnEnter(HWND dialog) {
    HWND focus = FocusedControl(dialog);
    const Window *w = FindWindow(focus);
    if (w != nullptr && IsPushButton(*w)) {
        SendCommand(dialog, w->id, focus);
        return;
    }
    // The default button answers even when hidden, as in an About box
    // that closes on Enter.
    HWND byDefault = FirstControl(dialog, [](const Window &c) {
        return c.windowClass == WindowClass::Button && ButtonType(c) == BS_DEFPUSHBUTTON;
    });
    if (byDefault != 0) {
        SendCommand(dialog, static_cast<uint16_t>(GetDlgCtrlID(byDefault)), byDefault);
        return;
    }
    SendCommand(dialog, IDOK, GetDlgItem(dialog, IDOK));
}

void OnTab(HWND dialog, bool forward) {
    std::vector<HWND> controls = Controls(dialog);
    int count = static_cast<int>(controls.size());
    if (count == 0) return;
    int start = IndexOf(controls, FocusedControl(dialog));
    if (start < 0) start = forward ? -1 : count;
    for (int step = 1; step <= count; ++step) {
        int i = forward ? start + step : start - step;
        i = ((i % count) + count) % count;
        const Window *w = FindWindow(controls[static_cast<size_t>(i)]);
        if (w != nullptr && IsTabStop(*w)) {
            SetFocus(controls[static_cast<size_t>(i)]);
            return;
        }
    }
}

void OnArrow(HWND dialog, bool forward) {
    std::vector<HWND> controls = Controls(dialog);
    HWND focus = FocusedControl(dialog);
    int index = IndexOf(controls, focus);
    if (index < 0) return;
    int first = 0, last = 0;
    GroupBounds(controls, index, first, last);
    int size = last - first;
    for (int step = 1; step < size; ++step) {
        int offset = forward ? index - first + step : index - first - step;
        int i = first + ((offset % size) + size) % size;
        HWND candidate = controls[static_cast<size_t>(i)];
        const Window *w = FindWindow(candidate);
        if (w == nullptr || !CanTakeFocus(*w)) continue;
        if (IsRadioButton(*w)) {
            // Reaching a radio button with the arrows clicks it.
            PressButton(dialog, candidate);
        } else {
            SetFocus(candidate);
        }
        return;
    }
}

void OnSpace(HWND dialog) {
    HWND focus = FocusedControl(dialog);
    const Window *w = FindWindow(focus);
    if (w != nullptr && IsButton(*w)) PressButton(dialog, focus);
}

void OnMnemonic(HWND dialog, int key) {
    int wanted = toupper(key);
    std::vector<HWND> controls = Controls(dialog);
    int count = static_cast<int>(controls.size());
    for (int i = 0; i < count; ++i) {
        const Window *w = FindWindow(controls[static_cast<size_t>(i)]);
        if (w == nullptr || !IsShownAndEnabled(*w) || user::MnemonicLetter(w->text) != wanted) continue;
        int target = i;
        if (IsLabel(*w)) {
            // A label hands its letter on to the next control that can
            // take the focus.
            target = -1;
            for (int step = 1; step < count; ++step) {
                int j = (i + step) % count;
                const Window *next = FindWindow(controls[static_cast<size_t>(j)]);
                if (next != nullptr && CanTakeFocus(*next)) {
                    target = j;
                    break;
                }
            }
            if (target < 0) return;
        }
        HWND control = controls[static_cast<size_t>(target)];
        const Window *t = FindWindow(control);
        if (t != nullptr && IsButton(*t)) {
            PressButton(dialog, control);
        } else {
            SetFocus(control);
        }
        return;
    }
}

void OnClick(HWND dialog, POINT at) {
    for (HWND control : Controls(dialog)) {
        const Window *w = FindWindow(control);
        if (w == nullptr || !IsShownAndEnabled(*w) || IsLabel(*w)) continue;
        if (at.x < w->rect.left || at.x >= w->rect.right || at.y < w->rect.top || at.y >= w->rect.bottom) continue;
        if (IsButton(*w)) {
            PressButton(dialog, control);
        } else {
            // Other controls take the click themselves.
            SetFocus(control);
        }
        return;
    }
    RECT client;
    GetClientRect(dialog, &client);
    if (at.x < 0 || at.y < 0 || at.x >= client.right || at.y >= client.bottom) return;
    uint32_t position = (static_cast<uint32_t>(static_cast<uint16_t>(at.y)) << 16) | static_cast<uint16_t>(at.x);
    SendDialogMessage(dialog, WM_LBUTTONDOWN, kLeftButtonFlag, static_cast<int32_t>(position));
}

void HandleEvent(HWND dialog, const user::DialogEvent &event) {
    switch (event.kind) {
    case user::DialogEvent::Close:
        // As the system menu's Close.
        SendCommand(dialog, IDCANCEL, GetDlgItem(dialog, IDCANCEL));
        return;
    case user::DialogEvent::Click: OnClick(dialog, event.at); return;
    case user::DialogEvent::Key: break;
    }
    switch (event.key) {
    case user::KeyEnter: OnEnter(dialog); return;
    case user::KeyEscape: SendCommand(dialog, IDCANCEL, GetDlgItem(dialog, IDCANCEL)); return;
    case user::KeyTab: OnTab(dialog, true); return;
    case user::KeyBackTab: OnTab(dialog, false); return;
    case user::KeyRight:
    case user::KeyDown: OnArrow(dialog, true); return;
    case user::KeyLeft:
    case user::KeyUp: OnArrow(dialog, false); return;
    case user::KeySpace: OnSpace(dialog); return;
    default:
        if (event.key > 0x20 && event.key < 0x100) OnMnemonic(dialog, event.key);
        return;
    }
}

/* Dialog units to pixels through the font's base units. */
int UnitsToPixelsX(int units) { return units * user_internal::kBaseUnitX / 4; }
int UnitsToPixelsY(int units) { return units * user_internal::kBaseUnitY / 8; }

/* Creates the dialog window and its controls; 0 when the window table
   cannot hold them. */
HWND CreateDialogWindows(const user_internal::DialogTemplate &tmpl, HWND owner, DLGPROC dialogProc) {
    // The template's position is relative to the owner's client area.
    POINT origin{0, 0};
    if (owner != 0) ClientToScreen(owner, &origin);
    int caption = (tmpl.style & WS_CAPTION) == WS_CAPTION ? user_internal::kCaptionHeight : 0;
    int left = origin.x + UnitsToPixelsX(tmpl.x);
    int top = origin.y + UnitsToPixelsY(tmpl.y);

    Window dialog;
    dialog.windowClass = WindowClass::Dialog;
    dialog.className = "#32770";
    dialog.text = tmpl.title;
    dialog.owner = owner;
    dialog.rect = RECT{static_cast<int16_t>(left), static_cast<int16_t>(top),
                       static_cast<int16_t>(left + UnitsToPixelsX(tmpl.cx)),
                       static_cast<int16_t>(top + caption + UnitsToPixelsY(tmpl.cy))};
    dialog.insetTop = static_cast<int16_t>(caption);
    // Shown once WM_INITDIALOG has run.
    dialog.style = tmpl.style & ~WS_VISIBLE;
    dialog.exStyle = tmpl.exStyle;
    dialog.dialogProc = dialogProc;
    HWND handle = user_internal::NewWindow(0, dialog);
    if (handle == 0) return 0;

    for (const user_internal::DialogItemTemplate &item : tmpl.items) {
        Window control;
        control.windowClass = item.windowClass;
        control.className = item.className;
        control.text = item.title;
        int x = UnitsToPixelsX(item.x), y = UnitsToPixelsY(item.y);
        control.rect =
            RECT{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + UnitsToPixelsX(item.cx)),
                 static_cast<int16_t>(y + UnitsToPixelsY(item.cy))};
        control.style = item.style;
        control.exStyle = item.exStyle;
        control.id = item.id;
        if (user_internal::NewWindow(handle, control) == 0) {
            DestroyWindow(handle);
            return 0;
        }
    }
    return handle;
}

/* The dialog template resource `name` of `instance`, parsed; false when the
   module has none or it is malformed. */
bool LoadDialogTemplate(HINSTANCE instance, const char *name, user_internal::DialogTemplate &out) {
    HRSRC resource = FindResource(instance, name, RT_DIALOG);
    if (resource == 0) return false;
    HGLOBAL loaded = LoadResource(instance, resource);
    if (loaded == 0) return false;
    const void *bytes = LockResource(loaded);
    // The parsed copy is all the dialog needs, so the resource can go.
    bool parsed =
        bytes != nullptr && user_internal::ParseDialogTemplate(bytes, SizeofResource(instance, resource), out);
    FreeResource(loaded);
    return parsed;
}

int16_t RunDialog(const user_internal::DialogTemplate &tmpl, HWND owner, DLGPROC dialogProc) {
    user::DialogInputSource *source = gInputSource;
    if (source == nullptr) return -1;
    if (owner != 0 && !IsWindow(owner)) return -1;
    HWND dialog = CreateDialogWindows(tmpl, owner, dialogProc);
    if (dialog == 0) return -1;
    HWND focusBefore = GetFocus();

    HWND firstTabStop = FirstControl(
        dialog, [](const Window &c) { return (c.style & WS_VISIBLE) != 0 && (c.style & WS_TABSTOP) != 0; });
    if (SendDialogMessage(dialog, WM_INITDIALOG, firstTabStop, 0) != 0) {
        // A nonzero answer asks the manager to set the first focus; zero
        // means the procedure has seen to it.
        HWND first = FirstControl(dialog, IsTabStop);
        if (first != 0) SetFocus(first);
    }
    if (Window *w = FindWindow(dialog)) w->style |= WS_VISIBLE;
    if (IsWindow(dialog)) source->opened(dialog);

    int16_t result = -1;
    for (;;) {
        const Window *w = FindWindow(dialog);
        if (w == nullptr) break;
        if (w->windowClass == WindowClass::Dialog && w->ended) {
            result = w->result;
            break;
        }
        user::DialogEvent event;
        if (!source->next(dialog, event)) break;
        HandleEvent(dialog, event);
        source->changed(dialog);
    }

    DestroyWindow(dialog);
    SetFocus(IsWindow(focusBefore) ? focusBefore : 0);
    source->closed(dialog);
    return result;
}

}  // namespace

extern "C" {

int16_t DialogBox(HINSTANCE instance, const char *templateName, HWND owner, DLGPROC dialogProc) {
    if (gInputSource == nullptr) return -1;
    user_internal::DialogTemplate tmpl;
    if (!LoadDialogTemplate(instance, templateName, tmpl)) return -1;
    return RunDialog(tmpl, owner, dialogProc);
}

int16_t DialogBoxIndirect(HINSTANCE instance, const void *dialogTemplate, uint32_t size, HWND owner,
                          DLGPROC dialogProc) {
    (void)instance;
    user_internal::DialogTemplate tmpl;
    if (!user_internal::ParseDialogTemplate(dialogTemplate, size, tmpl)) return -1;
    return RunDialog(tmpl, owner, dialogProc);
}

BOOL EndDialog(HWND dialog, int16_t result) {
    Window *w = FindWindow(dialog);
    if (w == nullptr || w->windowClass != WindowClass::Dialog) return FALSE;
    w->ended = true;
    w->result = result;
    return TRUE;
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    const Window *d = FindWindow(dialog);
    if (d == nullptr) return FALSE;
    for (HWND control : Controls(dialog)) {
        Window *w = FindWindow(control);
        if (w == nullptr || w->windowClass != WindowClass::Button) continue;
        if (w->id < firstId || w->id > lastId) continue;
        w->checked = w->id == checkId ? 1 : 0;
    }
    return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int id, uint16_t check) {
    Window *w = FindWindow(GetDlgItem(dialog, id));
    if (w == nullptr) return FALSE;
    w->checked = check;
    return TRUE;
}

uint16_t IsDlgButtonChecked(HWND dialog, int id) {
    const Window *w = FindWindow(GetDlgItem(dialog, id));
    return (w != nullptr && w->checked != 0) ? 1 : 0;
}

int16_t SendDialogMessage(HWND dialog, uint16_t message, uint16_t wParam, int32_t lParam) {
    const Window *w = FindWindow(dialog);
    if (w == nullptr || w->windowClass != WindowClass::Dialog || w->dialogProc == nullptr) return 0;
    DLGPROC proc = w->dialogProc;
    return proc(dialog, message, wParam, lParam);
}

}  // extern "C"

namespace user {

DialogInputSource *SetDialogInputSource(DialogInputSource *source) {
    DialogInputSource *previous = gInputSource;
    gInputSource = source;
    return previous;
}

}  // namespace user
