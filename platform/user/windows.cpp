/*
 * The window table: 16-bit handles, the desktop, window and client
 * rectangles, coordinates, styles, texts and the keyboard focus.
 *
 * A window's rectangle is kept relative to its parent's client area, so
 * that moving a window moves everything inside it; screen coordinates are
 * found by walking up to the desktop, whose client area starts at the
 * screen origin.
 */
#include <string.h>

#include <unordered_map>

#include "user_internal.h"

namespace user_internal {
namespace {

// The desktop has this size until SetScreenSize gives it another.
constexpr int kDefaultScreenWidth = 640;
constexpr int kDefaultScreenHeight = 480;

// Windows refer to each other by handle and are looked up here. The map is node-based, so a Window
// pointer survives the insertion or erasure of other entries and dies only with its own.
struct WindowTable {
    std::unordered_map<HWND, Window> windows;
    HWND desktop = 0;
    // FreeHandle starts its search just after this value.
    HWND lastHandle = 0;
    HWND focus = 0;
};

/* Creates the desktop on first use, so the table needs no start-up code of
   its own. */
WindowTable &Table() {
    static WindowTable table;
    // A zero desktop handle marks a table that is not set up yet. FindWindow comes through here
    // too, so the desktop exists before any lookup.
    if (table.desktop == 0) {
        Window desktop;
        desktop.windowClass = WindowClass::Desktop;
        desktop.className = "#32769";
        desktop.style = WS_VISIBLE;
        desktop.rect = RECT{0, 0, kDefaultScreenWidth, kDefaultScreenHeight};
        // The desktop's own parent stays 0, which is what ends every walk up the parent chain.
        table.desktop = 1;
        table.lastHandle = 1;
        table.windows.emplace(table.desktop, desktop);
    }
    return table;
}

/* The next free handle after the last one given out, so that a destroyed
   window's handle is not handed out again at once; 0 when all are taken. */
HWND FreeHandle(WindowTable &table) {
    // The search wraps: after 0xFFFF the cast yields 0, which means "no window" and is replaced by
    // 1. The 0xFFFF tries therefore visit each nonzero handle once. The table is not changed here;
    // NewWindow records the handle once it is in use.
    HWND candidate = table.lastHandle;
    for (uint32_t tries = 0; tries < 0xFFFFu; ++tries) {
        candidate = static_cast<HWND>(candidate + 1);
        if (candidate == 0) candidate = 1;
        if (table.windows.find(candidate) == table.windows.end()) return candidate;
    }
    return 0;
}

// Sums are kept in int and narrowed to 16 bits only when a result is stored.
struct Offset {
    int x = 0;
    int y = 0;
};

/* Screen position of the origin of a window's client area. */
Offset ClientOrigin(const Window *w) {
    Offset origin;
    while (w != nullptr) {
        // Each level adds its position in the parent's client area and its own inset. A child at
        // left 10 without insets, in a top-level window at left 100 with insetLeft 4, has its
        // client origin at 10 + 104 = 114. The desktop adds 0.
        origin.x += w->rect.left + w->insetLeft;
        origin.y += w->rect.top + w->insetTop;
        w = FindWindow(w->parent);
    }
    return origin;
}

void ClearRect(RECT *rect) {
    if (rect != nullptr) *rect = RECT{0, 0, 0, 0};
}

}  // namespace

Window *FindWindow(HWND window) {
    if (window == 0) return nullptr;
    WindowTable &table = Table();
    auto it = table.windows.find(window);
    return it == table.windows.end() ? nullptr : &it->second;
}

HWND NewWindow(HWND parent, const Window &init) {
    WindowTable &table = Table();
    // With 0 mapped to the desktop, only the desktop itself has no parent.
    if (parent == 0) parent = table.desktop;
    if (FindWindow(parent) == nullptr) return 0;
    HWND handle = FreeHandle(table);
    if (handle == 0) return 0;
    Window w = init;
    w.parent = parent;
    // Child handles copied from `init` would belong to another window; the list must name only
    // windows whose parent is this one.
    w.children.clear();
    table.windows.emplace(handle, w);
    table.lastHandle = handle;
    // Appending keeps creation order, on which GetWindow and GetDlgItem rely.
    FindWindow(parent)->children.push_back(handle);
    return handle;
}

}  // namespace user_internal

using user_internal::FindWindow;
using user_internal::Table;
using user_internal::Window;
using user_internal::WindowClass;

extern "C" {

HWND GetDesktopWindow(void) { return Table().desktop; }

// For a top-level window this gives the owner, or 0 if there is none or it no longer exists. For a
// control it gives the containing window.
HWND GetParent(HWND window) {
    const Window *w = FindWindow(window);
    if (w == nullptr || w->windowClass == WindowClass::Desktop) return 0;
    // A top-level window's parent is the desktop; what callers want to
    // know about is its owner.
    if (w->parent == Table().desktop) return FindWindow(w->owner) != nullptr ? w->owner : 0;
    return w->parent;
}

BOOL IsWindow(HWND window) { return FindWindow(window) != nullptr ? TRUE : FALSE; }

void GetWindowRect(HWND window, RECT *rect) {
    const Window *w = FindWindow(window);
    if (rect == nullptr) return;
    if (w == nullptr) return user_internal::ClearRect(rect);
    // The rectangle is relative to the parent's client area, so the parent's origin is added and
    // the window's own insets play no part. For the desktop the lookup gives nullptr and the
    // offset is zero.
    user_internal::Offset origin = user_internal::ClientOrigin(FindWindow(w->parent));
    rect->left = static_cast<int16_t>(w->rect.left + origin.x);
    rect->top = static_cast<int16_t>(w->rect.top + origin.y);
    rect->right = static_cast<int16_t>(w->rect.right + origin.x);
    rect->bottom = static_cast<int16_t>(w->rect.bottom + origin.y);
}

void GetClientRect(HWND window, RECT *rect) {
    const Window *w = FindWindow(window);
    if (rect == nullptr) return;
    if (w == nullptr) return user_internal::ClearRect(rect);
    // Client width is what the insets leave: a window from 100 to 300 with insets of 4 on both
    // sides has 192. Insets larger than the window give 0, not a negative size.
    int width = w->rect.right - w->rect.left - w->insetLeft - w->insetRight;
    int height = w->rect.bottom - w->rect.top - w->insetTop - w->insetBottom;
    rect->left = 0;
    rect->top = 0;
    rect->right = static_cast<int16_t>(width < 0 ? 0 : width);
    rect->bottom = static_cast<int16_t>(height < 0 ? 0 : height);
}

void ClientToScreen(HWND window, POINT *point) {
    const Window *w = FindWindow(window);
    if (w == nullptr || point == nullptr) return;
    user_internal::Offset origin = user_internal::ClientOrigin(w);
    point->x = static_cast<int16_t>(point->x + origin.x);
    point->y = static_cast<int16_t>(point->y + origin.y);
}

// The inverse of ClientToScreen: with a client origin at 114, screen x 119 becomes 5.
void ScreenToClient(HWND window, POINT *point) {
    const Window *w = FindWindow(window);
    if (w == nullptr || point == nullptr) return;
    user_internal::Offset origin = user_internal::ClientOrigin(w);
    point->x = static_cast<int16_t>(point->x - origin.x);
    point->y = static_cast<int16_t>(point->y - origin.y);
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, uint16_t flags) {
    Window *w = FindWindow(window);
    // The desktop follows the screen size and is not moved.
    if (w == nullptr || w->windowClass == WindowClass::Desktop) return FALSE;
    // The old size must be taken before left and top change. With SWP_NOSIZE, a window from 10 to
    // 60 moved to x 30 keeps its width of 50 and ends at 80.
    int width = w->rect.right - w->rect.left;
    int height = w->rect.bottom - w->rect.top;
    if ((flags & SWP_NOSIZE) == 0) {
        width = cx;
        height = cy;
    }
    if ((flags & SWP_NOMOVE) == 0) {
        w->rect.left = static_cast<int16_t>(x);
        w->rect.top = static_cast<int16_t>(y);
    }
    w->rect.right = static_cast<int16_t>(w->rect.left + width);
    w->rect.bottom = static_cast<int16_t>(w->rect.top + height);
    return TRUE;
}

void SetRect(RECT *rect, int left, int top, int right, int bottom) {
    if (rect == nullptr) return;
    // Callers also hand in rectangles that live inside byte-packed
    // records, so the store makes no assumption about alignment.
    const RECT value{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                     static_cast<int16_t>(bottom)};
    memcpy(static_cast<void *>(rect), &value, sizeof value);
}

int GetSystemMetrics(int index) {
    // No null check is needed: Table() creates the desktop and DestroyWindow refuses to remove it.
    const Window *desktop = FindWindow(Table().desktop);
    switch (index) {
    case SM_CXSCREEN: return desktop->rect.right - desktop->rect.left;
    case SM_CYSCREEN: return desktop->rect.bottom - desktop->rect.top;
    default: return 0;
    }
}

void SetScreenSize(int width, int height) {
    Window *desktop = FindWindow(Table().desktop);
    // Other windows keep their rectangles. The origin stays at 0, 0, so their screen positions do
    // not change either.
    desktop->rect = RECT{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
}

HWND CreateTopLevelWindow(const char *title, RECT windowRect, int16_t insetLeft, int16_t insetTop, int16_t insetRight,
                          int16_t insetBottom) {
    Window w;
    w.windowClass = WindowClass::HostWindow;
    w.className = "HostWindow";
    w.text = title != nullptr ? title : "";
    w.rect = windowRect;
    w.insetLeft = insetLeft;
    w.insetTop = insetTop;
    w.insetRight = insetRight;
    w.insetBottom = insetBottom;
    w.style = WS_POPUP | WS_VISIBLE;
    // Parent 0 puts the window under the desktop. The result is 0 when no handle is free.
    return user_internal::NewWindow(0, w);
}

void DestroyWindow(HWND window) {
    Window *w = FindWindow(window);
    if (w == nullptr || w->windowClass == WindowClass::Desktop) return;
    // Children first; the copy keeps the walk independent of the erasing.
    std::vector<HWND> children = w->children;
    for (HWND child : children) DestroyWindow(child);
    // Looked up again, since the recursive calls have changed the table.
    w = FindWindow(window);
    if (w == nullptr) return;
    // Unlinking keeps the parent's list free of dead handles, which GetWindow would otherwise
    // return.
    if (Window *parent = FindWindow(w->parent)) {
        std::vector<HWND> &siblings = parent->children;
        for (size_t i = 0; i < siblings.size(); ++i) {
            if (siblings[i] == window) {
                siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    user_internal::WindowTable &table = Table();
    // Cleared so that GetFocus never names a destroyed window, or a later one that gets the same
    // handle.
    if (table.focus == window) table.focus = 0;
    table.windows.erase(window);
}

HWND GetWindow(HWND window, int relation) {
    const Window *w = FindWindow(window);
    if (w == nullptr) return 0;
    if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
    if (relation == GW_HWNDNEXT) {
        const Window *parent = FindWindow(w->parent);
        if (parent == nullptr) return 0;
        const std::vector<HWND> &siblings = parent->children;
        // Stopping one short of the end makes the last sibling fall through to 0.
        for (size_t i = 0; i + 1 < siblings.size(); ++i) {
            if (siblings[i] == window) return siblings[i + 1];
        }
    }
    return 0;
}

// Searches direct children only. When ids repeat, the earliest created child wins. Only the low 16
// bits of `id` count, so -1 finds a control with id 0xFFFF.
HWND GetDlgItem(HWND dialog, int id) {
    const Window *w = FindWindow(dialog);
    if (w == nullptr) return 0;
    for (HWND child : w->children) {
        const Window *c = FindWindow(child);
        if (c != nullptr && c->id == static_cast<uint16_t>(id)) return child;
    }
    return 0;
}

int GetDlgCtrlID(HWND control) {
    const Window *w = FindWindow(control);
    if (w == nullptr) return 0;
    return w->id;
}

int GetWindowText(HWND window, char *buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    const Window *w = FindWindow(window);
    if (w == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    size_t length = w->text.size();
    // One byte is reserved for the terminator: with size 5, "Settings" is stored as "Sett" and 4
    // is returned. The check above ensures that size - 1 is not negative.
    if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
    memcpy(buffer, w->text.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

uint32_t GetWindowStyle(HWND window) {
    const Window *w = FindWindow(window);
    return w == nullptr ? 0 : w->style;
}

// The pointer refers to the window's own string, so it must not be used after the window is
// destroyed.
const char *GetWindowClassName(HWND window) {
    const Window *w = FindWindow(window);
    return w == nullptr ? "" : w->className.c_str();
}

// The walk includes the desktop, so this depends on the WS_VISIBLE style that Table() gives it.
BOOL IsWindowVisible(HWND window) {
    const Window *w = FindWindow(window);
    if (w == nullptr) return FALSE;
    // Visible only when every window up to the desktop is.
    for (; w != nullptr; w = FindWindow(w->parent)) {
        if ((w->style & WS_VISIBLE) == 0) return FALSE;
    }
    return TRUE;
}

HWND GetFocus(void) { return Table().focus; }

// Passing 0 removes the focus. An unknown handle leaves it unchanged and returns 0, the same
// answer as when no window had the focus before.
HWND SetFocus(HWND window) {
    user_internal::WindowTable &table = Table();
    if (window != 0 && FindWindow(window) == nullptr) return 0;
    HWND previous = table.focus;
    table.focus = window;
    return previous;
}

}  // extern "C"
