/*
 * Parsers of the module definition and of the compiled resource image, and
 * the reader that takes both out of a module file.
 */
#include "module_formats.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "kernel_internal.h"
#include "platform/kernel.h"

namespace kernel_internal {

// The value is built digit by digit in 64 bits and held against `limit` after each one, so the
// loop stops at the first digit that goes too far. `out` is written only after the last character
// has passed.
bool ParseNumber(const char *text, size_t length, uint32_t limit, uint32_t *out) {
    if (length == 0) return false;
    int base = 10;
    size_t i = 0;
    // The length must exceed 2, so "0x" with nothing after it stays in base 10 and fails at the
    // "x".
    if (length > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    uint64_t value = 0;
    for (; i < length; ++i) {
        // The character tests take an unsigned char value; a plain negative char would be
        // undefined behaviour.
        unsigned char c = static_cast<unsigned char>(text[i]);
        int digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::toupper(c) - 'A' + 10;
        else
            return false;
        // This cannot overflow: before the step `value` is at most `limit`, below 2^32, so 16
        // times it plus 15 fits easily. With limit 65535, "65536" reaches 6553 after four digits,
        // then 65536, and is refused.
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > limit) return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace kernel_internal

namespace kernel_formats {

namespace {

/* ---- Module definition --------------------------------------------------- */

struct Token {
    std::string text;
    // Tells a quoted "=" or "@", which is plain text, from the bare sign, which is syntax.
    bool quoted = false;
};

// Always returns false, so a parser can record its reason and give up in one return statement. A
// caller that wants no text passes a null `error`.
bool Fail(std::string *error, const std::string &why) {
    if (error != nullptr) *error = why;
    return false;
}

// Compares without regard to case, but only `a` is raised to upper case: `b` must already be
// written in capitals or it never matches.
bool SameWord(const std::string &a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

/* Splits one line into tokens: quoted strings ('...' or "...", a doubled
   quote standing for itself), "=" and "@" on their own, and runs of other
   characters.  A ";" outside quotes starts a comment.  False when a quote
   is left open. */
bool Tokenize(const std::string &line, std::vector<Token> *tokens) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ';') break;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // Only the quote character that opened the string can close it, so "it's" in double quotes
        // keeps its apostrophe as it is.
        if (c == '\'' || c == '"') {
            Token t;
            t.quoted = true;
            size_t j = i + 1;
            for (;;) {
                if (j >= line.size()) return false;
                if (line[j] == c) {
                    // Two closing quotes in a row stand for one and the string goes on: 'it''s'
                    // gives the text it's.
                    if (j + 1 < line.size() && line[j + 1] == c) {
                        t.text += c;
                        j += 2;
                        continue;
                    }
                    break;
                }
                t.text += line[j++];
            }
            tokens->push_back(t);
            i = j + 1;
            continue;
        }
        if (c == '=' || c == '@') {
            tokens->push_back(Token{std::string(1, c), false});
            ++i;
            continue;
        }
        // A run ends at any character that starts another kind of token, so spaces are optional:
        // Foo=Bar@12 becomes the five tokens Foo, =, Bar, @ and 12.
        size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])) && line[j] != ';' &&
               line[j] != '=' && line[j] != '@' && line[j] != '\'' && line[j] != '"') {
            ++j;
        }
        tokens->push_back(Token{line.substr(i, j - i), false});
        i = j;
    }
    return true;
}

bool ParseNumber(const std::string &s, uint32_t limit, uint32_t *out) {
    return kernel_internal::ParseNumber(s.data(), s.size(), limit, out);
}

// The section that lines not starting with a statement word belong to. Export lines are parsed,
// import and segment lines are skipped, and with kNone such a line is an error.
enum class Section { kNone, kImports, kExports, kSegments };

/* Statements whose arguments this loader does not need. */
const char *const kIgnoredStatements[] = {"EXETYPE",  "CODE",    "DATA",      "STUB", "PROTMODE",
                                          "REALMODE", "VERSION", "APPLOADER", "OLD"};

bool IsIgnoredStatement(const std::string &word) {
    for (const char *k : kIgnoredStatements) {
        if (SameWord(word, k)) return true;
    }
    return false;
}

// Ignored statements count as well: they must be recognised here so that they close an open
// section instead of being read as one of its lines.
bool IsStatement(const std::string &word) {
    static const char *const kStatements[] = {"LIBRARY",   "NAME",    "DESCRIPTION", "HEAPSIZE",
                                              "STACKSIZE", "IMPORTS", "EXPORTS",     "SEGMENTS"};
    for (const char *k : kStatements) {
        if (SameWord(word, k)) return true;
    }
    return IsIgnoredStatement(word);
}

/* One line of the export table:
     name [=internal] [@ordinal [RESIDENTNAME | NONAME]] [NODATA] [PRIVATE] [DATA] [words] */
bool ParseExport(const std::vector<Token> &t, size_t first, ExportEntry *out, std::string *why) {
    // Takes the parts strictly in order. Foo = Bar @12 NONAME 3 gives the name Foo, the internal
    // name Bar, ordinal 12, no resident name, and 3 as the parameter words. The caller must make
    // sure that a token exists at `first`.
    size_t i = first;
    if (t[i].quoted || t[i].text == "=" || t[i].text == "@") return Fail(why, "an export needs a name");
    out->name = t[i].text;
    // Without "=" the exported name and the internal name are the same; the next step replaces the
    // latter if one is written.
    out->internalName = out->name;
    ++i;
    if (i < t.size() && t[i].text == "=" && !t[i].quoted) {
        if (i + 1 >= t.size() || t[i + 1].text == "@") return Fail(why, "export " + out->name + ": no name after =");
        out->internalName = t[i + 1].text;
        i += 2;
    }
    bool hasOrdinal = false, residentName = false, noName = false;
    if (i < t.size() && t[i].text == "@" && !t[i].quoted) {
        uint32_t ordinal = 0;
        // Ordinal 0 is refused because a zero in the entry means that no ordinal was written,
        // which the numbering in ParseModuleDefinition relies on.
        if (i + 1 >= t.size() || !ParseNumber(t[i + 1].text, 0xFFFF, &ordinal) || ordinal == 0) {
            return Fail(why, "export " + out->name + ": bad ordinal");
        }
        out->ordinal = static_cast<uint16_t>(ordinal);
        hasOrdinal = true;
        i += 2;
    }
    bool sawWords = false;
    // The remaining words may come in any order. One number is accepted as the parameter words and
    // its value is dropped; a second number is an error.
    for (; i < t.size(); ++i) {
        const std::string &w = t[i].text;
        uint32_t words = 0;
        if (t[i].quoted) return Fail(why, "export " + out->name + ": unexpected " + w);
        if (SameWord(w, "RESIDENTNAME"))
            residentName = true;
        else if (SameWord(w, "NONAME"))
            noName = true;
        else if (SameWord(w, "NODATA") || SameWord(w, "PRIVATE") || SameWord(w, "DATA"))
            continue;
        else if (!sawWords && ParseNumber(w, 0xFFFF, &words))
            sawWords = true;  // parameter words
        else
            return Fail(why, "export " + out->name + ": unexpected " + w);
    }
    // Checked after the loop because the attributes depend on each other and not on their order.
    if ((residentName || noName) && !hasOrdinal) {
        return Fail(why, "export " + out->name + ": RESIDENTNAME and NONAME need an ordinal");
    }
    if (residentName && noName) return Fail(why, "export " + out->name + ": both RESIDENTNAME and NONAME");
    out->noName = noName;
    // With an ordinal the name goes to the non-resident table unless marked
    // RESIDENTNAME; without one it is always resident.
    out->resident = !noName && (residentName || !hasOrdinal);
    return true;
}

}  // namespace

// Works in two stages: first each line is split by Tokenize and handled by its leading word, then
// the exports are checked for duplicates and the missing ordinals are filled in. On failure `out`
// may already hold what was read up to that point, so callers must use it only after true.
bool ParseModuleDefinition(const char *text, size_t length, ModuleDefinition *out, std::string *error) {
    *out = ModuleDefinition{};
    if (text == nullptr) return Fail(error, "no module definition");
    if (std::memchr(text, '\0', length) != nullptr) return Fail(error, "the module definition holds a zero byte");
    bool haveName = false, haveDescription = false;
    Section section = Section::kNone;
    std::vector<bool> numbered;  // per export: was the ordinal written
    size_t pos = 0;
    int lineNumber = 0;
    while (pos < length) {
        size_t end = pos;
        while (end < length && text[end] != '\n') ++end;
        std::string line(text + pos, end - pos);
        // Steps over the newline. A last line without one puts `pos` at length + 1, which also
        // ends the loop. A carriage return before the newline counts as white space in Tokenize,
        // so both kinds of line ending work.
        pos = end + 1;
        ++lineNumber;
        std::string where = "line " + std::to_string(lineNumber) + ": ";
        std::vector<Token> t;
        if (!Tokenize(line, &t)) return Fail(error, where + "unterminated quote");
        if (t.empty()) continue;
        const std::string &word = t[0].text;
        // A quoted first token is never taken as a statement, even if its text matches one.
        if (t[0].quoted || !IsStatement(word)) {
            // A line inside a section.
            if (section == Section::kExports) {
                ExportEntry e;
                std::string why;
                if (!ParseExport(t, 0, &e, &why)) return Fail(error, where + why);
                numbered.push_back(e.ordinal != 0);
                out->exports.push_back(e);
                continue;
            }
            if (section == Section::kImports || section == Section::kSegments) continue;
            return Fail(error, where + "unknown statement " + word);
        }
        // Each statement ends the section before it, ignored ones included; the section statements
        // below then open their own.
        section = Section::kNone;
        if (SameWord(word, "LIBRARY") || SameWord(word, "NAME")) {
            // LIBRARY and NAME share one flag, so a definition may hold one of them, once.
            if (haveName) return Fail(error, where + "a second module name");
            if (t.size() < 2 || t[1].text.empty() || t[1].text == "=" || t[1].text == "@") {
                return Fail(error, where + "no module name");
            }
            out->name = t[1].text;
            haveName = true;
        } else if (SameWord(word, "DESCRIPTION")) {
            if (haveDescription) return Fail(error, where + "a second description");
            if (t.size() != 2 || !t[1].quoted) return Fail(error, where + "the description must be one quoted text");
            out->description = t[1].text;
            haveDescription = true;
        } else if (SameWord(word, "HEAPSIZE") || SameWord(word, "STACKSIZE")) {
            uint32_t value = 0;
            // MAXVAL stands for 65535, the largest value the 16-bit fields can hold.
            if (t.size() == 2 && SameWord(t[1].text, "MAXVAL"))
                value = 0xFFFF;
            else if (t.size() != 2 || !ParseNumber(t[1].text, 0xFFFF, &value)) {
                return Fail(error, where + word + " needs a number from 0 to 65535");
            }
            (SameWord(word, "HEAPSIZE") ? out->heapSize : out->stackSize) = static_cast<uint16_t>(value);
        } else if (SameWord(word, "IMPORTS")) {
            section = Section::kImports;
        } else if (SameWord(word, "SEGMENTS")) {
            section = Section::kSegments;
        } else if (SameWord(word, "EXPORTS")) {
            section = Section::kExports;
            // The first export may stand on the EXPORTS line itself, so parsing starts at token 1,
            // after the keyword.
            if (t.size() > 1) {
                ExportEntry e;
                std::string why;
                if (!ParseExport(t, 1, &e, &why)) return Fail(error, where + why);
                numbered.push_back(e.ordinal != 0);
                out->exports.push_back(e);
            }
        }
        // Other statements (EXETYPE, CODE, DATA, ...) carry nothing the
        // loader uses.
    }
    if (!haveName) return Fail(error, "no LIBRARY statement");

    std::set<uint16_t> ordinals;
    std::set<std::string> names;
    // All written ordinals must be collected before any is assigned, or an early export could take
    // a number that a later line claims. Names are compared exactly here, so Foo and foo are two
    // exports.
    for (const ExportEntry &e : out->exports) {
        if (!names.insert(e.name).second) return Fail(error, "export " + e.name + " is listed twice");
        if (e.ordinal != 0 && !ordinals.insert(e.ordinal).second) {
            return Fail(error, "ordinal " + std::to_string(e.ordinal) + " is given twice");
        }
    }
    // Exports written without an ordinal get the lowest ones left free, in
    // table order, as the linker numbers them.
    uint32_t next = 1;
    // `next` only moves up, because every number below it is already taken. With exports A, B @2
    // and C, A gets 1, and C finds 2 occupied and gets 3.
    for (ExportEntry &e : out->exports) {
        if (e.ordinal != 0) continue;
        while (next <= 0xFFFF && ordinals.count(static_cast<uint16_t>(next)) != 0) ++next;
        // `next` is wider than an ordinal so that it can reach 65536 and show that the numbers ran
        // out; in 16 bits it would wrap to 0.
        if (next > 0xFFFF) return Fail(error, "no ordinal left for export " + e.name);
        e.ordinal = static_cast<uint16_t>(next);
        ordinals.insert(e.ordinal);
    }
    return true;
}

/* ---- Resource image ------------------------------------------------------ */

namespace {

// Puts the little-endian value together byte by byte, so neither the host's byte order nor the
// alignment of `p` matters. The caller checks that four bytes are there.
uint32_t Read32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Read16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Writes one to four bytes, the first holding the highest bits and each later one six more: 0x20AC
// becomes E2 82 AC. `cp` must be a valid code point; ReadResourceId replaces lone surrogates
// before it calls this.
void AppendUtf8(uint32_t cp, std::string *out) {
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | cp >> 6);
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += static_cast<char>(0xE0 | cp >> 12);
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | cp >> 18);
        *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

/* A type or name field at `*pos`, which must end by `limit`: 0xFFFF and a
   number, or UTF-16 code units up to a zero one. */
bool ReadResourceId(const uint8_t *data, size_t limit, size_t *pos, ResourceId *out) {
    // The room left is found by subtraction, which cannot wrap as long as `*pos` starts at or
    // below `limit`. Each step forward is checked first, so this still holds for the next field.
    if (limit - *pos < 2) return false;
    if (Read16(data + *pos) == 0xFFFF) {
        if (limit - *pos < 4) return false;
        out->isNumber = true;
        out->number = Read16(data + *pos + 2);
        *pos += 4;
        return true;
    }
    out->isNumber = false;
    // The units are gathered before decoding because a surrogate pair needs a look at the
    // following unit.
    std::vector<uint16_t> units;
    for (;;) {
        if (limit - *pos < 2) return false;
        uint16_t u = Read16(data + *pos);
        *pos += 2;
        if (u == 0) break;
        units.push_back(u);
    }
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of `i` then skips the second half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;  // a lone surrogate
        }
        AppendUtf8(cp, &out->text);
    }
    return true;
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t AlignDword(size_t n) { return (n + 3) & ~size_t(3); }

}  // namespace

// Walks the image entry by entry, each a header followed by its data and padding. The entries hold
// offsets into `data` and no copy of the bytes, so the image must be kept for as long as they are
// used. On failure `out` still holds the entries read before the bad one.
bool ParseResourceImage(const uint8_t *data, size_t length, std::vector<ResourceEntry> *out, std::string *error) {
    out->clear();
    // Offsets and sizes are stored in 32 bits, and this check makes the narrowing casts below
    // lossless.
    if (length > 0xFFFFFFFFu) return Fail(error, "resource image larger than 4 GiB");
    size_t pos = 0;
    bool first = true;
    while (pos < length) {
        std::string where = "resource entry at offset " + std::to_string(pos) + ": ";
        if (length - pos < 8) return Fail(error, where + "truncated header");
        uint32_t dataSize = Read32(data + pos);
        uint32_t headerSize = Read32(data + pos + 4);
        // DataSize, HeaderSize, two ids of at least 4 bytes each, 16 bytes of fields.
        if (headerSize < 32 || headerSize % 4 != 0) return Fail(error, where + "bad header size");
        // `pos` is below `length` here, so the difference cannot wrap. The least header size of 32
        // also makes sure that each round moves forward.
        if (headerSize > length - pos) return Fail(error, where + "header runs past the end");
        size_t headerEnd = pos + headerSize;
        // With a number for both type and name, the ids fill bytes 8 to 15 of the entry, the fixed
        // fields start at 16, and the data follows at 32.
        size_t p = pos + 8;
        ResourceEntry e;
        if (!ReadResourceId(data, headerEnd, &p, &e.type) || !ReadResourceId(data, headerEnd, &p, &e.name)) {
            return Fail(error, where + "type or name runs past the header");
        }
        // Aligning from the start of the image equals aligning within the entry, since every entry
        // starts at a multiple of 4.
        p = AlignDword(p);
        if (p > headerEnd || headerEnd - p < 16) return Fail(error, where + "header too short for its fields");
        // Of the 16 bytes of fixed fields only the flags and the language are taken; the four
        // before them and the eight after them are passed over.
        e.memoryFlags = Read16(data + p + 4);
        e.language = Read16(data + p + 6);
        if (dataSize > length - headerEnd) return Fail(error, where + "data runs past the end");
        e.dataOffset = static_cast<uint32_t>(headerEnd);
        e.dataSize = dataSize;
        // The image opens with an empty entry that only marks its format.
        bool marker =
            first && dataSize == 0 && e.type.isNumber && e.type.number == 0 && e.name.isNumber && e.name.number == 0;
        // The marker is dropped only in first place; a like entry further on is kept as a
        // resource.
        if (!marker) out->push_back(e);
        first = false;
        // The sum fits because both parts were checked against `length`. A header ending at 32
        // with 5 bytes of data gives 37, and the next entry starts at 40.
        size_t next = headerEnd + dataSize;
        // The last entry's padding may be left off.
        pos = std::min(AlignDword(next), length);
    }
    return true;
}

// Unlike SameWord this folds both sides, so neither needs to be in capitals. Folding goes byte by
// byte: in the C locale only ASCII letters lose their case, and other UTF-8 characters must match
// exactly.
bool SameResourceText(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

/* ---- Module file --------------------------------------------------------- */

namespace {

#if defined(__x86_64__)
// The machine number a module must carry to run in this process. It follows the processor this
// code is built for, as the word size and byte order below do.
constexpr int kNativeMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kNativeMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kNativeMachine = EM_386;
#else
constexpr int kNativeMachine = -1; /* not checked */
#endif

#if UINTPTR_MAX > 0xFFFFFFFFu
using Ehdr = Elf64_Ehdr;
using Shdr = Elf64_Shdr;
constexpr unsigned char kNativeClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Shdr = Elf32_Shdr;
constexpr unsigned char kNativeClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kNativeData = ELFDATA2LSB;
#else
constexpr unsigned char kNativeData = ELFDATA2MSB;
#endif

// Closes the descriptor on every way out of ReadModuleSections, which has many early returns. A
// failed open leaves -1 here, and then nothing is closed.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) close(fd);
    }
};

/* Reads exactly `size` bytes at `offset`; the caller has checked that they
   lie inside the file. */
bool ReadAt(int fd, uint64_t offset, void *buffer, size_t size) {
    unsigned char *p = static_cast<unsigned char *>(buffer);
    while (size > 0) {
        // pread may deliver less than was asked for, so the loop carries on from where it stopped.
        // The offset is passed each time, and the descriptor's own position plays no part.
        ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the end of the file, which can still be met if the file shrank after its size
        // was taken.
        if (n <= 0) return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Compares without adding the two values, since their sum could wrap: offset 100 and size 2^64 -
// 50 add up to 50, which would seem to fit. An empty range right at the end of the file is inside.
bool InsideFile(uint64_t offset, uint64_t size, uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

// Reads the sections straight from the file without loading it, so none of the module's code runs.
// Returns 0 or a LOADLIBRARY_ERROR value. `definition` and `resources` must not be null, while
// `error` may be; both outputs count only when the result is 0.
int ReadModuleSections(const char *path, std::string *definition, std::vector<uint8_t> *resources, std::string *error) {
    definition->clear();
    resources->clear();
    if (path == nullptr) {
        Fail(error, "no file name");
        return LOADLIBRARY_ERROR_NOFILE;
    }
    // O_CLOEXEC keeps the descriptor from passing to a program started by another thread in the
    // meantime.
    FileCloser file{open(path, O_RDONLY | O_CLOEXEC)};
    struct stat st;
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Fail(error, std::string(path) + ": " + (file.fd < 0 ? std::strerror(errno) : "not a regular file"));
        return LOADLIBRARY_ERROR_NOFILE;
    }
    // Records the reason, with the path in front, and yields the error code, so each check below
    // is a single return.
    auto format = [&](const std::string &why) {
        Fail(error, std::string(path) + ": " + why);
        return LOADLIBRARY_ERROR_FORMAT;
    };
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);

    Ehdr eh;
    // The header is read as a native structure, which is why word size and byte order are compared
    // before any field wider than a byte is used.
    if (fileSize < sizeof eh || !ReadAt(file.fd, 0, &eh, sizeof eh)) return format("too short for an ELF header");
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return format("not an ELF file");
    if (eh.e_ident[EI_CLASS] != kNativeClass || eh.e_ident[EI_DATA] != kNativeData) {
        return format("an ELF file of another word size or byte order");
    }
    if (eh.e_type != ET_DYN) return format("not a shared object");
    if (kNativeMachine >= 0 && eh.e_machine != kNativeMachine) return format("made for another processor");
    // The table is read straight into an array of Shdr, so the entry size in the file must match.
    // A count of 0 also appears in files with too many sections for the 16-bit field, and those
    // are refused too.
    if (eh.e_shnum == 0 || eh.e_shentsize != sizeof(Shdr)) return format("no usable section table");
    if (eh.e_shstrndx == SHN_UNDEF || eh.e_shstrndx >= eh.e_shnum) return format("no section name table");
    // The count has 16 bits, so with 64-byte entries the table stays under 4 MiB.
    uint64_t tableSize = uint64_t(eh.e_shnum) * sizeof(Shdr);
    if (!InsideFile(eh.e_shoff, tableSize, fileSize)) return format("section table outside the file");
    std::vector<Shdr> sections(eh.e_shnum);
    if (!ReadAt(file.fd, eh.e_shoff, sections.data(), tableSize)) return format("cannot read the section table");

    const Shdr &names = sections[eh.e_shstrndx];
    // The size is held against the file before it is used to allocate, so a false one cannot ask
    // for more memory than the file has bytes.
    if (names.sh_type != SHT_STRTAB || !InsideFile(names.sh_offset, names.sh_size, fileSize)) {
        return format("bad section name table");
    }
    std::vector<char> nameTable(names.sh_size);
    if (!ReadAt(file.fd, names.sh_offset, nameTable.data(), nameTable.size())) {
        return format("cannot read the section name table");
    }

    const Shdr *wdef = nullptr;
    const Shdr *wres = nullptr;
    for (const Shdr &s : sections) {
        // A name offset outside the table cannot be one of the two names sought, so the section is
        // passed over and the file is not rejected.
        if (s.sh_name >= nameTable.size()) continue;
        const char *name = nameTable.data() + s.sh_name;
        size_t room = nameTable.size() - s.sh_name;
        if (std::memchr(name, '\0', room) == nullptr) continue;  // an unterminated name matches nothing
        // `slot` points at the variable to fill, so that the duplicate check and the assignment
        // serve both sections. Both pointers lead into `sections`, which must not be resized from
        // here on.
        const Shdr **slot = std::strcmp(name, ".wdef") == 0 ? &wdef : std::strcmp(name, ".wres") == 0 ? &wres : nullptr;
        if (slot == nullptr) continue;
        if (*slot != nullptr) return format(std::string("two sections ") + name);
        *slot = &s;
    }
    if (wdef == nullptr) return format("no module definition (section .wdef)");
    if (wres == nullptr) return format("no resources (section .wres)");
    for (const Shdr *s : {wdef, wres}) {
        // A SHT_NOBITS section takes up no space in the file, so its offset and size describe no
        // bytes that could be read.
        if (s->sh_type == SHT_NOBITS || !InsideFile(s->sh_offset, s->sh_size, fileSize)) {
            return format(std::string(s == wdef ? ".wdef" : ".wres") + " lies outside the file");
        }
    }
    definition->resize(wdef->sh_size);
    resources->resize(wres->sh_size);
    // An empty section works too: the first character of an empty string may be addressed, and
    // ReadAt with size 0 succeeds without reading.
    if (!ReadAt(file.fd, wdef->sh_offset, &(*definition)[0], definition->size()) ||
        !ReadAt(file.fd, wres->sh_offset, resources->data(), resources->size())) {
        return format("cannot read the module's sections");
    }
    return 0;
}

}  // namespace kernel_formats
