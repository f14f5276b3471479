/*
 * A dialog as a grid of character cells: where its frame, caption and
 * controls go on the terminal, and which pixel a click on a cell reaches.
 *
 * The dialog manager's base units are 8 x 16 pixels, so one cell is 8
 * pixels across and 16 down.  Dialog templates place controls on a finer
 * grid than that (the parameters dialog puts its radio buttons 10 units,
 * 1.25 cells, apart), so a control goes to the row that holds its vertical
 * centre, and its left edge to the nearest column.
 */
#include <algorithm>

#include "tui_internal.h"

namespace tui {

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr uint32_t kGroupBoxType = 0x0007u;

/* Floor division, also for negative pixels (a dialog partly off screen). */
int FloorDiv(int value, int divisor) {
    int q = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? q - 1 : q;
}

int NearestCell(int pixels, int cell) { return FloorDiv(pixels + cell / 2, cell); }

int CeilDiv(int value, int divisor) { return FloorDiv(value + divisor - 1, divisor); }

/* The frame's first cell along one axis: the screen position when the
   frame fits there, else centred; never before the terminal's start. */
int PlaceAxis(int wanted, int size, int available) {
    if (wanted < 0 || wanted + size > available) wanted = (available - size) / 2;
    return std::max(wanted, 0);
}

/* Puts `text` (with its mnemonic index) after `prefix` and before
   `suffix`. */
void Decorate(CellItem &item, const std::string &prefix, const std::string &label, int mnemonic,
              const std::string &suffix) {
    item.text = prefix + label + suffix;
    item.mnemonic = mnemonic >= 0 ? mnemonic + static_cast<int>(prefix.size()) : -1;
}

}  // namespace

DialogLayout LayoutDialog(HWND dialog, int columns, int lines) {
    DialogLayout layout;
    RECT client;
    GetClientRect(dialog, &client);
    layout.clientWidthPx = client.right;
    layout.clientHeightPx = client.bottom;
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);

    int clientCols = std::max(CeilDiv(client.right, kCellWidth), 1);
    int clientRows = std::max(CeilDiv(client.bottom, kCellHeight), 1);
    layout.width = clientCols + 2;
    layout.height = clientRows + 2;
    // The top border row stands where the caption bar is: one row above
    // the client area.
    layout.col = PlaceAxis(NearestCell(origin.x, kCellWidth) - 1, layout.width, columns);
    layout.row = PlaceAxis(NearestCell(origin.y, kCellHeight) - 1, layout.height, lines);
    layout.clientCol = layout.col + 1;
    layout.clientRow = layout.row + 1;
    if ((GetWindowStyle(dialog) & WS_CAPTION) == WS_CAPTION) layout.caption = user::WindowText(dialog);

    const int clientRight = layout.clientCol + clientCols;
    const HWND focus = GetFocus();
    for (HWND control = GetWindow(dialog, GW_CHILD); control != 0; control = GetWindow(control, GW_HWNDNEXT)) {
        if (!IsWindowVisible(control)) continue;
        CellItem item;
        item.control = control;
        RECT r;
        GetWindowRect(control, &r);
        item.pixels = RECT{static_cast<int16_t>(r.left - origin.x), static_cast<int16_t>(r.top - origin.y),
                           static_cast<int16_t>(r.right - origin.x), static_cast<int16_t>(r.bottom - origin.y)};
        const uint32_t style = GetWindowStyle(control);
        item.focused = control == focus;
        item.disabled = (style & WS_DISABLED) != 0;

        int mnemonic = -1;
        const std::string label = user::StripMnemonic(user::WindowText(control), &mnemonic);
        const int left = layout.clientCol + NearestCell(item.pixels.left, kCellWidth);
        const int right = std::max(layout.clientCol + NearestCell(item.pixels.right, kCellWidth), left + 1);
        const int centreY = (item.pixels.top + item.pixels.bottom) / 2;
        item.row = layout.clientRow + FloorDiv(centreY, kCellHeight);
        item.col = left;

        enum { Label, Push, Radio, Check } kind = Label;
        int alignment = SS_LEFT;
        if (user::HasClass(control, "BUTTON")) {
            uint32_t type = style & BS_TYPEMASK;
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)
                kind = Push;
            else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
                kind = Radio;
            else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX)
                kind = Check;
            item.isDefault = type == BS_DEFPUSHBUTTON;
            item.clickable = type != kGroupBoxType;
        } else if (user::HasClass(control, "STATIC")) {
            alignment = static_cast<int>(style & 0x3u);
        } else {
            // Edit fields, lists and the like take a click but are drawn
            // as their text only.
            item.clickable = true;
        }
        const bool checked =
            kind == Radio || kind == Check ? IsDlgButtonChecked(dialog, GetDlgCtrlID(control)) != 0 : false;
        switch (kind) {
        case Push: Decorate(item, item.isDefault ? "[< " : "[ ", label, mnemonic, item.isDefault ? " >]" : " ]"); break;
        case Radio: Decorate(item, checked ? "(*) " : "( ) ", label, mnemonic, ""); break;
        case Check: Decorate(item, checked ? "[x] " : "[ ] ", label, mnemonic, ""); break;
        case Label: Decorate(item, "", label, mnemonic, ""); break;
        }
        if (kind == Radio && checked) item.bullet = 1;

        const int width = static_cast<int>(item.text.size());
        if (kind == Push || (kind == Label && alignment == SS_CENTER)) {
            item.col = left + std::max((right - left - width) / 2, 0);
        } else if (kind == Label && alignment == SS_RIGHT) {
            item.col = std::max(right - width, left);
        }
        // Nothing is drawn past the client area's right edge.
        int visible = std::max(std::min(width, clientRight - item.col), 0);
        if (visible < width) {
            item.text.resize(static_cast<size_t>(visible));
            if (item.mnemonic >= visible) item.mnemonic = -1;
            if (item.bullet >= visible) item.bullet = -1;
        }
        item.cellLeft = std::min(left, item.col);
        item.cellRight = std::max(right, item.col + visible);
        item.cellRight = std::min(item.cellRight, clientRight);
        item.cellTop = item.row;
        item.cellBottom = item.row + 1;
        layout.items.push_back(item);
    }
    return layout;
}

bool ClickAtCell(const DialogLayout &layout, int col, int row, user::DialogEvent &event) {
    const int x = (col - layout.clientCol) * kCellWidth + kCellWidth / 2;
    const int y = (row - layout.clientRow) * kCellHeight + kCellHeight / 2;
    if (col < layout.clientCol || row < layout.clientRow || col >= layout.col + layout.width - 1 ||
        row >= layout.row + layout.height - 1) {
        return false;
    }
    for (const CellItem &item : layout.items) {
        if (!item.clickable || col < item.cellLeft || col >= item.cellRight || row < item.cellTop ||
            row >= item.cellBottom) {
            continue;
        }
        if (item.pixels.right <= item.pixels.left || item.pixels.bottom <= item.pixels.top) continue;
        const int px = std::clamp<int>(x, item.pixels.left, item.pixels.right - 1);
        const int py = std::clamp<int>(y, item.pixels.top, item.pixels.bottom - 1);
        event = user::ClickEvent(static_cast<int16_t>(px), static_cast<int16_t>(py));
        return true;
    }
    // The client area past its last whole pixel (the grid rounds up) still
    // belongs to the dialog: keep the click inside it.
    const int px = std::min(x, std::max(layout.clientWidthPx - 1, 0));
    const int py = std::min(y, std::max(layout.clientHeightPx - 1, 0));
    event = user::ClickEvent(static_cast<int16_t>(px), static_cast<int16_t>(py));
    return true;
}

}  // namespace tui
