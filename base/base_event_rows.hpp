// Event rows: the one handler the add-on registers for a host event, which calls the event's
// parts (a module's function each) in their order, each in its timing category and inside an
// error boundary of its own. The add-on's root lists its rows in one table (core/core_events.cpp);
// modules register nothing.
//
// Contract:
// - A row asks the host to skip the game's call (events that may) only when one of its parts
//   answers true: the answer is the OR of every part's, and every part runs whatever an earlier
//   one answered.
// - The usual case, timing off and no gate open (no capture runs): the row tests one byte, the
//   watch byte of base_timing.hpp (its timing bit, and its gates' bit when the row has a gated
//   part), and calls its parts straight, the gated ones left out. With a gate open and timing
//   off, a gated part runs while its gate is open. With timing on (as the row begins), every part
//   runs, gated or not, and the row is timed as a whole: a stamp as it begins and one as each
//   part ends (Stamps), each part's ticks going to its category, so the row's whole time (its
//   glue and the timer's own reads included) is divided between the categories of the parts
//   that ran, and the Details' figures by category stay each part's.
// - A row may begin with an inline answer (Shortcut): in the usual case it is asked first, and
//   when it answers true the row returns at once (answering false), without a call; otherwise
//   the parts run straight, out of line and reached by a jump. Timing on or a gate open, the
//   answer is not asked: every part runs as above.
// - Every part has its own error boundary: one that throws is counted (base_boundary.hpp), and the
//   next part of the row still runs. Nothing thrown ever reaches the host.
// - A gate is a function that answers, with no lock and without throwing, whether its part has
//   anything to do now (the capture's recording parts: a capture runs). Its owner keeps the watch
//   byte's gates bit set whenever the gate may be open: a gate opened with the bit clear is not
//   asked in the usual case, and its part is left out.
// - An inline answer takes the event's arguments, never throws, and answers true only when it
//   has done everything the row's parts would do for the call and none would ask to skip the
//   game's call.
//
// Pitfalls:
// - A row's parts take exactly the event's handler signature (host::handler_t); a part that
//   returns void in a row that answers bool answers false.
// - The boundary catches what a part throws, not what it leaves behind: a part that throws while
//   holding a lock it took by hand (not through a guard) leaves it held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <type_traits>

#include "base/base_boundary.hpp"
#include "base/base_host.hpp"
#include "base/base_timing.hpp"
#include "platform/host_api.hpp"

namespace base {

// A part's name, written as a string literal in the table: "frame::on_draw".
template <size_t N>
struct PartName {
  char text[N] = {};
  constexpr PartName(const char (&s)[N]) {  // NOLINT: implicit, so that a literal can be written
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// Whether a gated part has anything to do now.
using Gate = bool (*)() noexcept;

// One part of a row: the function, its timing category, its name, and its gate (a Gate; nullptr,
// the default: it always runs).
template <auto Fn, Category C, PartName Name, auto G = nullptr>
struct Part {
  static constexpr auto fn = Fn;
  static constexpr Category category = C;
  static constexpr const char* name = Name.text;
  static constexpr bool gated = !std::is_same_v<decltype(G), std::nullptr_t>;
  static bool gate_open() noexcept {
    if constexpr (gated) {
      constexpr Gate gate = G;
      return gate();
    } else {
      return false;
    }
  }
};

// A row's inline answer: Fn(args...) answers true when it has done all the row's parts would do.
template <auto Fn>
struct Shortcut {
  static constexpr auto fn = Fn;
};

// What a table shows of a part and of a row: for the detach, tests and docs.
struct PartInfo {
  const char* name;      // "module::function"
  Category category;     // its timing category
  bool while_capturing;  // gated: it runs only while its gate is open (or timing is on)
};
struct RowInfo {
  host::event event;      // the host event
  const PartInfo* parts;  // in the order they run
  size_t part_count;      // how many
  void* (*handler)();     // the row's registered handler
};

namespace rows_detail {

// The part's call inside its boundary; its answer joins `answer` (the row's).
template <typename P, typename R, typename... A>
inline void run_part(R* answer, A... args) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(P::fn(args...))>) {
      P::fn(args...);
    } else if constexpr (std::is_void_v<R>) {
      static_cast<void>(P::fn(args...));
    } else {
      const bool skip = P::fn(args...);
      *answer = *answer || skip;
    }
  } catch (const std::exception& e) {
    handler_threw(P::category, P::name, e.what());
  } catch (...) {
    handler_threw(P::category, P::name, nullptr);
  }
}

// No inline answer: the row's parts run straight in the usual case.
struct NoShortcut {};

template <typename Handler, typename S, typename... Parts>
struct RowCall;

template <typename R, typename... A, typename S, typename... Parts>
struct RowCall<R (*)(A...), S, Parts...> {
  static_assert(std::is_void_v<R> || std::is_same_v<R, bool>, "a host handler answers nothing or bool");
  using Answer = std::conditional_t<std::is_void_v<R>, char, bool>;  // char: a place no part writes
  static constexpr bool has_shortcut = !std::is_same_v<S, NoShortcut>;
  // The watch byte's bits that send this row past its usual case.
  static constexpr uint8_t watched = (false || ... || Parts::gated) ? watch_timing | watch_gates : watch_timing;

  // On a 64-byte line of its own: a row that does nothing in the usual case (the capture's own
  // events) is one fetch, wherever the linker places it.
  [[gnu::aligned(64)]] static R call(A... args) noexcept {
    if (!any_bits_set<watched>(g_watch)) [[likely]] {
      if constexpr (has_shortcut) {
        if (S::fn(args...)) return static_cast<R>(Answer{});
        return straight_out(args...);
      } else {
        return straight_all(args...);
      }
    }
    return wrapped(args...);
  }

  static R straight_all(A... args) noexcept {
    Answer answer{};
    (straight<Parts>(&answer, args...), ...);
    return static_cast<R>(answer);
  }

  // The parts straight, behind an inline answer that did not do. Out of line and reached by a
  // jump: the path to the inline answer then makes no call and needs no frame of its own.
  [[gnu::noinline]] static R straight_out(A... args) noexcept { return straight_all(args...); }

  template <typename P>
  static void straight(Answer* answer, A... args) noexcept {
    if constexpr (!P::gated) run_part<P>(answer, args...);  // a gated part has nothing to do
  }

  // Timing on or a gate open. Out of line, so that the usual case keeps no registers for it (a
  // stamp read in call() would cost the usual case a frame).
  [[gnu::noinline]] static R wrapped(A... args) noexcept {
    Answer answer{};
    if (!timing_on()) {
      (while_open<Parts>(&answer, args...), ...);
      return static_cast<R>(answer);
    }
    Stamps stamps(open_stamps());
    (timed<Parts>(&answer, &stamps, args...), ...);
    return static_cast<R>(answer);
  }

  // Timing off: a gated part only while its gate is open.
  template <typename P>
  static void while_open(Answer* answer, A... args) noexcept {
    if constexpr (P::gated) {
      if (!P::gate_open()) return;
    }
    run_part<P>(answer, args...);
  }

  // Timing on: every part, gated or not, and its stamp as it ends.
  template <typename P>
  static void timed(Answer* answer, Stamps* stamps, A... args) noexcept {
    run_part<P>(answer, args...);
    stamps->part_ended(P::category);
  }
};

// The parts of a row and its inline answer, apart: Row<E, Shortcut<F>, Parts...> or Row<E, Parts...>.
template <typename... Parts>
struct Split {
  template <typename Handler>
  using Call = RowCall<Handler, NoShortcut, Parts...>;
  static constexpr PartInfo parts[] = {{Parts::name, Parts::category, Parts::gated}...};
  static constexpr size_t count = sizeof...(Parts);
};
template <auto Fn, typename... Parts>
struct Split<Shortcut<Fn>, Parts...> {
  template <typename Handler>
  using Call = RowCall<Handler, Shortcut<Fn>, Parts...>;
  static constexpr PartInfo parts[] = {{Parts::name, Parts::category, Parts::gated}...};
  static constexpr size_t count = sizeof...(Parts);
};

}  // namespace rows_detail

// One host event and its parts, in the order they run, after its inline answer if it has one
// (a Shortcut first).
template <host::event E, typename... Parts>
struct Row {
  static constexpr host::event event = E;
  using Split = rows_detail::Split<Parts...>;
  using Call = typename Split::template Call<host::handler_t<E>>;
  static constexpr host::handler_t<E> handler() { return &Call::call; }
  static void* handler_address() { return reinterpret_cast<void*>(handler()); }
  static constexpr RowInfo info{E, Split::parts, Split::count, &handler_address};
};

// The rows of a table, registered with the host in their order.
template <typename... Rows>
struct Table {
  static constexpr RowInfo rows[] = {Rows::info...};
  static constexpr size_t size = sizeof...(Rows);
  static void register_all() { (register_event_raw(Rows::event, Rows::handler_address()), ...); }
};

// One handler timed on its own, as a one-part row: what the benchmarks hold a handler against.
template <host::event E, auto Fn, Category C>
constexpr host::handler_t<E> timed_handler() {
  return Row<E, Part<Fn, C, "a timed handler">>::handler();
}

}  // namespace base
