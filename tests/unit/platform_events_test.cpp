// The OS layer's events and thread-pool waits (both implementations run these: POSIX here, Win32
// under Wine): a wait runs once when its event is signalled, an event is auto-reset, and taking a
// wait down stops a callback that has not started and waits for one that has.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/os.hpp"

namespace {

using namespace std::chrono_literals;

struct Counter {
  std::atomic<int> calls{0};
  std::atomic<bool> hold{false};      // the callback stays inside while set
  std::atomic<bool> inside{false};    // the callback has started
  std::atomic<bool> finished{false};  // and returned
};

void count_call(void* context) {
  auto* c = static_cast<Counter*>(context);
  c->inside = true;
  while (c->hold.load()) std::this_thread::sleep_for(1ms);
  c->calls++;
  c->finished = true;
}

// Waits up to ten seconds for the condition (the callback runs on a thread of its own).
template <typename F>
bool eventually(F condition) {
  for (int i = 0; i < 10000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
  return condition();
}

TEST(PlatformEvents, AWaitRunsOnceWhenItsEventIsSignalled) {
  os::event_handle event = os::create_event();
  ASSERT_NE(event, nullptr);
  Counter c;
  os::wait_handle wait = os::register_event_wait(event, count_call, &c);
  ASSERT_NE(wait, nullptr);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(c.calls.load(), 0);  // not before the signal

  os::signal_event(event);
  ASSERT_TRUE(eventually([&] { return c.finished.load(); }));
  os::signal_event(event);  // a second signal finds no wait: the wait ran once
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(c.calls.load(), 1);
  os::unregister_event_wait(wait);
  os::close_event(event);
}

TEST(PlatformEvents, AnEventSignalledBeforeTheWaitReleasesItOnce) {
  os::event_handle event = os::create_event();
  os::signal_event(event);
  Counter first, second;
  os::wait_handle a = os::register_event_wait(event, count_call, &first);
  ASSERT_TRUE(eventually([&] { return first.finished.load(); }));
  os::wait_handle b = os::register_event_wait(event, count_call, &second);  // the signal was used up
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(second.calls.load(), 0);
  os::unregister_event_wait(b);
  os::unregister_event_wait(a);
  os::close_event(event);
}

TEST(PlatformEvents, TakingAWaitDownStopsItOrWaitsForItsCallback) {
  os::event_handle event = os::create_event();
  Counter never;
  os::unregister_event_wait(os::register_event_wait(event, count_call, &never));
  os::signal_event(event);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(never.calls.load(), 0);

  Counter running;
  running.hold = true;
  os::wait_handle wait = os::register_event_wait(event, count_call, &running);  // released by that signal
  ASSERT_TRUE(eventually([&] { return running.inside.load(); }));
  std::thread release([&] {
    std::this_thread::sleep_for(50ms);
    running.hold = false;
  });
  os::unregister_event_wait(wait);  // returns only once the callback has
  EXPECT_TRUE(running.finished.load());
  release.join();
  os::close_event(event);
}

TEST(PlatformEvents, NullHandlesAreRefused) {
  Counter c;
  EXPECT_EQ(os::register_event_wait(nullptr, count_call, &c), nullptr);
  os::signal_event(nullptr);
  os::unregister_event_wait(nullptr);
  os::close_event(nullptr);
}

}  // namespace
