// Knowing when a file may have arrived in a directory without looking for it: an inotify watch on
// the directory, served by the one wait. Where no watch can be had the owner is told why and looks
// as it would without one.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class ArrivalWatch {
 public:
  ArrivalWatch() = default;
  ~ArrivalWatch() { Stop(); }
  ArrivalWatch(const ArrivalWatch&) = delete;
  ArrivalWatch& operator=(const ArrivalWatch&) = delete;

  // Watches the directory of the file the DOS path names (found regardless of case, as every
  // look-up is) for an entry of the file's name, in any case, that is created there, renamed or
  // moved in, or has its attributes changed (a file that could not be opened may now be). True when watching;
  // false with the reason in Why() when no watch can be had (no such directory, a network file system that
  // other machines write to, no inotify or no watch left). Either way Arrived() starts true: whatever is
  // there already is looked for once.
  bool Start(std::string_view dosPath);
  void Stop();

  // True when the file may be there: always while not watching (the owner looks every time), and
  // from the first event that names it, an overflowed event queue, or the directory itself going
  // away (which also ends the watch), until Clear().
  bool Arrived() const { return !watching_ || arrived_; }
  // Taken note of: the next event that names the entry counts again. An owner clears before it
  // looks, so what arrives while it looks is not lost.
  void Clear() { arrived_ = false; }
  // The owner found the entry and could not make it go: it is looked for again next time.
  void Again() { arrived_ = true; }
  bool Watching() const { return watching_; }
  // Why there is no watch ("" while watching).
  const std::string& Why() const { return why_; }

  // Tests: the next Start finds no watch, for this reason.
  static void ForceUnavailable(const char* why);

 private:
  static int OnReady(int id, unsigned ready, void* data);
  void TakeEvents();
  void Lost(const char* why);

  int fd_ = -1;
  int source_ = 0;
  bool watching_ = false;
  bool arrived_ = true;
  std::string name_;
  std::string why_ = "not started";
};

}  // namespace platform
