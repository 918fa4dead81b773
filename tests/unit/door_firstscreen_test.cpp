// The first screen painted without a call (glimbar --paint, behind glimset --preview) is the
// screen a real local call shows before its first key, cell for cell, on the demo BBS.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "door/firstscreen.h"
#include "support/bbstree.h"
#include "support/door_fixture.h"

namespace {

// While set, every allocation of at least this many bytes fails as on a machine out of memory.
std::size_t failAllocationsFrom = 0;

}  // namespace

// The replacements are never inlined, so the compiler sees no malloc paired with a delete.
[[gnu::noinline]] void* operator new(std::size_t n) {
  if (failAllocationsFrom != 0 && n >= failAllocationsFrom) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct FirstScreenCase {
  const char* Name;
  int DefaultButton;
  const char* Button3Title;  // empty: the demo's
};

void PrintTo(const FirstScreenCase& c, std::ostream* os) { *os << c.Name; }

class DoorFirstScreen : public doortest::DoorTest, public ::testing::WithParamInterface<FirstScreenCase> {};

TEST_P(DoorFirstScreen, IsWhatACallShowsBeforeTheFirstKey) {
  const FirstScreenCase& c = GetParam();
  support::BbsTree tree = support::DemoTree();
  support::LayoutDesc layout = support::demo::Layout();
  layout.DefaultButton = c.DefaultButton;
  if (*c.Button3Title) layout.Buttons[2].Title = c.Button3Title;
  const std::string door = support::demo::DOOR_DIR;
  support::PutFile(tree, door + "/MAIN.DAT", support::LayoutBytes(layout));
  // Without a call there is no caller's record: the mail count shows 0, so the call's is 0 too.
  std::vector<support::UserDesc> users = support::demo::Users();
  for (support::UserDesc& u : users) u.WaitingMail = 0;
  support::PutFile(tree, std::string(support::demo::DATA_DIR) + "/USERS.DAT", support::UsersDatBytes(users));
  ASSERT_EQ(support::WriteTree(Tree.Path, tree), "");
  ::setenv("GLIMBAR_DRIVE_C", Tree.Path.c_str(), 1);
  const std::string layoutPath = Tree.Path + "/" + door + "/MAIN.DAT";

  // A local call as a local logon leaves CallerInfo: level 0, 60 minutes, no port.
  comms::CallerInfo.DropPath = "C:\\RG\\NODE1\\";
  comms::CallerInfo.UserName = "Joe Modem";
  CommandLine(layoutPath, "1");
  ASSERT_EQ(ExitCodeOf([] { door::DoorMain(); }), 0);  // the keyboard has ended at the first key
  const platform::Screen call = platform::LocalScreen;

  doortest::ResetAllModules();
  platform::Screen painted;
  door::PaintCallerScreen(layoutPath, "1", painted);
  ::unsetenv("GLIMBAR_DRIVE_C");

  for (int y = 1; y <= platform::SCREEN_ROWS; ++y) {
    for (int x = 1; x <= platform::SCREEN_COLS; ++x) {
      const int at = (y - 1) * 160 + (x - 1) * 2;
      // Rows 24-25 are the sysop's status line: the caller's terminal has them blank.
      const std::uint8_t ch = y <= 23 ? call.Cells[at] : ' ', attr = y <= 23 ? call.Cells[at + 1] : 7;
      ASSERT_EQ(painted.Cells[at], ch) << "column " << x << ", row " << y;
      ASSERT_EQ(painted.Cells[at + 1], attr) << "column " << x << ", row " << y;
    }
  }
}

const FirstScreenCase CASES[] = {
    {"DemoAsItIs", 1, ""},
    {"DefaultButtonZeroStartsOnButtonOne", 0, ""},
    {"LateNightHighlight", 3, "LATE NIGHT chat"},
};

INSTANTIATE_TEST_SUITE_P(Layouts, DoorFirstScreen, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FirstScreenCase>& i) {
                           return std::string(i.param.Name);
                         });

// glimbar --paint ends as a call does when the memory runs out: run-time error 203, no abort.
class DoorPaint : public doortest::DoorTest {};

TEST_F(DoorPaint, WithoutMemoryIsRunTimeError203) {
  Tree.Write("MAIN.DAT", std::string(200 * 1024, ' '));
  comms::SetCommandLine(std::vector<std::string>{Dir("MAIN.DAT")});
  failAllocationsFrom = 128 * 1024;  // the layout's read asks for 200 KiB
  int code = -1;
  try {
    code = door::FirstScreenMain();
  } catch (...) {
    code = -2;
  }
  failAllocationsFrom = 0;
  EXPECT_EQ(code, common::HEAP_OVERFLOW);
}

}  // namespace
