// DOS paths on the host, DOS error numbers, whole-file and record access.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/pty.h"

namespace {

using namespace platform;

std::string Dos(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("BBS/Renegade/Door.Sys", "door");
    tree_.Write("BBS/menus/MAIN.MNU", "menu");
    tree_.Write("BBS/dup/A.TXT", "upper");
    tree_.Write("BBS/dup/a.txt", "lower");
    unsetenv("GLIMBAR_DRIVE_C");
    unsetenv("GLIMBAR_DRIVE_D");
  }
  void TearDown() override {
    unsetenv("GLIMBAR_DRIVE_C");
    unsetenv("GLIMBAR_DRIVE_D");
    FilesUseClock(nullptr);
    FilesForgetLookups();
  }
  std::string Root() const { return tree_.Path; }
  support::TempTree tree_;
};

TEST_F(FilesTest, HostPathFindsComponentsInAnyCaseAndKeepsNewNames) {
  setenv("GLIMBAR_DRIVE_C", Root().c_str(), 1);
  struct {
    std::string Dos, Host;
  } cases[] = {
      {Dos(Root()) + "\\BBS\\RENEGADE\\DOOR.SYS", Root() + "/BBS/Renegade/Door.Sys"},
      {"C:\\bbs\\MENUS\\main.mnu", Root() + "/BBS/menus/MAIN.MNU"},
      {"c:\\bbs\\MENUS\\main.mnu", Root() + "/BBS/menus/MAIN.MNU"},  // either case of drive letter
      {"C:bbs\\menus", Root() + "/BBS/menus"},
      {"C:\\BBS\\", Root() + "/BBS/"},
      {"D:" + Dos(Root()) + "\\bbs\\renegade", Root() + "/BBS/Renegade"},  // no variable: dropped
      {"C:\\bbs\\renegade\\NEWFILE.TXT", Root() + "/BBS/Renegade/NEWFILE.TXT"},
      {"C:\\bbs\\NoSuchDir\\x.txt", Root() + "/BBS/NoSuchDir/x.txt"},
      {"C:\\bbs\\dup\\a.txt", Root() + "/BBS/dup/a.txt"},  // as written wins
      {"C:\\bbs\\dup\\a.Txt", Root() + "/BBS/dup/A.TXT"},  // else the first in name order
      {"C:\\bbs\\.\\menus\\..\\MENUS", Root() + "/BBS/./menus/../menus"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HostPath(c.Dos), c.Host) << c.Dos;
}

// The wall clock three seconds on: every directory of the tree is then old enough for its listing
// to be kept.
long long ThreeSecondsOn() { return static_cast<long long>(time(nullptr)) + 3; }

// A name looked for again and again (the node message after every key) is found the moment it
// appears in any case, also once its directory's listing is old enough to be kept, and also in a
// directory whose name on disk differs in case from the one asked for.
TEST_F(FilesTest, AFileThatAppearsIsFoundAtTheNextLookup) {
  for (const char* asked : {"BBS/DATA", "bbs/data"}) {
    tree_.Write("BBS/DATA/USERS.DAT", "users");
    const std::string dir = Root() + "/BBS/DATA";
    const std::string wanted = Dos(Root() + "/" + asked + "/MESSAGE.2");
    for (bool aged : {false, true}) {
      FilesUseClock(aged ? ThreeSecondsOn : nullptr);
      EXPECT_EQ(HostPath(wanted), dir + "/MESSAGE.2") << asked;
      EXPECT_EQ(HostPath(wanted), dir + "/MESSAGE.2") << asked;
      tree_.Write("BBS/DATA/message.2", "hi");
      EXPECT_EQ(HostPath(wanted), dir + "/message.2") << asked << aged;
      ASSERT_EQ(rename((dir + "/message.2").c_str(), (dir + "/Message.2").c_str()), 0);
      EXPECT_EQ(HostPath(wanted), dir + "/Message.2") << asked << aged;
      std::string text;
      EXPECT_EQ(FileReadAll(wanted, text), DOS_OK);
      EXPECT_EQ(text, "hi");
      ASSERT_EQ(unlink((dir + "/Message.2").c_str()), 0);
      EXPECT_EQ(HostPath(wanted), dir + "/MESSAGE.2") << asked << aged;
      EXPECT_EQ(FileReadAll(wanted, text), DOS_FILE_NOT_FOUND);
      EXPECT_EQ(HostPath(Dos(Root() + "/" + asked + "/users.dat")), dir + "/USERS.DAT");
    }
  }
}

// A directory found once and then renamed, removed or made again in another case is looked up
// anew: a look-up never goes on naming a directory that is no longer there.
TEST_F(FilesTest, ADirectoryThatMovesAfterItWasFoundIsFoundAgain) {
  FilesUseClock(ThreeSecondsOn);
  tree_.Write("BBS/data/USERS.DAT", "users");
  const std::string wanted = Dos(Root()) + "\\BBS\\DATA\\USERS.DAT";
  const std::string message = Dos(Root()) + "\\BBS\\DATA\\MESSAGE.2";
  EXPECT_EQ(HostPath(wanted), Root() + "/BBS/data/USERS.DAT");
  EXPECT_EQ(HostPath(message), Root() + "/BBS/data/MESSAGE.2");
  ASSERT_EQ(rename((Root() + "/BBS/data").c_str(), (Root() + "/BBS/Data").c_str()), 0);
  EXPECT_EQ(HostPath(wanted), Root() + "/BBS/Data/USERS.DAT");
  EXPECT_EQ(HostPath(message), Root() + "/BBS/Data/MESSAGE.2");
  std::string text;
  EXPECT_EQ(FileReadAll(wanted, text), DOS_OK);
  EXPECT_EQ(text, "users");
  ASSERT_EQ(rename((Root() + "/BBS/Data").c_str(), (Root() + "/BBS/gone").c_str()), 0);
  EXPECT_EQ(FileReadAll(wanted, text), DOS_PATH_NOT_FOUND);
  EXPECT_EQ(HostPath(message), Root() + "/BBS/DATA/MESSAGE.2");
  tree_.Write("BBS/DATA/MESSAGE.2", "hi");
  EXPECT_EQ(FileReadAll(message, text), DOS_OK);
  EXPECT_EQ(text, "hi");
}

TEST_F(FilesTest, HostPathResolvesRelativePathsFromTheWorkingDirectory) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(Root().c_str()), 0);
  std::string got = HostPath("bbs\\RENEGADE\\door.sys");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(got, "BBS/Renegade/Door.Sys");
}

TEST(DosErrors, FromErrno) {
  struct {
    int Errno, Dos;
  } cases[] = {{0, 0},        {ENOENT, 2},   {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4},
               {ENFILE, 4},   {EACCES, 5},   {EPERM, 5},   {EISDIR, 5},       {EROFS, 5},
               {ENOSPC, 101}, {EDQUOT, 101}, {EIO, 101},   {EFBIG, 101},      {EBADF, 103}};
  for (auto c : cases) EXPECT_EQ(DosErrorFromErrno(c.Errno), c.Dos) << strerror(c.Errno);
}

TEST_F(FilesTest, MissingFileIsPathNotFoundWhenItsDirectoryIsMissing) {
  EXPECT_EQ(DosErrorFromErrno(ENOENT, Root() + "/BBS/nofile"), DOS_FILE_NOT_FOUND);
  EXPECT_EQ(DosErrorFromErrno(ENOENT, Root() + "/nodir/nofile"), DOS_PATH_NOT_FOUND);
  std::string out = "kept";
  EXPECT_EQ(FileReadAll(Root() + "/BBS/nofile", out), DOS_FILE_NOT_FOUND);
  EXPECT_EQ(FileReadAll(Root() + "/nodir/nofile", out), DOS_PATH_NOT_FOUND);
  EXPECT_EQ(FileReadAll(Root() + "/BBS", out), DOS_ACCESS_DENIED);
  EXPECT_EQ(out, "kept");
  EXPECT_FALSE(FileCanOpen(Root() + "/BBS"));
  EXPECT_EQ(FileDelete(Root() + "/BBS/nofile"), DOS_FILE_NOT_FOUND);
}

TEST_F(FilesTest, ReadAllDeleteAndCanOpenThroughDosNames) {
  std::string bytes("a\0b\x1a\r\n\xff", 7);
  tree_.Write("BBS/data.bin", bytes);
  std::string out;
  ASSERT_EQ(FileReadAll(Dos(Root()) + "\\bbs\\DATA.BIN", out), DOS_OK);
  EXPECT_EQ(out, bytes);
  EXPECT_TRUE(FileCanOpen(Dos(Root()) + "\\BBS\\data.bin"));
  EXPECT_EQ(FileDelete(Dos(Root()) + "\\BBS\\DATA.BIN"), DOS_OK);
  EXPECT_FALSE(tree_.Exists("BBS/data.bin"));
}

TEST_F(FilesTest, WriteAtomicCreatesReplacesAndKeepsPermissions) {
  std::string dir = Root() + "/BBS/Renegade";
  ASSERT_EQ(FileWriteAtomic(Dos(dir) + "\\NEW.TXT", "first"), DOS_OK);
  EXPECT_EQ(tree_.Read("BBS/Renegade/NEW.TXT"), "first");
  struct stat st;
  ASSERT_EQ(stat((dir + "/NEW.TXT").c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

  ASSERT_EQ(chmod((dir + "/Door.Sys").c_str(), 0600), 0);
  ASSERT_EQ(FileWriteAtomic(Dos(dir) + "\\DOOR.SYS", std::string(100000, 'x')), DOS_OK);
  EXPECT_EQ(tree_.Read("BBS/Renegade/Door.Sys"), std::string(100000, 'x'));
  ASSERT_EQ(stat((dir + "/Door.Sys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"Door.Sys", "NEW.TXT"})) << "no temporary file left";
}

// A link planted where the file goes (a world-writable menu directory, a door run as root) must
// not make the write land on the file it points to.
TEST_F(FilesTest, WriteAtomicReplacesAPlantedLinkNeverItsTarget) {
  std::string secret = tree_.Write("secret", "root only");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(symlink(secret.c_str(), (Root() + "/BBS/menus/DOIT1.MNU").c_str()), 0);
  ASSERT_EQ(FileWriteAtomic(Root() + "/BBS/menus/DOIT1.MNU", "new"), DOS_OK);
  struct stat st;
  ASSERT_EQ(lstat((Root() + "/BBS/menus/DOIT1.MNU").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask) << "nothing of the link's target is taken over";
  EXPECT_EQ(tree_.Read("BBS/menus/DOIT1.MNU"), "new");
  EXPECT_EQ(tree_.Read("secret"), "root only");
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A dangling link is replaced the same way, and nothing appears where it pointed.
  ASSERT_EQ(symlink((Root() + "/nowhere").c_str(), (Root() + "/BBS/menus/DOIT2.MNU").c_str()), 0);
  ASSERT_EQ(FileWriteAtomic(Root() + "/BBS/menus/DOIT2.MNU", "two"), DOS_OK);
  EXPECT_EQ(tree_.Read("BBS/menus/DOIT2.MNU"), "two");
  EXPECT_FALSE(tree_.Exists("nowhere"));
}

TEST_F(FilesTest, WriteAtomicIntoAMissingDirectoryCreatesNothing) {
  EXPECT_EQ(FileWriteAtomic(Root() + "/nodir/X.TXT", "x"), DOS_PATH_NOT_FOUND);
  EXPECT_FALSE(tree_.Exists("nodir"));
}

// Runs f in a child under a file-size limit (which binds root too) with the programs' own signal
// set-up, so the limit touches nothing else; its exit status, or 128 + the signal that killed it.
template <class F>
int UnderFileSizeLimit(rlim_t bytes, F f) {
  pid_t pid = fork();
  if (pid == 0) {
    FilesInstall();
    rlimit limit{bytes, RLIM_INFINITY};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0) limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(f());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class WriteWays : public FilesTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    FilesForceNamedTemp(GetParam());
  }
  void TearDown() override {
    FilesForceNamedTemp(false);
    FilesTest::TearDown();
  }
};

// The disk fills up in the middle of the write: the write fails with 101 like a full disk (no
// SIGXFSZ), the old file stays whole, and no temporary file is left.
TEST_P(WriteWays, FileSizeLimitPartWayLeavesTheOldFileWholeAndNoTemporary) {
  std::string old(3000, 'o');
  tree_.Write("BBS/menus/DOIT.MNU", old);
  EXPECT_EQ(
      UnderFileSizeLimit(
          1000, [&] { return FileWriteAtomic(Root() + "/BBS/menus/DOIT.MNU", std::string(5000, 'n')); }),
      DOS_DISK_WRITE_FAULT);
  EXPECT_EQ(UnderFileSizeLimit(0, [&] { return FileWriteAtomic(Root() + "/BBS/menus/NEW.MNU", "n"); }),
            DOS_DISK_WRITE_FAULT);
  EXPECT_EQ(tree_.Read("BBS/menus/DOIT.MNU"), old);
  EXPECT_EQ(Names(Root() + "/BBS/menus"), (std::vector<std::string>{"DOIT.MNU", "MAIN.MNU"}));
}

// A writer killed in the middle of its write: no temporary file outlives it past the next write.
TEST_P(WriteWays, KillInTheMiddleOfAWriteLeavesNoTemporaryAfterTheNextWrite) {
  std::string dir = Root() + "/BBS/menus";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(FileWriteAtomic(dir + "/DOIT.MNU", std::string(64 << 20, 'k')));
  // Killed once it holds a file in the directory open, so the kill lands inside the write.
  std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  for (int i = 0; i < 20000; ++i) {
    bool writing = false;
    for (const std::string& fd : Names(fdDir)) {
      char target[4096];
      ssize_t n = readlink((fdDir + "/" + fd).c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind(dir + "/", 0) == 0) writing = true;
    }
    if (writing) break;
    usleep(100);
  }
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(tree_.Exists("BBS/menus/DOIT.MNU"));
  ASSERT_EQ(FileWriteAtomic(dir + "/DOIT.MNU", "next"), DOS_OK);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"DOIT.MNU", "MAIN.MNU"}));
  EXPECT_EQ(tree_.Read("BBS/menus/DOIT.MNU"), "next");
}

// The user's own link (one layout shared by several nodes' directories) is written through: the
// file it ends in gets the bytes, atomically in its own directory, keeps its mode, and every link
// stays a link to it. A planted link at the DOIT file is still replaced (the test above).
TEST_P(WriteWays, WriteTargetWritesWhereTheLinksEndAndKeepsThem) {
  std::string shared = tree_.Write("layouts/SHARED.DAT", "old");
  ASSERT_EQ(chmod(shared.c_str(), 0640), 0);
  struct Case {
    const char* Link;
    const char* To;
    const char* Lands;  // the file written, relative to the root
  };
  const Case cases[] = {
      {"node1/MAIN.DAT", nullptr, "layouts/SHARED.DAT"},                  // absolute
      {"node2/MAIN.DAT", "../layouts/SHARED.DAT", "layouts/SHARED.DAT"},  // relative to its directory
      {"node3/MAIN.DAT", "../node2/MAIN.DAT", "layouts/SHARED.DAT"},      // a link to a link
      {"node4/MAIN.DAT", "../layouts/NEW.DAT", "layouts/NEW.DAT"},        // dangling: the file it names
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Link);
    const std::string link = Root() + "/" + c.Link;
    const std::string to = c.To ? c.To : shared;
    mkdir(link.substr(0, link.rfind('/')).c_str(), 0755);
    ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0);
    const std::string bytes = "layout " + std::to_string(++n);
    ASSERT_EQ(FileWriteAtomic(Dos(link), bytes, LinkAtPath::WriteTarget), DOS_OK);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    char back[256] = {};
    ASSERT_GT(readlink(link.c_str(), back, sizeof back - 1), 0);
    EXPECT_EQ(std::string(back), to);
    EXPECT_EQ(tree_.Read(c.Lands), bytes);
    EXPECT_EQ(tree_.Read(c.Link), bytes);
  }
  struct stat st;
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Names(Root() + "/layouts"), (std::vector<std::string>{"NEW.DAT", "SHARED.DAT"}))
      << "no temporary file";
  EXPECT_EQ(Names(Root() + "/node1"), (std::vector<std::string>{"MAIN.DAT"}));

  // Links that go round in a circle end nowhere: the write fails and creates nothing.
  ASSERT_EQ(symlink("B", (Root() + "/layouts/A").c_str()), 0);
  ASSERT_EQ(symlink("A", (Root() + "/layouts/B").c_str()), 0);
  EXPECT_NE(FileWriteAtomic(Dos(Root() + "/layouts/A"), "x", LinkAtPath::WriteTarget), DOS_OK);
  EXPECT_EQ(Names(Root() + "/layouts"), (std::vector<std::string>{"A", "B", "NEW.DAT", "SHARED.DAT"}));
}

INSTANTIATE_TEST_SUITE_P(Files, WriteWays, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NamedTemporary" : "UnnamedFile"; });

// Only leftovers of writers that no longer run are removed, and only those of the file written.
TEST_F(FilesTest, WriteRemovesDeadWritersTemporariesOnly) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  std::string d = std::to_string(dead);
  tree_.Write("BBS/menus/.DOIT.MNU." + d + ".1.tmp", "stale");
  tree_.Write("BBS/menus/.doit.mnu." + d + ".7.tmp", "stale, another case");
  tree_.Write("BBS/menus/.DOIT.MNU.1.2.tmp", "a live writer's (pid 1)");
  tree_.Write("BBS/menus/.MAIN.MNU." + d + ".1.tmp", "another file's");
  tree_.Write("BBS/menus/.DOIT.MNU." + d + ".x.tmp", "not a temporary name");
  ASSERT_EQ(FileWriteAtomic(Root() + "/BBS/menus/DOIT.MNU", "new"), DOS_OK);
  std::vector<std::string> kept = {".DOIT.MNU." + d + ".x.tmp", ".DOIT.MNU.1.2.tmp",
                                   ".MAIN.MNU." + d + ".1.tmp", "DOIT.MNU", "MAIN.MNU"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(Root() + "/BBS/menus"), kept);
}

// Input files are regular files. A named pipe would block the open until a writer comes, a
// device is never opened at all; each is refused at once like a directory.
TEST_F(FilesTest, InputThatIsNoRegularFileIsRefusedWithoutWaiting) {
  std::string fifo = Root() + "/BBS/PIPE";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(fifo.c_str(), (Root() + "/BBS/PIPELINK").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (Root() + "/BBS/ZERO").c_str()), 0);
  for (const std::string& path :
       {fifo, Root() + "/BBS/PIPELINK", Root() + "/BBS/ZERO", std::string("/dev/null"), Root() + "/BBS"}) {
    std::string out = "kept";
    bool opened = true;
    EXPECT_EQ(FileReadAll(path, out, &opened), DOS_ACCESS_DENIED) << path;
    EXPECT_FALSE(opened) << path;
    EXPECT_EQ(out, "kept");
    EXPECT_FALSE(FileCanOpen(path)) << path;
    RecordFile records;
    EXPECT_EQ(records.Open(path, 4, true), DOS_ACCESS_DENIED) << path;
    EXPECT_EQ(records.Open(path, 4, false), DOS_ACCESS_DENIED) << path;
    InputFile input;
    EXPECT_EQ(input.Open(path), DOS_ACCESS_DENIED) << path;
  }
}

// A reader takes at most its bound of a huge file (a sparse 4 GiB one here), never all of it.
TEST_F(FilesTest, ReadAllTakesNoMoreThanItsBound) {
  std::string huge = tree_.Write("BBS/HUGE", "head");
  ASSERT_EQ(truncate(huge.c_str(), 4LL << 30), 0);
  std::string out;
  ASSERT_EQ(FileReadAll(huge, out, nullptr, 100000), DOS_OK);
  EXPECT_EQ(out.size(), 100000u);
  EXPECT_EQ(out.substr(0, 5), std::string("head\0", 5));
  ASSERT_EQ(FileReadAll(huge, out), DOS_OK);
  EXPECT_EQ(out.size(), FILE_READ_DEFAULT_MAX);
  tree_.Write("BBS/SMALL", "abc");
  ASSERT_EQ(FileReadAll(Root() + "/BBS/SMALL", out, nullptr, 3), DOS_OK);
  EXPECT_EQ(out, "abc");

  InputFile input;
  ASSERT_EQ(input.Open(huge), DOS_OK);
  char buf[8];
  std::size_t got = 0;
  ASSERT_EQ(input.Read(buf, sizeof buf, &got), DOS_OK);
  EXPECT_EQ(std::string(buf, got), std::string("head\0\0\0\0", 8));
}

class RecordFileTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    // Three 4-byte records and a torn fourth.
    path_ = tree_.Write("BBS/NODES.DAT", "AAAABBBBCCCCdd");
  }
  std::string path_;
};

TEST_F(RecordFileTest, ReadsWholeRecordsOnlyAndWritesInPlace) {
  RecordFile f;
  std::uint8_t buf[4];
  EXPECT_EQ(f.Read(0, buf), DOS_FILE_NOT_OPEN);
  EXPECT_EQ(f.Write(0, buf), DOS_FILE_NOT_OPEN);
  ASSERT_EQ(f.Open(path_, 4, true), DOS_OK);
  ASSERT_EQ(f.Read(2, buf), DOS_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "CCCC");
  EXPECT_EQ(f.Read(3, buf), DOS_DISK_READ_PAST_END) << "a torn record";
  EXPECT_EQ(f.Read(4, buf), DOS_DISK_READ_PAST_END);
  EXPECT_EQ(f.Read(-1, buf), DOS_DISK_READ_PAST_END);
  const std::uint8_t rec[4] = {'x', 'y', 'z', 'w'};
  ASSERT_EQ(f.Write(1, rec), DOS_OK);
  EXPECT_EQ(f.Write(9, rec), DOS_DISK_READ_PAST_END) << "a gap before the record";
  f.Close();
  EXPECT_EQ(f.Read(0, buf), DOS_FILE_NOT_OPEN);
  EXPECT_EQ(tree_.Read("BBS/NODES.DAT"), "AAAAxyzwCCCCdd");
}

// A record write past a file-size limit fails like a full disk, and the program lives on.
TEST_F(RecordFileTest, WritePastAFileSizeLimitIsAWriteFault) {
  int code = UnderFileSizeLimit(8, [&] {
    RecordFile f;
    if (f.Open(path_, 4, true) != DOS_OK) return 1;
    const std::uint8_t rec[4] = {'x', 'y', 'z', 'w'};
    if (f.Write(1, rec) != DOS_OK) return 2;  // inside the limit
    return f.Write(2, rec);
  });
  EXPECT_EQ(code, DOS_DISK_WRITE_FAULT);
  EXPECT_EQ(tree_.Read("BBS/NODES.DAT"), "AAAAxyzwCCCCdd");
}

TEST_F(RecordFileTest, OpenErrorsAndReadOnlyWrites) {
  RecordFile f;
  EXPECT_EQ(f.Open(Root() + "/BBS/NOFILE.DAT", 4, false), DOS_FILE_NOT_FOUND);
  EXPECT_EQ(f.Open(Root() + "/NODIR/NODES.DAT", 4, false), DOS_PATH_NOT_FOUND);
  EXPECT_FALSE(f.IsOpen());
  ASSERT_EQ(f.Open(Dos(path_), 4, false), DOS_OK);
  const std::uint8_t rec[4] = {};
  EXPECT_EQ(f.Write(0, rec), DOS_ACCESS_DENIED);
}

}  // namespace
