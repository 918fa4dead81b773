// Knowing when a file may have arrived in a directory without looking for it: an inotify watch on
// the directory, served by the one wait. Where no watch can be had the owner is told why and looks
// as it would without one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ArrivalWatch {
 public:
  ArrivalWatch() = default;
  ~ArrivalWatch() { Stop(); }
  ArrivalWatch(const ArrivalWatch&) = delete;
  ArrivalWatch& operator=(const ArrivalWatch&) = delete;

  // Watches the directory of the file the DOS path names (found regardless of case, as every
  // look-up is) for an entry of the file's name, in any case, that is complete: closed by its
  // writer, renamed or moved in, made as a link, or its attributes changed (a file that could not
  // be opened may now be). A file created and still open for writing does not count until it is
  // closed. Every symbolic link on the way to the directory is watched too: when one is re-pointed
  // (or the directory is replaced) the watch moves to the directory the path leads to now. True
  // when watching; false with the reason in Why() when no watch can be had (no such directory, a
  // network file system that other machines write to, no inotify or no watch left). Either way
  // Arrived() starts true: whatever is there already is looked for once.
  bool Start(std::string_view dosPath);
  void Stop();

  // True when the file may be there: always while not watching (the owner looks every time), and
  // from the first complete arrival that names it, an overflowed event queue, or the way to the
  // directory changing, until Clear().
  bool Arrived() const { return !watching_ || arrived_ || linked_; }
  // Taken note of: the next event that names the entry counts again. An owner clears before it
  // looks, so what arrives while it looks is not lost.
  void Clear() { arrived_ = linked_ = false; }
  // The owner found the entry and could not make it go: it is looked for again next time.
  void Again() { arrived_ = true; }
  bool Watching() const { return watching_; }
  // Why there is no watch ("" while watching).
  const std::string& Why() const { return why_; }

  // Tests: the next Start finds no watch, for this reason.
  static void ForceUnavailable(const char* why);

 private:
  // One inotify watch: on the directory itself (Link empty), or on a directory that holds a
  // symbolic link on the way to it (Link the link's name there).
  struct Watched {
    int Wd;
    std::string Link;
  };
  static int OnReady(int id, unsigned ready, void* data);
  void TakeEvents();
  // Looks the directory (and every link on the way) up again and watches what is there now; ""
  // or why it cannot.
  std::string Establish();
  void DropWatches();
  void Lost(const std::string& why);

  int fd_ = -1;
  int source_ = 0;
  bool watching_ = false;
  bool arrived_ = true;
  // Made in the directory and not opened since: a link made there, complete, unless an open
  // follows at once (then a writer has just created it and its close will tell).
  bool linked_ = false;
  // Created and opened by its writer, not yet closed: a change of its attributes means nothing yet.
  bool writing_ = false;
  std::string dosDir_;
  std::string name_;
  std::vector<Watched> watches_;
  std::string why_ = "not started";
};

}  // namespace platform
