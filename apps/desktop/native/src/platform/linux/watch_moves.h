#pragma once
// Pairs the two halves of the renames that inotify reports, of files and
// folders alike.
//
// The kernel queues "moved from" and then "moved to", with one cookie, for a
// rename within the watched tree, but a read can fall between the two. A
// "moved from" without its other half is therefore held for a short while,
// across reads, before what it names is taken to have left the tree; a "moved
// to" always follows its "moved from", so one without a held half came from
// outside. While a folder is held, what its watches report is kept, and
// handed back once the rename is decided: by then the folder's path is known
// (or it has left the tree, and what it reported no longer counts). Plain
// values in and out, with the time passed in: no I/O here.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::platform::watch_moves {

using Clock = std::chrono::steady_clock;

/// How long a "moved from" waits for its other half. Both halves are queued
/// within one system call, so this only has to outlast a stalled renamer.
inline constexpr auto kPairingWindow = std::chrono::milliseconds(500);

/// One half of a rename, as read.
struct Half {
  enum class Side { from, to };
  Side side = Side::from;
  uint32_t cookie = 0;
  std::filesystem::path path;
  std::vector<int> watches;  // a folder's "moved from": its watches and those of everything below it
  bool folder = true;
};

/// What a rename turned out to be.
struct Move {
  enum class Kind { within, out, in };
  Kind kind = Kind::within;
  std::filesystem::path from;  // within, out
  std::filesystem::path to;    // within, in
  std::vector<int> watches;    // within, out: those of the "moved from"
  bool folder = true;

  bool operator==(const Move&) const = default;
};

/// One event as read from the kernel.
struct Event {
  int wd = -1;
  uint32_t mask = 0;
  uint32_t cookie = 0;  // pairs the two halves of a rename; 0 for other events
  std::string name;

  bool operator==(const Event&) const = default;
};

/// The "moved from" halves still waiting for their other half, oldest first,
/// and the events kept back meanwhile, in the order read.
struct Pending {
  struct Held {
    Half half;
    Clock::time_point until;
  };
  std::vector<Held> held;
  std::vector<Event> kept;
};

/// Takes one half read at `now`; answers the move it decides, if any.
std::optional<Move> feed(Pending& pending, Half half, Clock::time_point now);

/// Decides the held halves whose wait has ended by `now`: each folder left the tree.
std::vector<Move> expire(Pending& pending, Clock::time_point now);

/// When the next held half's wait ends; nothing when none is held.
std::optional<Clock::time_point> next_deadline(const Pending& pending);

/// Whether `event` is a half of a rename whose other half is among `among`.
bool has_partner(const std::vector<Event>& among, const Event& event);

/// Whether watch `wd` belongs to a folder whose "moved from" is held: what it
/// reports meanwhile happened after the folder left its place.
bool is_held(const Pending& pending, int wd);

/// Keeps `event` back (taking it) when its watch is held, or when it is the
/// other half of a rename whose first half is kept; false: handle it now.
bool keep(Pending& pending, Event& event);

/// Takes out the kept events that nothing holds back any more, in the order
/// read: their folders' renames are decided, or their rename's first half goes.
std::vector<Event> release(Pending& pending);

/// Takes watch `wd` out of the held halves, for a folder that came back into
/// the tree under a new rename before its wait ended; false when it was not held.
bool take_back(Pending& pending, int wd);

}  // namespace quorvane::platform::watch_moves
