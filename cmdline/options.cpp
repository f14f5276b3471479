/* One parser for the programs' option tables, and the shared options. */
#include "cmdline/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cmdline/limits.h"
#include "windq7/wind.h"

namespace cmdline {

namespace {

/* The column where --help's texts start. */
constexpr size_t kHelpColumn = 20;

/* The numbers of the shared options beyond --help and --version. */
enum SharedOptionNumber {
    // The numbers carry on after kOptionVersion because TakeSharedOption tells the options of all
    // the shared tables apart by this number alone; a number used twice would send one option to
    // the other's case.
    kOptionMethod = kOptionVersion + 1,
    kOptionDirection,
    kOptionFormat,
    kOptionOutDir,
    kOptionDepth,
    kOptionFlatten,
    kOptionNoClobber,
    kOptionQuiet,
    kOptionRepeat,
    kOptionRect,
    kOptionQuality,
    kOptionSubsampling,
    kOptionPngLevel,
    kOptionTiffCompression,
    kOptionNoAutoOrient,
    kOptionMaxMemory,
    kOptionPage,
    kOptionContinueSequence,
    kOptionInPlace,
};

// The whole name must match, as abbreviations are not tried, and the first table that has it wins.
// The result points into the caller's table, so the tables must outlive any GivenOption made from
// it.
const OptionEntry *FindOption(const std::vector<const OptionTable *> &tables, const std::string &name) {
    for (const OptionTable *table : tables) {
        for (const OptionEntry &entry : *table) {
            if (name == entry.name) return &entry;
        }
    }
    return nullptr;
}

// An entry without a short form has the letter 0. It cannot match here, since the letters looked
// up come from inside a C string and are not NUL.
const OptionEntry *FindLetter(const std::vector<const OptionTable *> &tables, char letter) {
    for (const OptionTable *table : tables) {
        for (const OptionEntry &entry : *table) {
            if (entry.letter == letter) return &entry;
        }
    }
    return nullptr;
}

/* JPEG's chroma subsampling by its name: luma samples per chroma sample,
   across and down. */
const struct {
    const char *name;
    // For "420" both are 2, so one chroma sample stands for a block of 2x2 luma samples; "422"
    // halves the chroma across only.
    int across, down;
} kSubsamplings[] = {{"444", 1, 1}, {"422", 2, 1}, {"420", 2, 2}};

const struct {
    const char *name;
    imageio::TiffCompression compression;
} kTiffCompressions[] = {{"none", imageio::TiffCompression::None},
                         {"lzw", imageio::TiffCompression::Lzw},
                         {"deflate", imageio::TiffCompression::Deflate},
                         {"jpeg", imageio::TiffCompression::Jpeg}};

// Works on any array whose rows have a name. The help text, the option's word list and the error
// message all draw on it, so a row added to a table shows up in all three.
template <typename Table>
std::vector<std::string> NamesOf(const Table &table) {
    std::vector<std::string> names;
    for (const auto &row : table) names.push_back(row.name);
    return names;
}

std::vector<std::string> FormatWords() {
    std::vector<std::string> names;
    for (const imageio::FileFormat &format : imageio::kFileFormats) names.push_back(format.name);
    return names;
}

}  // namespace

std::string OrList(const std::vector<std::string> &words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        // The last word is joined with "or" and the others with commas: 444, 422, 420 becomes
        // "444, 422 or 420". Two words get only the "or", one stands alone, and an empty list
        // gives an empty text.
        if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

std::string FormatNames(const char *prefix) { return imageio::FileFormatNames(prefix); }

// In these tables a null third field marks a switch; otherwise it is the placeholder that --help
// shows, and its presence makes SplitCommandLine demand a value.
const OptionTable kProgramOptions = {
    {kOptionHelp, "help", nullptr, "this text", 'h'},
    {kOptionVersion, "version", nullptr, "the program's version", 'V'},
};

// The names are asked of windq7 while this table is built, before main runs, so help and word list
// follow the library's own names.
const OptionTable kChoiceOptions = {
    {kOptionMethod, "method", "M", OrList(MethodNames()) + " (in any case)", 'm', MethodNames()},
    {kOptionDirection, "direction", "D", OrList(DirectionNames()) + " (in any case)", 'd', DirectionNames()},
};

// The word lists at the ends of entries are not consulted when the command line is split or an
// option is taken; TakeSharedOption checks the values itself, so a new word has to be accepted
// there too. Line breaks inside a help text are indented by OptionHelp, so the texts carry no
// indentation of their own.
const OptionTable kFileOptions = {
    {kOptionFormat, "format", "F",
     "OUT's format: " + FormatNames() +
         "\n(needed for '-'; else OUT's extension tells it; with\n--out-dir each output gets F as its extension)",
     0, FormatWords()},
    {kOptionOutDir,
     "out-dir",
     "DIR",
     "write each IN to DIR under its own file name (DIR is\nmade if missing)",
     0,
     {},
     ValueKind::Folder},
    {kOptionInPlace, "in-place", nullptr,
     "let an output replace one of the inputs (the same file by\nname, link or inode); without it that is refused"},
    {kOptionDepth, "depth", "8",
     "reduce 16-bit PNG, TIFF and PNM to 8 bits quietly (without\nit they are reduced with a warning)", 0, {"8"}},
    {kOptionFlatten, "flatten", nullptr, "composite alpha over white for JPEG, PPM and PGM"},
    {kOptionNoClobber, "no-clobber", nullptr,
     "never replace an existing OUT: that image is skipped with\na note, which is no error (exit 0)", 'n'},
    {kOptionQuiet, "quiet", nullptr,
     "no progress bar (it is shown only when stderr is a\nterminal) and no summary line after several images", 'q'},
    {kOptionQuality, "quality", "N",
     "JPEG and WebP quality, 1 to 100 (JPEG: 92 unless given;\nWebP: lossless unless given, or lossy at 90 for a lossy\nWebP IN)"},
    {kOptionSubsampling, "subsampling", "S",
     "JPEG chroma subsampling: " + OrList(NamesOf(kSubsamplings)) + " (a JPEG IN keeps\nits own, others get 420)", 0,
     NamesOf(kSubsamplings)},
    {kOptionPngLevel, "png-level", "L", "PNG compression, 0 (none, fastest) to 9 (smallest); 6"},
    {kOptionTiffCompression, "tiff-compression", "C", "none, lzw, deflate (the default) or jpeg (at --quality)", 0,
     NamesOf(kTiffCompressions)},
    {kOptionNoAutoOrient, "no-auto-orient", nullptr,
     "keep the rows as stored (and their orientation tag) instead\nof turning a photograph upright first"},
    {kOptionMaxMemory, "max-memory", "MB",
     "the most memory an input may take at once where its\nformat is decoded whole (interlaced PNG, progressive\n"
     "JPEG, WebP, TIFF from a pipe); default 1024"},
    {kOptionPage, "page", "N",
     "the page of a multi-page TIFF IN to read, from 1 (the\nfirst, with a warning, when not given)"},
};

const OptionTable kAreaOptions = {
    {kOptionRepeat, "repeat", "K",
     "apply the filter K times in a row (default 1), as an\neditor's \"apply again\": the random sequence continues"},
    {kOptionRect, "rect", "T,L,B,R",
     "filter only rows T to B-1 and columns L to R-1; an empty\nrectangle is bad usage (exit 2), one outside the image "
     "an\n"
     "error (exit 1)"},
    {kOptionContinueSequence, "continue-sequence", nullptr,
     "one random sequence through all the images in their order\n(each image otherwise comes out as it would alone); "
     "an\nimage that fails uses none of it"},
};

// Stores into value only on success, so a caller's default survives a refusal. Both low and high
// are allowed values.
bool ParseInteger(const std::string &text, long low, long high, long &value) {
    if (text.empty()) return false;
    char *end = nullptr;
    // strtol reports overflow only through errno and does not clear it on success, so an old error
    // would otherwise make a good number look bad.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // The end pointer must have reached the terminator: "12x" stops at the x and "-" converts
    // nothing, so both are refused. A minus sign is left to the range check, which lets "-5"
    // through only where low permits it.
    if (errno != 0 || *end != '\0' || text[0] == ' ' || text[0] == '+' || v < low || v > high) return false;
    value = v;
    return true;
}

bool ParseRect(const std::string &text, int rect[4], std::string &error) {
    long values[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',', start);
        // The first three numbers must be followed by a comma and the fourth must not. "1,2,3"
        // thus fails at the third number, which has no comma after it, and "1,2,3,4,5" at the
        // fourth, which has one.
        if ((i < 3) != (comma != std::string::npos)) {
            error = "--rect needs TOP,LEFT,BOTTOM,RIGHT, not '" + text + "'";
            return false;
        }
        std::string part = text.substr(start, i < 3 ? comma - start : std::string::npos);
        if (!ParseInteger(part, kMinRectCoordinate, kMaxRectCoordinate, values[i])) {
            error = "--rect needs four whole numbers TOP,LEFT,BOTTOM,RIGHT, not '" + text + "'";
            return false;
        }
        // After the fourth number comma is npos and this wraps to 0, which does no harm because
        // the loop ends before start is read again.
        start = comma + 1;
    }
    // The order is top, left, bottom, right, with bottom and right exclusive: "10,0,20,5" covers
    // rows 10 to 19 and columns 0 to 4, while "10,0,10,5" has no rows and is refused.
    if (values[2] <= values[0] || values[3] <= values[1]) {
        error = "--rect " + text + " is empty (BOTTOM must exceed TOP and RIGHT exceed LEFT)";
        return false;
    }
    // The caller's rectangle is written only after all four numbers have passed, so a failure
    // leaves it as it was.
    for (int i = 0; i < 4; ++i) rect[i] = int(values[i]);
    return true;
}

// Sorts the arguments after argv[0] into plain ones and options, each kept in the order given.
// Only the presence of a value is checked here; its meaning is left to whoever takes the option.
// On failure line holds what was read before the error. Its options point into the tables, which
// must therefore outlive it.
bool SplitCommandLine(int argc, const char *const *argv, const std::vector<const OptionTable *> &tables,
                      SplitLine &line, std::string &error) {
    line = SplitLine();
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is an argument, since it names the standard input or output, and so is an
        // empty string. The test for emptiness has to come before arg[0] is looked at.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            line.arguments.push_back(arg);
            continue;
        }
        if (arg == "--") {
            // The "--" itself is dropped, and everything after it is an argument even with a
            // leading dash, so "-- -x.png" names the file -x.png.
            optionsEnded = true;
            continue;
        }
        std::string name, value;
        bool hasValue = false;
        if (arg.compare(0, 2, "--") != 0) {
            // One-letter options, GNU style: "-m wind", "-mwind", and
            // switches together ("-qn"), a value ending the group.
            for (size_t k = 1; k < arg.size(); ++k) {
                const std::string letter = std::string("-") + arg[k];
                const OptionEntry *entry = FindLetter(tables, arg[k]);
                if (!entry) {
                    error = "unknown option '" + letter + "'";
                    // "-quality" is likely meant as a long option.
                    if (arg.size() > 2) error += " in '" + arg + "' (long options take two dashes)";
                    return false;
                }
                if (!entry->value) {
                    // A switch uses up one letter only, so the loop goes on to the next: "-qn"
                    // gives two options from one argument.
                    line.options.push_back(GivenOption{entry, std::string()});
                    continue;
                }
                if (k + 1 < arg.size()) {
                    // All that follows the letter is the value, so "-qmwind" is the switch q and
                    // then m with "wind". An equals sign is not special here: "-m=wind" would give
                    // the value "=wind".
                    value = arg.substr(k + 1);
                } else if (i + 1 < argc) {
                    // Advancing i uses up the next argument, so that the outer loop does not read
                    // it again as a file or an option.
                    value = argv[++i];
                } else {
                    error = "option '" + letter + "' needs a value";
                    return false;
                }
                line.options.push_back(GivenOption{entry, value});
                break;
            }
            // The whole group has been recorded by now; going on to the lookup below would search
            // for an empty long name and fail.
            continue;
        } else {
            name = arg.substr(2);
            // Only the first equals sign splits, so a value may contain others. hasValue is kept
            // apart from the value because "--format=" gives an empty one, which must not make the
            // option take the next argument instead.
            size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                hasValue = true;
            }
        }
        const OptionEntry *entry = FindOption(tables, name);
        if (!entry) {
            error = "unknown option '--" + name + "'";
            return false;
        }
        if (entry->value && !hasValue) {
            if (i + 1 >= argc) {
                error = "option '--" + name + "' needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, which lets a value start with a
            // dash, as in "--rect -5,0,10,10".
            value = argv[++i];
        } else if (!entry->value && hasValue) {
            error = "option '--" + name + "' takes no value";
            return false;
        }
        line.options.push_back(GivenOption{entry, value});
    }
    return true;
}

// Lays out one entry after another, each ending in a newline, so the results for several tables
// can simply be joined.
std::string OptionHelp(const OptionTable &table) {
    std::string text;
    for (const OptionEntry &entry : table) {
        std::string head =
            entry.letter ? std::string("  -") + entry.letter + ", --" + entry.name : std::string("  --") + entry.name;
        if (entry.value) head += std::string(" ") + entry.value;
        // A long head takes a line of its own; a short one is padded to the
        // column, at least two spaces from its text (which is how the manual
        // pages tell the head from the text).
        if (head.size() + 2 > kHelpColumn) {
            text += head + "\n" + std::string(kHelpColumn, ' ');
        } else {
            // "  -m, --method M" is 16 characters long and gets four spaces. "  --tiff-compression
            // C" has 22, so its text starts on the next line instead.
            text += head + std::string(kHelpColumn - head.size(), ' ');
        }
        for (const char c : entry.help) {
            text += c;
            // The line that follows a break is indented at once, so a help text that ended in a
            // newline would leave a line of blanks behind it.
            if (c == '\n') text += std::string(kHelpColumn, ' ');
        }
        text += "\n";
    }
    return text;
}

// Checks one option's value and stores it in options; false means that error says why not. Options
// are taken one at a time, so when one is repeated the later value replaces the earlier.
bool TakeSharedOption(const GivenOption &given, FilterOptions &options, std::string &error) {
    const std::string &value = given.value;
    const int id = given.entry->id;
    if (id == kOptionQuality || id == kOptionSubsampling || id == kOptionPngLevel || id == kOptionTiffCompression) {
        // The stored values cannot show whether a setting was given or is the default, so its name
        // is noted as well. WarnOfUnusedEncoderSettings looks for these long names once the
        // outputs are known; a name noted twice makes no difference there.
        options.encoderSettings.push_back(given.entry->name);
    }
    switch (id) {
    case kOptionHelp: options.help = true; return true;
    case kOptionVersion: options.version = true; return true;
    case kOptionMethod:
        if (MethodNumber(value) < 0) {
            error = "unknown method '" + value + "' (use " + OrList(MethodNames()) + ")";
            return false;
        }
        // Stored in lower case once it is known to be a method, so "Wind" and "wind" leave the
        // same text.
        options.method = LowerCase(value);
        return true;
    case kOptionDirection:
        if (DirectionNumber(value) < 0) {
            error = "unknown direction '" + value + "' (use " + OrList(DirectionNames()) + ")";
            return false;
        }
        options.direction = LowerCase(value);
        return true;
    case kOptionFormat: {
        std::string lower = LowerCase(value);
        // GIF can be read, so it gets an answer of its own that names a replacement, ahead of the
        // general message about unknown formats.
        if (lower == "gif") {
            error = "GIF is not written; use --format png, which keeps every colour and the transparency";
            return false;
        }
        if (imageio::FileTypeFromFormatName(lower) == imageio::FileType::Unknown) {
            error = "unknown format '" + value + "' (use " + FormatNames() + ")";
            return false;
        }
        options.format = lower;
        return true;
    }
    case kOptionOutDir:
        // An empty outDir is how PlanJobs and CheckFileArguments tell that the option was not
        // given, so an empty value must not get through.
        if (value.empty()) {
            error = "--out-dir needs a folder";
            return false;
        }
        options.outDir = value;
        return true;
    case kOptionDepth:
        // The text itself is compared, so "08" is refused too. OpenInput later takes the stored 8
        // as the wish to have 16-bit samples reduced without a warning.
        if (value != "8") {
            error = "--depth takes 8 (reduce 16-bit samples to 8 bits), not '" + value + "'";
            return false;
        }
        options.depth = 8;
        return true;
    case kOptionPage: {
        long n = 0;
        if (!ParseInteger(value, 1, 65535, n)) {
            error = "--page needs a page number from 1 to 65535, not '" + value + "'";
            return false;
        }
        options.page = unsigned(n);
        return true;
    }
    case kOptionFlatten: options.writer.flatten = true; return true;
    case kOptionContinueSequence: options.continueSequence = true; return true;
    case kOptionInPlace: options.inPlace = true; return true;
    case kOptionNoClobber: options.noClobber = true; return true;
    case kOptionQuiet: options.quiet = true; return true;
    case kOptionRepeat: {
        long k = 0;
        if (!ParseInteger(value, 1, kMaxRepeat, k)) {
            error = "--repeat needs a whole number from 1 to " + std::to_string(kMaxRepeat) + ", not '" + value + "'";
            return false;
        }
        options.repeat = int(k);
        return true;
    }
    case kOptionRect:
        // ParseRect fills options.rect only when it succeeds, so hasRect is never set for a
        // rectangle that was refused.
        if (!ParseRect(value, options.rect, error)) return false;
        options.hasRect = true;
        options.rectText = value;
        return true;
    case kOptionQuality: {
        long quality = 0;
        if (!ParseInteger(value, 1, 100, quality)) {
            error = "--quality takes a number from 1 to 100, not '" + value + "'";
            return false;
        }
        // A quality asked for makes WebP lossy; JPEG has one anyway.
        options.writer.jpegQuality = int(quality);
        // Both encoders get the number because the output's format is not settled yet: PlanJobs
        // works it out later, and with --out-dir it can differ from image to image.
        options.writer.webpQuality = int(quality);
        options.writer.webpLossless = false;
        return true;
    }
    case kOptionSubsampling: {
        for (const auto &s : kSubsamplings) {
            if (value == s.name) {
                options.writer.jpegSubsampling.across = s.across;
                options.writer.jpegSubsampling.down = s.down;
                return true;
            }
        }
        error = "unknown subsampling '" + value + "' (use " + OrList(NamesOf(kSubsamplings)) + ")";
        return false;
    }
    case kOptionPngLevel: {
        long level = 0;
        if (!ParseInteger(value, 0, 9, level)) {
            error = "--png-level takes a number from 0 to 9, not '" + value + "'";
            return false;
        }
        options.writer.pngLevel = int(level);
        return true;
    }
    case kOptionTiffCompression: {
        // These names are matched in any case, so "LZW" is found as "lzw"; the rows of the table
        // must therefore be in lower case.
        const std::string lower = LowerCase(value);
        for (const auto &c : kTiffCompressions) {
            if (lower == c.name) {
                options.writer.tiffCompression = c.compression;
                return true;
            }
        }
        error = "unknown TIFF compression '" + value + "' (use " + OrList(NamesOf(kTiffCompressions)) + ")";
        return false;
    }
    case kOptionNoAutoOrient: options.noAutoOrient = true; return true;
    case kOptionMaxMemory: {
        long megabytes = 0;
        if (!ParseInteger(value, 1, kMaxMemoryMegabytes, megabytes)) {
            error = "--max-memory takes megabytes from 1 to " + std::to_string(kMaxMemoryMegabytes) + ", not '" +
                    value + "'";
            return false;
        }
        // Megabytes become bytes: 1024 gives 1073741824. The cast comes before the shift because
        // long may have only 32 bits, where 4096 megabytes would overflow. The readers, the
        // upright turn and the writer are each handed this limit.
        options.maxMemory = uint64_t(megabytes) << 20;
        return true;
    }
    // An entry from a program's own table ends up here, since its number matches none of the cases
    // above.
    default: error = "option '--" + std::string(given.entry->name) + "' is not one of the shared options"; return false;
    }
}

namespace {

/* The number of `name` among `count` names, in any case. */
int NumberOf(const char *(*nameOf)(int), int count, const std::string &name) {
    const std::string lower = LowerCase(name);
    for (int i = 0; i < count; ++i) {
        if (lower == nameOf(i)) return i;
    }
    return -1;
}

std::string NameOf(const char *(*nameOf)(int), int number) {
    const char *name = nameOf(number);
    // A number that has no name is still shown, as in "#7", so a message can be built from it.
    return name ? name : "#" + std::to_string(number);
}

// The list is in the order of the numbers, so a name's position is its number. This overload
// serves names that come from a function; the template above serves tables.
std::vector<std::string> NamesOf(const char *(*nameOf)(int), int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(nameOf(i));
    return names;
}

}  // namespace

std::string LowerCase(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        // Only the ASCII letters change, whatever the locale, and the bytes of a UTF-8 name pass
        // through untouched.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

int MethodNumber(const std::string &name) { return NumberOf(windq7_method_name, WINDQ7_METHOD_COUNT, name); }

int DirectionNumber(const std::string &name) { return NumberOf(windq7_direction_name, WINDQ7_DIRECTION_COUNT, name); }

std::string MethodName(int number) { return NameOf(windq7_method_name, number); }

std::string DirectionName(int number) { return NameOf(windq7_direction_name, number); }

// This already runs while kChoiceOptions is being built, so it must not come to depend on globals
// that are set up later.
std::vector<std::string> MethodNames() { return NamesOf(windq7_method_name, WINDQ7_METHOD_COUNT); }

std::vector<std::string> DirectionNames() { return NamesOf(windq7_direction_name, WINDQ7_DIRECTION_COUNT); }

std::string FileOptionsHelp() {
    // The entry for "-" is no option and so is laid out by hand, with its text at kHelpColumn; if
    // that column changes, these spaces must change with it.
    return "Files and formats:\n"
           "  -                 as IN: the standard input (format told by its first\n"
           "                    bytes); as OUT: the standard output, with --format\n" +
           OptionHelp(kFileOptions);
}

std::string FilesHelp() {
    // CheckImage refuses images by the same constant, so the help and the check state one limit.
    const std::string side = std::to_string(WINDQ7_MAX_SIDE);
    // The lines are broken by hand, so a changed sentence needs its breaks set again. Neighbouring
    // literals are joined before any + is applied, and each + needs a std::string on one side.
    // Much of the text describes what output.cpp does, such as the refusal to replace an input,
    // and has to be kept in step with it.
    return "IN may be PNG, JPEG, TIFF, WebP, GIF (its first frame; more frames are\n"
           "told in a warning) or netpbm's PBM, PGM, PPM or PAM (16-bit\n"
           "samples, or a maxval above 255, reduced to 8 bits with a warning;\n"
           "--depth 8 quietly), at most\n" +
           side + "x" + side +
           " pixels, or '-' for the standard input (its format told by\n"
           "its first bytes).  A CMYK TIFF or JPEG (inverted inks too)\n"
           "becomes sRGB through its ICC profile (Little CMS, perceptual), or\n"
           "without one by the plain formula (255 - ink) * (255 - K) / 255; the\n"
           "ink profile is not written out.  A multi-page TIFF gives its first\n"
           "page unless --page says another.  A PNG or JPEG that\n"
           "lacks only its end marker is read, with a warning.  A JPEG of more\n"
           "than " + std::to_string(imageio::kMaxJpegScans) + " scans (no encoder writes so many) is refused.\n"
           "OUT's format comes from its extension (" +
           FormatNames(".") +
           ")\nor --format; '-' is the standard output.\n"
           "A photograph whose EXIF (or TIFF) orientation says it is stored turned\n"
           "or mirrored is turned upright first, so that the wind blows along the\n"
           "rows a viewer sees, and written with orientation 1 (--no-auto-orient\n"
           "keeps it as stored).\n"
           "Rows are read, filtered and written a few at a time, so memory does not\n"
           "grow with the height, except where the whole picture is held in\n"
           "memory: WebP output, interlaced PNG input, TIFF or WebP read from a\n"
           "pipe, and an input turned upright other than by a left-right mirror\n"
           "(EXIF orientation 3 to 8).  JPEG output has Huffman tables made for\n"
           "the image up to about 22 megapixels at 4:2:0 (11 at 4:4:4); larger\n"
           "images get the standard tables, so that it too holds only a few rows.\n"
           "OUT is written to a temporary file beside it and renamed at the\n"
           "end, so it is never half-written; an OUT that is one of the inputs\n"
           "(by name, link or inode) is refused before anything is written,\n"
           "unless --in-place (IN is read to its end before OUT replaces it);\n"
           "on any error or\n"
           "Ctrl-C no OUT is left behind (what went to the standard output cannot be\n"
           "taken back).  Metadata (ICC, EXIF, XMP) is carried over where both\n"
           "formats hold it.\n"
           "Each of several images comes out as it would alone (the random\n"
           "sequence from its start; --continue-sequence runs one sequence through\n"
           "them in their order); one that cannot be read or written is reported\n"
           "and the others go on, and a summary line says how many were written,\n"
           "skipped and failed.\n"
           "\n"
           "Ctrl-C (or SIGTERM, SIGHUP) stops after the current row and exits 130,\n"
           "also while waiting for input; a second one ends at once.\n"
           "A reader that closes the output pipe (| head) ends the program quietly\n"
           "by SIGPIPE, as it ends other tools, the progress bar wiped first.\n";
}

}  // namespace cmdline
