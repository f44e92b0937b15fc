#include "tools/replay/replay_report.hpp"

#include <cstdio>
#include <cstring>

#include "frame/frame_bookkeeping.hpp"
#include "frame/frame_facts.hpp"

namespace replay {
namespace {

uint64_t age(uint64_t now, uint64_t then) { return then == 0 ? 0 : now - then; }

}  // namespace

void SecondReport::after_frame() {
  using FactsFn = void (*)(frame::FrameFacts*);
  void* symbol = host_.addon_symbol("SunweftFrameFacts");
  FactsFn fn = nullptr;
  if (symbol != nullptr) std::memcpy(&fn, &symbol, sizeof(fn));
  if (fn == nullptr) return;
  frame::FrameFacts f;
  fn(&f);
  if (f.texts_written == printed_) return;
  printed_ = f.texts_written;
  const uint64_t s = f.texts_written;
  std::printf("second %llu | %s\n", static_cast<unsigned long long>(s), f.light_status.c_str());
  if (!f.indoor_shares.empty())
    std::printf("second %llu | %s\n", static_cast<unsigned long long>(s), f.indoor_shares.c_str());
  std::printf("second %llu | Indoors: %s\n", static_cast<unsigned long long>(s), f.indoors);
  std::printf("second %llu | %s\n", static_cast<unsigned long long>(s), f.last_second.c_str());
  std::printf("second %llu | %s\n", static_cast<unsigned long long>(s), f.matrix_changes.c_str());
  std::printf("second %llu | Scene in the depth: %.0f x %.0f at %.0f, %.0f of %u x %u\n",
              static_cast<unsigned long long>(s), f.depth_rect[2], f.depth_rect[3], f.depth_rect[0], f.depth_rect[1],
              f.depth_size[0], f.depth_size[1]);
  const uint64_t n = f.frame_number;
  std::printf(
      "second %llu | camera at %.2f, %.2f, %.2f (view %llu frames old); cascade ages in frames %llu %llu %llu %llu "
      "(frame %llu)\n",
      static_cast<unsigned long long>(s), f.camera[0], f.camera[1], f.camera[2],
      static_cast<unsigned long long>(age(n, f.view_frame)),
      static_cast<unsigned long long>(age(n, f.cascade_frame[0])),
      static_cast<unsigned long long>(age(n, f.cascade_frame[1])),
      static_cast<unsigned long long>(age(n, f.cascade_frame[2])),
      static_cast<unsigned long long>(age(n, f.cascade_frame[3])), static_cast<unsigned long long>(n));
}

}  // namespace replay
