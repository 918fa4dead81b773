#include "editor/edloop.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/strings.h"
#include "editor/edcheck.h"
#include "editor/edconsole.h"
#include "editor/edmisc.h"
#include "editor/edpreview.h"
#include "editor/edprompts.h"
#include "editor/edscreen.h"
#include "editor/edstate.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"

namespace editor {

namespace {

// The save failed: every edit is still in memory, so the sysop is told why and goes back to the
// editor, to save again once the cause is mended or to quit without saving on purpose.
void SaveFailed(const common::RunTimeError& e) {
  EdTextColor(12);
  EdWriteLn("NOT SAVED: " + common::RunTimeErrorLine(e));
  EdTextColor(15);
  EdWriteLn("Your changes are kept. Press a key to go back to the editor;");
  EdWriteLn("there Q then Y saves again, Q then N quits without saving.");
  if (EdReadKey() == 0) EdReadKey();  // an extended key's scan code is no command
  common::RunTimeError shortLine = e;
  shortLine.Path.clear();  // the file is named on the quit question's screen
  Editor.SaveNote = "Not saved: " + (e.Cause.empty() ? common::RunTimeErrorLine(shortLine) : e.Cause);
  ShowHelpScreen();
}

// True when the session is over: the layout saved, or not to be saved.
bool QuitQuestion() {
  EdTextBackground(0);
  EdTextColor(4);
  EdClearScreen();
  for (int i = 0; i < 4; ++i) EdWriteLn();
  EdWrite("Do you want to save " + Editor.FileName + " before you quit?  Y/n : ");
  if (EdUpperKey(EdReadKey()) == 'Y') {
    try {
      SaveLayout();
    } catch (const common::RunTimeError& e) {
      SaveFailed(e);
      return false;
    }
  }
  EdClearScreen();
  EdTextColor(15);
  return true;
}

void Leave() {
  if (platform::TerminalActive()) {
    platform::TerminalFlush();
    platform::TerminalClose();
  }
}

}  // namespace

void StepButton(int key) {
  int& n = Editor.CurrentButton;
  int count = Editor.Layout.ButtonCount;
  if (key == ']') {
    ++n;
    if (n > count) n = 1;
  } else if (key == '[') {
    --n;
    if (n < 1) n = count;
  }
}

void AddButton() {
  if (Editor.Layout.ButtonCount >= common::MAX_BUTTONS) {
    EdWrite("\a");
    return;
  }
  Editor.CurrentButton = ++Editor.Layout.ButtonCount;
}

void CommandLoop() {
  Editor.CurrentButton = 1;
  for (;;) {
    ShowButton(Editor.CurrentButton);
    EdGotoXY(52, 14);
    EdTextColor(4);
    EdTextBackground(1);
    EdWrite("BUTTON: " + common::DecimalText(Editor.CurrentButton) + "   ");
    EdGotoXY(78, 20);
    int key = EdUpperKey(EdReadKey());
    if (EditButtonField(key)) continue;
    switch (key) {
      case ']':
      case '[':
        StepButton(key);
        break;
      case 'E':
        EditMiscData();
        break;
      case 'A':
        AddButton();
        break;
      case 'Q':
        if (QuitQuestion()) return;
        break;
      default:
        break;  // the zero of an extended key and every other key only redraw
    }
  }
}

namespace {

const char USAGE[] =
    "   GLIMBAR Editor\n\n  Usage:  GLIMSET [NAME OF DATA FILE]\nEXAMPLE:  GLIMSET MAIN.DAT\n";

const char OPTIONS[] =
    "\n"
    "Options (before the file name):\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "  --check LAYOUT  read LAYOUT as the door does and report each mistake on one line\n"
    "  --preview LAYOUT  write the menu as a caller first sees it, as an HTML page, on stdout\n"
    "             (painted by glimbar --paint: glimbar must be beside glimset or on PATH)\n"
    "\n"
    "Exit codes: 0 a normal end, 1 no terminal to edit on, 64 no file named or an unknown option,\n"
    "2-103 the DOS error number of a failed load (a failed save goes back to the editor). With\n"
    "--check: 0 clean, 1 mistakes found, 2-103 the DOS error number when the layout cannot be read.\n";

constexpr int EXIT_USAGE = 64;

}  // namespace

int GlimsetMain(int argc, char** argv) {
  platform::FilesInstall();
  // Words that begin with "--" before the file name are options; "--" ends them.
  int first = 1;
  for (; first < argc && std::string_view(argv[first]).substr(0, 2) == "--"; ++first) {
    std::string_view a = argv[first];
    if (a == "--") {
      ++first;
      break;
    }
    if (a == "--help") {
      std::fputs(USAGE, stdout);
      std::fputs(OPTIONS, stdout);
      return 0;
    }
    if (a == "--check") {
      if (first + 1 >= argc || argv[first + 1][0] == '\0') {
        std::fputs("glimset: --check needs the layout file (glimset --check MAIN.DAT)\n", stderr);
        return EXIT_USAGE;
      }
      return CheckMain(argv[first + 1]);
    }
    if (a == "--preview") {
      if (first + 1 >= argc || argv[first + 1][0] == '\0') {
        std::fputs("glimset: --preview needs the layout file (glimset --preview MAIN.DAT > menu.html)\n",
                   stderr);
        return EXIT_USAGE;
      }
      return PreviewMain(argv[first + 1]);
    }
    if (a == "--version") {
      std::fputs("glimset " GLIM_VERSION "\n", stdout);
      return 0;
    }
    std::fprintf(stderr, "glimset: unknown option '%s'\n", argv[first]);
    std::fputs(USAGE, stderr);
    return EXIT_USAGE;
  }
  // Without a file there is nothing to edit: the usage, and a code that says nothing was done.
  if (first >= argc || argv[first][0] == '\0') {
    std::fputs(USAGE, stdout);
    return EXIT_USAGE;
  }
  // Editor is as the program began (EditorReset is for the tests, which run many cases).
  Editor.FileName = argv[first];
  platform::ScreenReset();
  try {
    // The file comes first: a missing or unreadable layout is reported the same with or without
    // a terminal, and nothing is ever created.
    LoadLayout();
    CheckSaveable();
    // The help screen is drawn at once, so the terminal's opening goes out with it.
    if (!platform::TerminalOpen(platform::OpeningOutput::WithFirstPicture)) {
      const std::string why = platform::TerminalProblem();
      platform::PlainWriteLn(why.empty()
                                 ? "glimset: no terminal: the layout editor needs an interactive console"
                                 : "glimset: " + why);
      return 1;
    }
    platform::SignalsInstall();
    ShowHelpScreen();
    CommandLoop();
    Leave();
    return 0;
  } catch (const common::RunTimeError& e) {
    Leave();
    platform::PlainWriteLn(common::RunTimeErrorLine(e));
    return e.Code;
  } catch (const InputEnded& e) {
    Leave();
    platform::PlainWriteLn(e.Why);
    return 1;
  } catch (...) {
    // Memory run out, or any other fault: the terminal is given back and the error named, as for
    // an I/O error, never an abort that leaves the sysop's terminal raw.
    common::RunTimeError e = common::RunTimeErrorOfCurrentException();
    Leave();
    platform::PlainWriteLn(common::RunTimeErrorLine(e));
    return e.Code;
  }
}

}  // namespace editor
