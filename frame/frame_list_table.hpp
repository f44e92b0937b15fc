// The command list table: one record per game command list, each guarded by its own lock, found
// by the recording threads without a process-wide lock.
//
// Contract (who may touch a record, and when):
// - A record's state is read and written only while its list's lock is held, that is through a
//   LockedList. The thread recording the list takes it for each event; the submitting thread
//   takes it at execute; any other reader (the overlay, tests) takes it too. Recording threads
//   never wait for one another: each takes only the lock of the list it records.
// - find_list and list_state answer from the calling thread's cache of its last list, checked
//   under the record's lock (the record must still belong to that list, by key and generation);
//   otherwise they look the list up in the table under the table lock, and list_state creates the
//   record there with the defaults. Only list creation (a first use), destruction and those
//   misses take the table lock.
// - A record never moves and is never freed while the module lives. A destroyed list's record is
//   unlinked, its key and generation cleared under its own lock (which waits for a reader that
//   still holds it), and kept for a later list: a thread whose cache still names it sees the
//   change once it holds the lock, and looks again.
// - Lock order: the table lock before a list's lock; a list's lock before the frame module's leaf
//   locks (post, lighting, executed states, injection) and the pipelines lock. The table lock is
//   never taken with a list's lock held. Both kinds go through base::lock_counted, so their waits
//   are the handler timing's waits for the lists' lock.
// - Stamps: the two hottest handlers (a draw that has nothing to do, a graphics push of what the
//   list holds already) answer from the calling thread's memory of its last such event, with no
//   lock, when the record's stamp still reads what it read then. So every holder of a list's lock
//   moves the stamps that stand for what it may have changed, as it lets the lock go: the push
//   stamp for the record's `pushes` part, the draw stamp for every other part (Touches). The
//   default is both. A fresh or dropped record moves both. Such a memory names the table's epoch
//   too, and is not followed into a record of another table.
// Pitfalls:
// - A LockedList lives no longer than the handler that took it, and a handler holds one list's
//   lock at a time.
// - A holder that asks for less than Touches::anything promises to change nothing outside the
//   parts it names (Touches::pushes: `pushes` only; Touches::nothing: no part): a change it does
//   not announce is missed by the next quiet draw or repeated push on the list.
// - A reused record keeps its containers' memory (see reset_list_state), so lists made and dropped
//   again and again allocate nothing once warm; the table never gives memory back before the
//   module goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frame/frame_command_list.hpp"
#include "platform/host_api.hpp"

namespace frame {

// A list's lock. The thread recording the list takes it at every event, the submitting thread
// and readers now and then, so it is nearly always free: taking a free one is one exchange and
// letting it go one release store (a mutex pays a second exchange there). A thread that finds it
// held yields until it is free; holders keep it for one handler's work at most.
class ListLock {
 public:
  bool try_lock() noexcept {
    return !held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire);
  }
  void lock() noexcept {
    while (!try_lock()) std::this_thread::yield();
  }
  void unlock() noexcept { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};  // the lock is held
};

// One game command list's record and the lock that guards it (on cache lines of its own, so that
// two threads recording two lists never write the same line).
//
// The two stamps let a recording thread tell, without the lock, that the record is as it last
// left it (see "Stamps" above): each changes, under the lock, whenever a handler may have changed
// what it stands for, and is read with no lock held.
struct alignas(64) ListRecord {
  ListLock lock;                        // the list's lock: guards everything below but the stamps
  uint64_t key = 0;                     // the list it belongs to (list_key); 0 while unused
  uint64_t generation = 0;              // new each time the record is given to a list; 0 while unused
  std::atomic<uint64_t> draw_stamp{0};  // changes with anything a draw decides from (all but pushes)
  std::atomic<uint64_t> push_stamp{0};  // changes with the kept graphics pushes, resets and drops
  CommandListState state;               // what the list has bound, seen and captured
};

// What a LockedList's holder may change, and so which stamps move when it lets the lock go.
enum class Touches : uint8_t {
  anything,  // both stamps (the default: binds, barriers, resets, execute, any reader)
  pushes,    // the push stamp only: the holder changes the record's `pushes` alone (the graphics push handler)
  nothing,   // neither: the draw handler (whose quiet draws change nothing, see frame_post.hpp)
};

// Moves the stamps that stand for what a holder of the record's lock may have changed. Only the
// lock's holder writes the stamps, so a load and a store are enough.
inline void move_stamps_list_locked(ListRecord& r, Touches touches) {
  if (touches == Touches::anything)
    r.draw_stamp.store(r.draw_stamp.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  if (touches != Touches::nothing)
    r.push_stamp.store(r.push_stamp.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

struct ListTable {
  ListTable();
  ListTable(const ListTable&) = delete;
  ListTable& operator=(const ListTable&) = delete;

  const uint64_t epoch;  // tells this table's cached records from an older table's
  // On a line of their own: a miss writes them, and every event reads the epoch.
  alignas(64) std::mutex lock;                        // the table lock: guards the three below
  std::unordered_map<uint64_t, ListRecord*> records;  // list key -> its record; guarded by lock
  std::vector<std::unique_ptr<ListRecord>> owned;     // every record ever made; guarded by lock
  std::vector<ListRecord*> unused;                    // records of destroyed lists, for reuse; guarded by lock
};

inline uint64_t list_key(const host::command_list* list) { return reinterpret_cast<uintptr_t>(list); }

// A list's record with its lock held, or nothing. Move-only; the lock goes with it, and the
// stamps its holder may have changed move on just before.
class LockedList {
 public:
  LockedList() = default;
  // Takes over the lock of `record`, which the caller has taken.
  LockedList(ListRecord* record, Touches touches) : record_(record), touches_(touches) {}
  LockedList(LockedList&& other) noexcept : record_(std::exchange(other.record_, nullptr)), touches_(other.touches_) {}
  LockedList& operator=(LockedList&& other) noexcept {
    if (this != &other) {
      unlock();
      record_ = std::exchange(other.record_, nullptr);
      touches_ = other.touches_;
    }
    return *this;
  }
  ~LockedList() { unlock(); }

  explicit operator bool() const { return record_ != nullptr; }
  CommandListState* operator->() const { return &record_->state; }
  CommandListState& operator*() const { return record_->state; }
  // The record itself, for a thread that remembers it with its stamps (null once unlocked).
  ListRecord* record() const { return record_; }
  // The stamps as they will read once this holder has let the lock go (while it holds it).
  uint64_t draw_stamp_at_unlock() const {
    return record_->draw_stamp.load(std::memory_order_relaxed) + (touches_ == Touches::anything ? 1 : 0);
  }
  uint64_t push_stamp_at_unlock() const {
    return record_->push_stamp.load(std::memory_order_relaxed) + (touches_ != Touches::nothing ? 1 : 0);
  }
  // Lets the list's lock go before the handler ends (the injection, before it calls out).
  void unlock() {
    if (record_ == nullptr) return;
    ListRecord* r = std::exchange(record_, nullptr);
    move_stamps_list_locked(*r, touches_);
    r->lock.unlock();
  }

 private:
  ListRecord* record_ = nullptr;         // the record, while its lock is held
  Touches touches_ = Touches::anything;  // the stamps that move at unlock
};

// The list's record, locked; nothing when it has none (draw, dispatch, execute never create one).
// `touches` says which stamps move when it is let go.
LockedList find_list(const host::command_list* list, Touches touches = Touches::anything);
// The list's record, locked; created with the defaults (enabled_at_reset false) on first use
// (binding, push, barrier and reset handlers).
LockedList list_state(const host::command_list* list, Touches touches = Touches::anything);
// Unlinks the list's record (destroy_command_list); nothing happens for a list without one.
void drop_list(const host::command_list* list);
// Lists that have a record now.
size_t live_list_count();

}  // namespace frame
