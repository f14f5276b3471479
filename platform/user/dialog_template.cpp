/*
 * Reading a 32-bit dialog template as a resource compiler writes it:
 *
 *   DWORD style, DWORD extended style, WORD item count, WORD x, y, cx, cy,
 *   menu, class, title (each 0x0000, 0xFFFF + ordinal, or a UTF-16 string),
 *   with DS_SETFONT a WORD point size and a typeface string;
 *   then the items, each starting on a DWORD boundary of the template:
 *   DWORD style, DWORD extended style, WORD x, y, cx, cy, WORD id,
 *   class (0xFFFF + ordinal, or a string), title (likewise),
 *   WORD count of extra bytes, then those bytes.
 *
 * Every read is checked against the template's size.
 */
#include <ctype.h>

#include "user_internal.h"

namespace user_internal {
namespace {

/* The signature word of an extended template, which this reader refuses. */
constexpr uint16_t kExtendedSignature = 0xFFFF;
constexpr uint16_t kOrdinalMarker = 0xFFFF;

class TemplateReader {
public:
    TemplateReader(const uint8_t *data, uint32_t size) : data_(data), size_(size) {}

    bool word(uint16_t &value) {
        if (pos_ > size_ || size_ - pos_ < 2) return false;
        value = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }

    bool shortValue(int16_t &value) {
        uint16_t w = 0;
        if (!word(w)) return false;
        value = static_cast<int16_t>(w);
        return true;
    }

    bool dword(uint32_t &value) {
        uint16_t low = 0, high = 0;
        if (!word(low) || !word(high)) return false;
        value = low | (static_cast<uint32_t>(high) << 16);
        return true;
    }

    /* A zero-terminated UTF-16 string whose first unit is already read, as
       8-bit text: code points above 0xFF become '?'. */
    bool restOfString(uint16_t first, std::string &out) {
        uint16_t unit = first;
        while (unit != 0) {
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A surrogate pair is one code point, and so one '?'.
                uint16_t next = 0;
                if (!word(next)) return false;
                out.push_back('?');
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    if (!word(unit)) return false;
                } else {
                    unit = next;
                }
                continue;
            }
            out.push_back(unit > 0xFF ? '?' : static_cast<char>(unit));
            if (!word(unit)) return false;
        }
        return true;
    }

    /* A name field: 0x0000 (none), 0xFFFF + ordinal, or a string. */
    bool nameOrOrdinal(std::string &text, bool &isOrdinal, uint16_t &ordinal) {
        text.clear();
        isOrdinal = false;
        ordinal = 0;
        uint16_t first = 0;
        if (!word(first)) return false;
        if (first == kOrdinalMarker) {
            isOrdinal = true;
            return word(ordinal);
        }
        return restOfString(first, text);
    }

    bool skip(uint32_t bytes) {
        if (pos_ > size_ || size_ - pos_ < bytes) return false;
        pos_ += bytes;
        return true;
    }

    bool alignToDword() {
        uint32_t padding = (4 - (pos_ & 3)) & 3;
        return skip(padding);
    }

private:
    const uint8_t *data_;
    uint32_t size_;
    uint32_t pos_ = 0;
};

bool SameNameIgnoringCase(const std::string &a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

struct KnownClass {
    uint16_t ordinal;
    const char *name;
    WindowClass windowClass;
};

constexpr KnownClass kKnownClasses[] = {
    {0x0080, "BUTTON", WindowClass::Button},       {0x0081, "EDIT", WindowClass::Edit},
    {0x0082, "STATIC", WindowClass::Static},       {0x0083, "LISTBOX", WindowClass::ListBox},
    {0x0084, "SCROLLBAR", WindowClass::ScrollBar}, {0x0085, "COMBOBOX", WindowClass::ComboBox},
};

}  // namespace

bool ControlClassFromOrdinal(uint16_t ordinal, WindowClass &windowClass, std::string &name) {
    for (const KnownClass &known : kKnownClasses) {
        if (known.ordinal == ordinal) {
            windowClass = known.windowClass;
            name = known.name;
            return true;
        }
    }
    return false;
}

WindowClass ControlClassFromName(const std::string &name) {
    for (const KnownClass &known : kKnownClasses) {
        if (SameNameIgnoringCase(name, known.name)) return known.windowClass;
    }
    return WindowClass::Other;
}

bool ParseDialogTemplate(const void *data, uint32_t size, DialogTemplate &out) {
    out = DialogTemplate();
    if (data == nullptr) return false;
    TemplateReader in(static_cast<const uint8_t *>(data), size);

    uint16_t styleLow = 0, styleHigh = 0;
    if (!in.word(styleLow) || !in.word(styleHigh)) return false;
    if (styleHigh == kExtendedSignature) return false;
    out.style = styleLow | (static_cast<uint32_t>(styleHigh) << 16);

    uint16_t count = 0;
    if (!in.dword(out.exStyle) || !in.word(count) || !in.shortValue(out.x) || !in.shortValue(out.y) ||
        !in.shortValue(out.cx) || !in.shortValue(out.cy)) {
        return false;
    }

    bool isOrdinal = false;
    uint16_t ordinal = 0;
    if (!in.nameOrOrdinal(out.menu, isOrdinal, ordinal)) return false;
    if (!in.nameOrOrdinal(out.className, isOrdinal, ordinal)) return false;
    if (!in.nameOrOrdinal(out.title, isOrdinal, ordinal)) return false;
    if ((out.style & DS_SETFONT) != 0) {
        if (!in.word(out.pointSize)) return false;
        uint16_t first = 0;
        if (!in.word(first) || !in.restOfString(first, out.typeface)) return false;
    }

    out.items.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        DialogItemTemplate item;
        if (!in.alignToDword()) return false;
        if (!in.dword(item.style) || !in.dword(item.exStyle) || !in.shortValue(item.x) || !in.shortValue(item.y) ||
            !in.shortValue(item.cx) || !in.shortValue(item.cy) || !in.word(item.id)) {
            return false;
        }
        if (!in.nameOrOrdinal(item.className, isOrdinal, ordinal)) return false;
        if (isOrdinal) {
            if (!ControlClassFromOrdinal(ordinal, item.windowClass, item.className)) return false;
        } else {
            item.windowClass = ControlClassFromName(item.className);
            // Known classes answer with their usual upper-case name.
            if (item.windowClass != WindowClass::Other) {
                std::string canonical;
                for (const KnownClass &known : kKnownClasses) {
                    if (known.windowClass == item.windowClass) canonical = known.name;
                }
                item.className = canonical;
            }
        }
        if (!in.nameOrOrdinal(item.title, isOrdinal, ordinal)) return false;
        uint16_t extra = 0;
        if (!in.word(extra) || !in.skip(extra)) return false;
        out.items.push_back(item);
    }
    return true;
}

}  // namespace user_internal
