/*
 * A reader of compiled 32-bit dialog templates of the tests' own, written
 * apart from the dialog manager's parser, so that a test can compare what
 * the manager builds, or what a resource compiler wrote, with what the
 * bytes say.
 */
#ifndef TESTS_SUPPORT_DIALOG_TEMPLATE_READER_H
#define TESTS_SUPPORT_DIALOG_TEMPLATE_READER_H

#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct TemplateControl {
    std::string kind; /* the class: BUTTON, EDIT, STATIC, ... for ordinals, else as written */
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
    std::string text;
};

struct DialogTemplateBytes {
    uint32_t style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, className, caption, font;
    int pointSize = 0;
    std::vector<TemplateControl> controls;
    /* False when a read ran past the end of the bytes. */
    bool complete = true;
};

inline std::ostream &operator<<(std::ostream &os, const TemplateControl &c) {
    return os << c.kind << " " << c.id << " \"" << c.text << "\" at " << c.x << "," << c.y << " " << c.cx << "x"
              << c.cy;
}

/* Reads the template: header, optional font, then the items, each aligned
   to 4 bytes.  Names and classes are a zero-terminated UTF-16 string, or
   0xFFFF and a number ("#N", with control classes 0x80..0x85 given their
   names); text beyond ASCII is kept as its low byte. */
inline DialogTemplateBytes ReadDialogTemplate(const std::vector<uint8_t> &b) {
    DialogTemplateBytes t;
    size_t at = 0;
    auto u16 = [&]() -> uint16_t {
        if (at + 2 > b.size()) {
            t.complete = false;
            return 0;
        }
        uint16_t v = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
        at += 2;
        return v;
    };
    auto u32 = [&]() -> uint32_t {
        uint32_t lo = u16();
        return lo | static_cast<uint32_t>(u16()) << 16;
    };
    auto text = [&]() -> std::string {
        std::string s;
        for (uint16_t c = u16(); t.complete && c != 0; c = u16()) s += static_cast<char>(c);
        return s;
    };
    auto nameOrOrdinal = [&]() -> std::string {
        uint16_t first = u16();
        if (first == 0xFFFF) return "#" + std::to_string(u16());
        if (first == 0) return "";
        at -= 2;
        return text();
    };
    static const char *const kClasses[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};

    t.style = u32();
    u32();  // extended style
    int count = u16();
    t.x = static_cast<int16_t>(u16()), t.y = static_cast<int16_t>(u16());
    t.cx = static_cast<int16_t>(u16()), t.cy = static_cast<int16_t>(u16());
    t.menu = nameOrOrdinal();
    t.className = nameOrOrdinal();
    t.caption = text();
    if (t.style & 0x40u /* DS_SETFONT */) {
        t.pointSize = u16();
        t.font = text();
    }
    for (int i = 0; i < count && t.complete; ++i) {
        at = (at + 3) & ~size_t{3};
        TemplateControl c;
        c.style = u32();
        u32();  // extended style
        c.x = static_cast<int16_t>(u16()), c.y = static_cast<int16_t>(u16());
        c.cx = static_cast<int16_t>(u16()), c.cy = static_cast<int16_t>(u16());
        c.id = static_cast<int16_t>(u16());
        c.kind = nameOrOrdinal();
        for (int k = 0; k < 6; ++k) {
            if (c.kind == "#" + std::to_string(0x80 + k)) c.kind = kClasses[k];
        }
        c.text = nameOrOrdinal();
        at += u16();  // creation data
        t.controls.push_back(c);
    }
    if (at > b.size()) t.complete = false;
    return t;
}

}  // namespace testsupport

#endif
