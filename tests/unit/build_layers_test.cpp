// The logic layers (common, comms, door, editor) include only the C++ standard library and the
// project's own headers: the operating system and ncurses are the platform layer's business. The
// build's per-library include paths keep one layer out of another; this test keeps the system
// headers out, including those a platform header would bring along.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The headers of the C++20 standard library, with the few C++23 ones a newer compiler may offer.
// The C forms (<stdio.h>, <string.h> ...) are left out on purpose: they look like, and sit beside,
// the POSIX headers, and the <cxxx> form says the same.
const std::set<std::string_view> kStandardHeaders = {"algorithm",
                                                     "any",
                                                     "array",
                                                     "atomic",
                                                     "barrier",
                                                     "bit",
                                                     "bitset",
                                                     "cassert",
                                                     "cctype",
                                                     "cerrno",
                                                     "cfenv",
                                                     "cfloat",
                                                     "charconv",
                                                     "chrono",
                                                     "cinttypes",
                                                     "climits",
                                                     "clocale",
                                                     "cmath",
                                                     "codecvt",
                                                     "compare",
                                                     "complex",
                                                     "concepts",
                                                     "condition_variable",
                                                     "coroutine",
                                                     "csetjmp",
                                                     "csignal",
                                                     "cstdarg",
                                                     "cstddef",
                                                     "cstdint",
                                                     "cstdio",
                                                     "cstdlib",
                                                     "cstring",
                                                     "ctime",
                                                     "cuchar",
                                                     "cwchar",
                                                     "cwctype",
                                                     "deque",
                                                     "exception",
                                                     "execution",
                                                     "expected",
                                                     "filesystem",
                                                     "flat_map",
                                                     "flat_set",
                                                     "format",
                                                     "forward_list",
                                                     "fstream",
                                                     "functional",
                                                     "future",
                                                     "generator",
                                                     "initializer_list",
                                                     "iomanip",
                                                     "ios",
                                                     "iosfwd",
                                                     "iostream",
                                                     "istream",
                                                     "iterator",
                                                     "latch",
                                                     "limits",
                                                     "list",
                                                     "locale",
                                                     "map",
                                                     "mdspan",
                                                     "memory",
                                                     "memory_resource",
                                                     "mutex",
                                                     "new",
                                                     "numbers",
                                                     "numeric",
                                                     "optional",
                                                     "ostream",
                                                     "print",
                                                     "queue",
                                                     "random",
                                                     "ranges",
                                                     "ratio",
                                                     "regex",
                                                     "scoped_allocator",
                                                     "semaphore",
                                                     "set",
                                                     "shared_mutex",
                                                     "source_location",
                                                     "span",
                                                     "spanstream",
                                                     "sstream",
                                                     "stack",
                                                     "stacktrace",
                                                     "stdexcept",
                                                     "stdfloat",
                                                     "stop_token",
                                                     "streambuf",
                                                     "string",
                                                     "string_view",
                                                     "syncstream",
                                                     "system_error",
                                                     "thread",
                                                     "tuple",
                                                     "type_traits",
                                                     "typeindex",
                                                     "typeinfo",
                                                     "unordered_map",
                                                     "unordered_set",
                                                     "utility",
                                                     "valarray",
                                                     "variant",
                                                     "vector",
                                                     "version"};

// The project's libraries, each a directory of src/ named in includes as "DIR/name.h".
const std::set<std::string_view> kLibraries = {"common", "platform", "comms", "door", "editor"};

// What one line of a source file includes; Found is false for a line that is no #include.
struct Include {
  bool Found = false;
  bool Angle = false;     // <...> rather than "..."
  std::string Name;       // between the delimiters; empty when the form is not understood
  std::string Directive;  // "include", or "include_next", "import"
};

Include ParseInclude(std::string_view line) {
  Include inc;
  auto skip = [&](std::size_t i) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i;
  };
  std::size_t i = skip(0);
  if (i >= line.size() || line[i] != '#') return inc;
  i = skip(i + 1);
  std::size_t start = i;
  while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_')) ++i;
  std::string_view word = line.substr(start, i - start);
  if (word != "include" && word != "include_next" && word != "import") return inc;
  inc.Found = true;
  inc.Directive = word;
  i = skip(i);
  if (i >= line.size()) return inc;
  char close = line[i] == '<' ? '>' : line[i] == '"' ? '"' : 0;
  if (close == 0) return inc;  // a macro, or garbage: not a header we can vouch for
  std::size_t end = line.find(close, i + 1);
  if (end == std::string_view::npos) return inc;
  inc.Angle = close == '>';
  inc.Name = line.substr(i + 1, end - i - 1);
  return inc;
}

// Why this include may not stand in a logic layer, or "" when it may. A project header is
// "DIR/name" of a file that exists under src/.
std::string IncludeFault(const Include& inc, const fs::path& src) {
  if (!inc.Found) return "";
  if (inc.Directive != "include") return "#" + inc.Directive + " is not used here";
  if (inc.Name.empty()) return "an include the check cannot read (a macro?)";
  if (inc.Angle) {
    if (kStandardHeaders.count(inc.Name)) return "";
    return "<" + inc.Name +
           "> is not a C++ standard library header (system and ncurses headers "
           "belong in src/platform)";
  }
  std::size_t slash = inc.Name.find('/');
  std::string dir = inc.Name.substr(0, slash == std::string::npos ? 0 : slash);
  if (!kLibraries.count(dir) || inc.Name.find("..") != std::string::npos ||
      inc.Name.find('\\') != std::string::npos)
    return "\"" + inc.Name + "\": a project header is named from src/, as \"common/text.h\"";
  if (!fs::is_regular_file(src / inc.Name)) return "\"" + inc.Name + "\" is not a file of the project";
  return "";
}

// The include lines of a file's text. Comments count as blanks, as they do to the preprocessor,
// so an include inside a block comment is none and one after "/* ... */" still is.
std::vector<std::pair<int, Include>> IncludesOf(const std::string& text) {
  std::vector<std::pair<int, Include>> out;
  bool inComment = false;
  int number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    // Blank out comments, outside string and character literals (well enough for source files).
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char& c = line[i];
      if (inComment) {
        if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') inComment = false, line[i + 1] = ' ';
        c = ' ';
      } else if (quote) {
        if (c == '\\')
          ++i;
        else if (c == quote)
          quote = 0;
      } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
        line.resize(i);
      } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
        inComment = true, c = ' ', line[++i] = ' ';
      } else if (c == '"' || c == '\'') {
        quote = c;
      }
    }
    Include inc = ParseInclude(line);
    if (inc.Found) out.emplace_back(number, inc);
  }
  return out;
}

const fs::path kSrc = fs::path(SOURCE_DIR) / "src";

struct LineCase {
  const char* line;
  bool allowed;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.line)); }

class IncludeCheck : public ::testing::TestWithParam<LineCase> {};

TEST_P(IncludeCheck, TellsStandardAndOwnHeadersFromTheRest) {
  const LineCase& c = GetParam();
  std::string fault = IncludeFault(ParseInclude(c.line), kSrc);
  EXPECT_EQ(fault.empty(), c.allowed) << c.line << "\n  " << fault;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, IncludeCheck,
    ::testing::Values(
        // The standard library and the project's own headers.
        LineCase{"#include <vector>", true}, LineCase{"#include <cstdio>", true},
        LineCase{"  #  include <string_view>  // why", true}, LineCase{"#include \"common/text.h\"", true},
        LineCase{"#include \"platform/screen.h\"", true},
        LineCase{"#include <cstring> /* <unistd.h> */", true},
        // Not includes at all.
        LineCase{"// #include <unistd.h>", true}, LineCase{"#pragma once", true},
        LineCase{"#define X <curses.h>", true}, LineCase{"int includes = 0;", true},
        // POSIX, ncurses, Linux, the C forms and compiler internals.
        LineCase{"#include <unistd.h>", false}, LineCase{"#include <curses.h>", false},
        LineCase{"#include <ncursesw/curses.h>", false}, LineCase{"#include <sys/ioctl.h>", false},
        LineCase{"#include <termios.h>", false}, LineCase{"#include <asm/termbits.h>", false},
        LineCase{"#include <stdio.h>", false}, LineCase{"#include <bits/stdc++.h>", false},
        LineCase{"\t#include<poll.h>", false},
        // Project headers only as "DIR/name" of a file that is there.
        LineCase{"#include \"unistd.h\"", false}, LineCase{"#include \"../platform/files.h\"", false},
        LineCase{"#include \"comms/../../tests/support/pty.h\"", false},
        LineCase{"#include \"comms/no_such_header.h\"", false}, LineCase{"#include <common/text.h>", false},
        LineCase{"#include \"tests/support/pty.h\"", false},
        // Forms the check cannot vouch for.
        LineCase{"#include HEADER", false}, LineCase{"#include_next <vector>", false},
        LineCase{"#import <vector>", false}));

TEST(IncludeScan, CommentsAreBlanksAndLinesAreCounted) {
  auto found = IncludesOf(
      "/* an old note:\n#include <unistd.h>\n*/\n#include <vector>\r\n"
      "const char* s = \"/*\";\n#include <poll.h>\n  /* one */ #include <curses.h>\n");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].first, 4);
  EXPECT_EQ(found[0].second.Name, "vector");
  EXPECT_EQ(found[1].first, 6);
  EXPECT_EQ(found[1].second.Name, "poll.h");
  EXPECT_EQ(found[2].first, 7);
  EXPECT_EQ(found[2].second.Name, "curses.h");
}

// Every source file of the logic layers, and every project header they reach, follows the rule.
TEST(Layers, LogicLayersIncludeOnlyStandardAndProjectHeaders) {
  std::vector<fs::path> work;
  for (const char* dir : {"common", "comms", "door", "editor"}) {
    ASSERT_TRUE(fs::is_directory(kSrc / dir)) << kSrc / dir;
    for (const auto& entry : fs::directory_iterator(kSrc / dir)) {
      std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc"))
        work.push_back(entry.path());
    }
  }
  ASSERT_GT(work.size(), 10u) << "the scan found almost no sources under " << kSrc;
  std::set<fs::path> seen(work.begin(), work.end());
  std::vector<std::string> faults;
  while (!work.empty()) {
    fs::path file = work.back();
    work.pop_back();
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& [line, inc] : IncludesOf(text)) {
      std::string fault = IncludeFault(inc, kSrc);
      if (!fault.empty()) {
        std::string where = fs::relative(file, kSrc).string();
        if (where.rfind("platform/", 0) == 0) fault += "; this platform header is included by a logic layer";
        faults.push_back(where + ":" + std::to_string(line) + ": " + fault);
      } else if (!inc.Angle && seen.insert(kSrc / inc.Name).second) {
        work.push_back(kSrc / inc.Name);  // a platform header must not bring the OS along either
      }
    }
  }
  std::sort(faults.begin(), faults.end());
  std::string report;
  for (const auto& f : faults) report += "\n  src/" + f;
  EXPECT_TRUE(faults.empty()) << "includes outside the standard library and the project:" << report;
}

// A module with state of its own declares a reset ("void ModuleReset();") in its header; its
// layer's LayerReset (DIR/layer.cpp) must call it, or a test fixture would keep that module's state
// from one test to the next.
TEST(Layers, EveryModulesResetIsPartOfItsLayersReset) {
  const std::regex declared(R"(^\s*void\s+(\w+Reset)\s*\(\s*\)\s*;)");
  std::vector<std::string> missing;
  for (const char* dir : {"platform", "comms", "door", "editor"}) {
    std::ifstream layerIn(kSrc / dir / "layer.cpp", std::ios::binary);
    ASSERT_TRUE(layerIn) << dir << "/layer.cpp";
    std::string layer((std::istreambuf_iterator<char>(layerIn)), std::istreambuf_iterator<char>());
    for (const auto& entry : fs::directory_iterator(kSrc / dir)) {
      // A header of a module's own parts (name_internal.h) declares resets its module's reset calls.
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".h" || name.ends_with("_internal.h")) continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, declared) || m[1] == "LayerReset") continue;
        if (layer.find(m[1].str() + "();") == std::string::npos)
          missing.push_back(std::string(dir) + "/" + name + ": " + m[1].str());
      }
    }
  }
  std::string report;
  for (const auto& m : missing) report += "\n  src/" + m;
  EXPECT_TRUE(missing.empty()) << "resets that LayerReset leaves out:" << report;
}

}  // namespace
