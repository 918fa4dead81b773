// The logic layers (common, comms, door, editor) include only the C++ standard library and the
// project's own headers: the operating system and ncurses are the platform layer's business. The
// build's per-library include paths keep one layer out of another; this test keeps the system
// headers out, including those a platform header would bring along.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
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

// What a layer's sources define at namespace scope, as far as the resets are concerned: the state
// each file keeps (variables outside any function, and static ones inside), and each function's
// name with the names its body calls. Comments, strings and character literals are blanked first.
struct FileScan {
  std::vector<std::string> State;                                        // the variables' names
  std::vector<std::pair<std::string, std::set<std::string>>> Functions;  // name, names it calls
};

std::string BlankCommentsAndLiterals(const std::string& text) {
  std::string out = text;
  enum { Code, Line, Block, Quote } mode = Code;
  char quote = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char c = out[i], next = i + 1 < out.size() ? out[i + 1] : '\0';
    switch (mode) {
      case Code:
        if (c == '/' && next == '/')
          mode = Line, out[i] = ' ';
        else if (c == '/' && next == '*')
          mode = Block, out[i] = out[i + 1] = ' ', ++i;
        else if (c == '"' || c == '\'')
          mode = Quote, quote = c;
        break;
      case Line:
        if (c == '\n')
          mode = Code;
        else
          out[i] = ' ';
        break;
      case Block:
        if (c == '*' && next == '/') mode = Code, out[i + 1] = ' ', ++i;
        if (c != '\n') out[i] = ' ';
        break;
      case Quote:
        if (c == '\\')
          out[i] = out[i + 1] = ' ', ++i;
        else if (c == quote)
          mode = Code;
        else if (c != '\n')
          out[i] = ' ';
        break;
    }
  }
  return out;
}

std::string Trimmed(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool StartsWithWord(const std::string& s, std::string_view word) {
  return s.rfind(word, 0) == 0 &&
         (s.size() == word.size() ||
          !(std::isalnum(static_cast<unsigned char>(s[word.size()])) || s[word.size()] == '_'));
}

bool IsTypeHead(const std::string& head) {
  for (std::string_view w : {"struct", "class", "union", "enum", "template"})
    if (StartsWithWord(head, w)) return true;
  return false;
}

// The name a declaration declares: the last identifier before its initializer or array bounds.
std::string DeclaredName(const std::string& head) {
  std::size_t stop = head.find_first_of("=[{");
  std::string before = Trimmed(head.substr(0, stop));
  std::size_t b = before.size();
  while (b > 0 && (std::isalnum(static_cast<unsigned char>(before[b - 1])) || before[b - 1] == '_')) --b;
  return before.substr(b);
}

// A namespace-scope statement ending in ';' that defines a variable someone may change.
bool IsMutableVariable(const std::string& head) {
  if (head.empty() || IsTypeHead(head)) return false;
  for (std::string_view w :
       {"using", "typedef", "static_assert", "friend", "extern", "namespace", "return", "const"})
    if (StartsWithWord(head, w)) return false;
  if (std::regex_search(head, std::regex(R"(\bconstexpr\b)"))) return false;
  std::size_t paren = head.find('(');
  return paren == std::string::npos || paren > head.find('=');  // a '(' before any '=': a function
}

std::string FunctionName(const std::string& head) {
  std::size_t paren = head.find('(');
  std::size_t e = paren;
  while (e > 0 && head[e - 1] == ' ') --e;
  std::size_t b = e;
  while (b > 0 && (std::isalnum(static_cast<unsigned char>(head[b - 1])) || head[b - 1] == '_')) --b;
  return head.substr(b, e - b);
}

FileScan ScanSource(const std::string& text) {
  const std::string code = BlankCommentsAndLiterals(text);
  static const std::regex call(R"(\b([A-Za-z_]\w*)\s*\()");
  FileScan scan;
  // The braces open now: true for a namespace's, whose inside is still namespace scope.
  std::vector<bool> open;
  std::string head;           // the statement so far at the current level
  std::size_t bodyStart = 0;  // where the outermost function body being read began
  std::string function;       // its name; empty when the brace is no function's
  int functionDepth = -1;
  auto atNamespaceScope = [&] { return std::all_of(open.begin(), open.end(), [](bool n) { return n; }); };
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '{') {
      std::string h = Trimmed(head);
      head.clear();
      bool ns = atNamespaceScope() && (StartsWithWord(h, "namespace") || StartsWithWord(h, "extern"));
      if (atNamespaceScope() && !ns && !h.empty()) {
        if (!IsTypeHead(h) && h.find('(') != std::string::npos && h.find('=') == std::string::npos) {
          function = FunctionName(h);
          functionDepth = static_cast<int>(open.size());
          bodyStart = i + 1;
        } else if (!IsTypeHead(h) && IsMutableVariable(h)) {
          scan.State.push_back(DeclaredName(h));  // a brace-initialised variable
        }
      }
      open.push_back(ns);
    } else if (c == '}') {
      if (!open.empty()) open.pop_back();
      head.clear();
      if (static_cast<int>(open.size()) == functionDepth) {
        std::string body = code.substr(bodyStart, i - bodyStart);
        std::set<std::string> calls;
        for (std::sregex_iterator m(body.begin(), body.end(), call), e; m != e; ++m)
          calls.insert((*m)[1].str());
        scan.Functions.emplace_back(function, calls);
        functionDepth = -1;
      }
    } else if (c == ';') {
      std::string h = Trimmed(head);
      head.clear();
      if (atNamespaceScope()
              ? IsMutableVariable(h)
              : StartsWithWord(h, "static") && !std::regex_search(h, std::regex(R"(\bconst(expr)?\b)")) &&
                    h.find('(') == std::string::npos)
        scan.State.push_back(DeclaredName(h));
    } else if (c == '#' && (i == 0 || code[i - 1] == '\n')) {
      i = code.find('\n', i);  // a preprocessor line
      if (i == std::string::npos) break;
    } else {
      head += c == '\n' ? ' ' : c;
    }
  }
  return scan;
}

TEST(ResetScan, FindsStateAndWhatEachFunctionCalls) {
  FileScan scan = ScanSource(R"(#include "x.h"
namespace a {
struct Record { int N = 0; void Bump() { static int calls; ++N; } };
Record Kept;  // one
constexpr int LIMIT = 3;
const Record Fixed{};
enum class E { X, Y };
int Sum(int x);
namespace {
int counts[2] = {-1, -1};
std::vector<int> Seen{1, 2};
std::string Text = "not; { a } brace";  /* Ignored ignored; */
}  // namespace
void ModuleReset() {
  Kept = Record{};
  Clear(counts); // Forgotten();
}
int Sum(int x) { static std::string memo; return x; }
}  // namespace a
)");
  EXPECT_EQ(scan.State, (std::vector<std::string>{"calls", "Kept", "counts", "Seen", "Text", "memo"}));
  ASSERT_EQ(scan.Functions.size(), 2u);
  EXPECT_EQ(scan.Functions[0].first, "ModuleReset");
  EXPECT_EQ(scan.Functions[0].second, (std::set<std::string>{"Clear"}));
  EXPECT_EQ(scan.Functions[1].first, "Sum");
}

// Files whose state no reset needs to touch: the devices in place (a test puts its fakes there
// and takes them away itself), the sysop's terminal (the process's one, opened and closed by its
// own calls, never by a test fixture), and the shell's copy of the screen (filled whole before it
// is read, within the one call that uses it).
const std::set<std::string> kNoResetNeeded = {
    "platform/clock.cpp",          "platform/devices.cpp",         "platform/terminal_draw.cpp",
    "platform/terminal_input.cpp", "platform/terminal_output.cpp", "comms/shell.cpp",
};

// Every file of a layer that keeps state has a function that the layer's LayerReset
// (DIR/layer.cpp) reaches, itself or through the functions it calls; otherwise a test fixture
// would carry that state from one test to the next. The state is found in the code, not by the
// name of a reset, so a new module that forgets its reset fails here.
TEST(Layers, EveryFileWithStateIsResetByItsLayer) {
  std::vector<std::string> missing;
  for (const char* dir : {"platform", "comms", "door", "editor"}) {
    std::map<std::string, FileScan> scans;
    for (const auto& entry : fs::directory_iterator(kSrc / dir)) {
      if (entry.path().extension() != ".cpp") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      scans[std::string(dir) + "/" + entry.path().filename().string()] = ScanSource(text);
    }
    ASSERT_TRUE(scans.count(std::string(dir) + "/layer.cpp")) << dir << "/layer.cpp";
    // Every function of the layer that LayerReset reaches, by name.
    std::set<std::string> reached = {"LayerReset"};
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [file, scan] : scans)
        for (const auto& [name, calls] : scan.Functions)
          if (reached.count(name) && (name != "LayerReset" || file == std::string(dir) + "/layer.cpp"))
            for (const std::string& c : calls) grew |= reached.insert(c).second;
    }
    for (const auto& [file, scan] : scans) {
      if (scan.State.empty() || kNoResetNeeded.count(file)) continue;
      bool reset = std::any_of(scan.Functions.begin(), scan.Functions.end(),
                               [&](const auto& f) { return reached.count(f.first) > 0; });
      if (!reset) {
        std::string names;
        for (const std::string& v : scan.State) names += " " + v;
        missing.push_back(file + ":" + names);
      }
    }
  }
  std::string report;
  for (const auto& m : missing) report += "\n  src/" + m;
  EXPECT_TRUE(missing.empty()) << "files whose state no LayerReset reaches:" << report;
}

// The text of a source with comments and string and character literals blanked, its line breaks
// kept, so what is left is code and a line number still points at the right place.
std::string CodeOf(const std::string& text) {
  std::string code = text;
  enum { Code, Line, Block, Quote } state = Code;
  char quote = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char& c = code[i];
    const char next = i + 1 < code.size() ? code[i + 1] : 0;
    if (c == '\n') {
      if (state == Line) state = Code;
      continue;
    }
    switch (state) {
      case Code:
        if (c == '/' && next == '/') state = Line, c = ' ';
        if (c == '/' && next == '*') state = Block, c = ' ', code[++i] = ' ';
        if (c == '"' || c == '\'') state = Quote, quote = c;
        break;
      case Line:
        c = ' ';
        break;
      case Block:
        if (c == '*' && next == '/') state = Code, code[++i] = ' ';
        c = ' ';
        break;
      case Quote:
        if (c == '\\' && next != '\n') {
          c = ' ', code[++i] = ' ';
        } else if (c == quote) {
          state = Code;
        } else {
          c = ' ';
        }
        break;
    }
  }
  return code;
}

// Every sleep of the programs is the one wait's (platform/wait.cpp), where the signals, the
// sources and the deadlines are watched. Elsewhere a poll() may only look (a time-out of 0); any
// other poll(), ppoll(), select() or epoll wait would sleep blind to them.
TEST(Layers, NoBlockingPollOutsideTheWait) {
  const std::regex call(R"((^|[^\w.>])(poll|ppoll|select|pselect|epoll_wait|epoll_pwait)\s*\()");
  std::vector<std::string> faults;
  for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const std::string where = fs::relative(entry.path(), kSrc).string();
    if (where == "platform/wait.cpp") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string code =
        CodeOf(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    for (std::sregex_iterator m(code.begin(), code.end(), call), end; m != end; ++m) {
      // The call's last argument, at the top level of its parentheses.
      std::size_t i = static_cast<std::size_t>(m->position(0) + m->length(0));
      int depth = 1;
      std::string last;
      for (; i < code.size() && depth > 0; ++i) {
        const char c = code[i];
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) break;
        if (c == ',' && depth == 1)
          last.clear();
        else if (!std::isspace(static_cast<unsigned char>(c)))
          last += c;
      }
      if ((*m)[2] == "poll" && last == "0") continue;
      const long line = std::count(code.begin(), code.begin() + m->position(0), '\n') + 1;
      faults.push_back(where + ":" + std::to_string(line) + ": " + (*m)[2].str() + "(... " + last + ")");
    }
  }
  std::string report;
  for (const auto& f : faults) report += "\n  src/" + f;
  EXPECT_TRUE(faults.empty()) << "waits outside the one wait:" << report;
}

}  // namespace
