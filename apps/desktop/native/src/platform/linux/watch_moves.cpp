/*
 * Decides renames from their halves and holds back the events that depend on an undecided one,
 * with all state in the caller's Pending. Halves leave `held` through a match in feed or by time
 * in expire. What remains there determines what keep holds back and release hands out, so release
 * yields more only after one of those, or take_back, has run.
 */
#include "platform/linux/watch_moves.h"

#include <algorithm>

namespace quorvane::platform::watch_moves {

std::optional<Move> feed(Pending& pending, Half half, Clock::time_point now) {
  if (half.side == Half::Side::from) {
    pending.held.push_back({std::move(half), now + kPairingWindow});
    return std::nullopt;
  }
  const auto match = std::find_if(pending.held.begin(), pending.held.end(),
                                  [&](const Pending::Held& h) { return h.half.cookie == half.cookie; });
  if (match == pending.held.end()) return Move{Move::Kind::in, {}, std::move(half.path), {}, half.folder};
  // The watches come from the held half; those of the second half are ignored.
  Move move{Move::Kind::within, std::move(match->half.path), std::move(half.path), std::move(match->half.watches),
            match->half.folder};
  pending.held.erase(match);
  return move;
}

std::vector<Move> expire(Pending& pending, Clock::time_point now) {
  std::vector<Move> out;
  std::erase_if(pending.held, [&](Pending::Held& h) {
    // A deadline equal to `now` has passed: a half read at 0 ms goes at 500 ms, not at 499.
    if (h.until > now) return false;
    out.push_back(Move{Move::Kind::out, std::move(h.half.path), {}, std::move(h.half.watches), h.half.folder});
    return true;
  });
  return out;
}

std::optional<Clock::time_point> next_deadline(const Pending& pending) {
  std::optional<Clock::time_point> next;
  for (const auto& h : pending.held) {
    if (!next || h.until < *next) next = h.until;
  }
  return next;
}

bool has_partner(const std::vector<Event>& among, const Event& event) {
  // Without the zero check, any two events that are not renames would pair up.
  return event.cookie != 0 &&
         std::any_of(among.begin(), among.end(), [&](const Event& other) { return other.cookie == event.cookie; });
}

bool is_held(const Pending& pending, int wd) {
  return std::any_of(pending.held.begin(), pending.held.end(), [wd](const Pending::Held& h) {
    return std::find(h.half.watches.begin(), h.half.watches.end(), wd) != h.half.watches.end();
  });
}

bool keep(Pending& pending, Event& event) {
  if (!has_partner(pending.kept, event) && !is_held(pending, event.wd)) return false;
  pending.kept.push_back(std::move(event));
  return true;
}

std::vector<Event> release(Pending& pending) {
  std::vector<Event> out;
  std::vector<Event> still;
  // Testing against `still` keeps a second half behind its first: while watch 5 is held, its event
  // with cookie 9 stays, and so does a later one with cookie 9 from watch 7.
  for (Event& e : pending.kept) {
    (has_partner(still, e) || is_held(pending, e.wd) ? still : out).push_back(std::move(e));
  }
  pending.kept = std::move(still);
  return out;
}

bool take_back(Pending& pending, int wd) {
  bool found = false;
  // No early exit, so the watch goes from every held half; the halves themselves stay and can
  // still match or expire.
  for (auto& h : pending.held) found |= std::erase(h.half.watches, wd) > 0;
  return found;
}

}  // namespace quorvane::platform::watch_moves
