/*
 * make_completion TEMPLATE OUT: the bash completion of mvhost and windfx,
 * made from the option tables their --help is made from.  TEMPLATE holds
 * the completion functions and a line @OPTION_TABLES@, which is replaced by
 * what each program's tables say: the options of each program (and of each
 * mvhost command), which of them take a value and what that value may be.
 */
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cmdline/options.h"
#include "mvhost_options.h"
#include "windfx_options.h"

namespace {

using Tables = std::vector<const cmdline::OptionTable *>;

/* A word fit to stand in a bash word list unquoted: letters, digits, '-'
   and '_'.  The tables hold nothing else; a word that did would need
   quoting this file does not do, so it stops the build. */
bool PlainWord(const std::string &word) {
    if (word.empty()) return false;
    for (char c : word) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    }
    return true;
}

std::string Check(const std::string &word) {
    if (!PlainWord(word)) throw std::runtime_error("'" + word + "' cannot stand unquoted in the completion");
    return word;
}

/* $'a\nb\nc': words one a line, as the completion's compgen -W takes them. */
std::string WordList(const std::vector<std::string> &words) {
    std::string list = "$'";
    for (size_t i = 0; i < words.size(); ++i) list += (i ? "\\n" : "") + Check(words[i]);
    return list + "'";
}

/* The spellings of every option of `tables`: --name, and -x where it has a
   letter. */
std::vector<std::string> Spellings(const Tables &tables) {
    std::vector<std::string> words;
    for (const cmdline::OptionTable *table : tables) {
        for (const cmdline::OptionEntry &entry : *table) {
            words.push_back("--" + Check(entry.name));
            if (entry.letter) words.push_back(std::string("-") + entry.letter);
        }
    }
    return words;
}

std::string Pattern(const cmdline::OptionEntry &entry) {
    std::string pattern = "--" + Check(entry.name);
    if (entry.letter) pattern += std::string(" | -") + entry.letter;
    return pattern;
}

/* `prefix`_options, `prefix`_valued and `prefix`_value for a program whose
   options are those of `tables`. */
std::string ProgramTables(const std::string &prefix, const Tables &tables) {
    std::ostringstream out;
    out << "# The options of " << prefix.substr(std::string("_windq7_").size()) << ", one a line.\n"
        << prefix << "_options=" << WordList(Spellings(tables)) << "\n";
    std::string valued = " ";
    std::set<std::string> seen;
    for (const cmdline::OptionTable *table : tables) {
        for (const cmdline::OptionEntry &entry : *table) {
            if (!entry.value) continue;
            valued += "--" + std::string(entry.name) + " ";
            if (entry.letter) valued += std::string("-") + entry.letter + " ";
        }
    }
    out << "# The options that take a value, each between spaces.\n" << prefix << "_valued='" << valued << "'\n";
    out << "# Completes the value of option $1 from $2; returns 1 when $1 takes none.\n"
        << prefix << "_value() {\n    case $1 in\n";
    for (const cmdline::OptionTable *table : tables) {
        for (const cmdline::OptionEntry &entry : *table) {
            if (!entry.value || !seen.insert(entry.name).second) continue;
            out << "    " << Pattern(entry) << ") ";
            switch (entry.kind) {
            case cmdline::ValueKind::File: out << "_windq7_files \"$2\""; break;
            case cmdline::ValueKind::Folder: out << "_windq7_folders \"$2\""; break;
            case cmdline::ValueKind::Typed:
                // Numbers and rectangles are the user's to type; the words
                // beside them are offered.
                out << "_windq7_reply " << (entry.words.empty() ? "''" : WordList(entry.words)) << " \"$2\"";
                break;
            }
            out << " ;;\n";
        }
    }
    out << "    *) return 1 ;;\n    esac\n    return 0\n}\n";
    return out.str();
}

std::string AllTables() {
    std::string text;
    Tables all = mvhost::kMvhostTables;
    std::vector<std::string> commands;
    for (const mvhost::CommandEntry &command : mvhost::kCommands) {
        commands.push_back(command.name);
        all.insert(all.end(), command.tables.begin(), command.tables.end());
    }
    text += ProgramTables("_windq7_mvhost", all);
    text += "# mvhost's commands, and the options each takes (mvhost's own among them).\n";
    text += "_windq7_mvhost_commands=" + WordList(commands) + "\n";
    for (const mvhost::CommandEntry &command : mvhost::kCommands) {
        Tables tables = mvhost::kMvhostTables;
        tables.insert(tables.end(), command.tables.begin(), command.tables.end());
        text += "_windq7_mvhost_" + Check(command.name) + "_options=" + WordList(Spellings(tables)) + "\n";
    }
    text += "_windq7_mvhost__options=" + WordList(Spellings(mvhost::kMvhostTables)) + "\n";
    text += ProgramTables("_windq7_windfx", windfx::kOptionTables);
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: make_completion TEMPLATE OUT\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        std::ostringstream script;
        std::string line;
        while (std::getline(in, line)) script << (line == "@OPTION_TABLES@" ? AllTables() : line + "\n");
        std::ofstream out(argv[2]);
        out << script.str();
        if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception &e) {
        std::cerr << "make_completion: " << e.what() << "\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
