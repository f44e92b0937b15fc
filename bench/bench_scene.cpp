// The built-in scene's render: every image and constant of a new view (the main depth at 1280 x
// 720, the HDR image at 1920 x 1080, four cascades of 2048), and of the same view again (the
// images re-used). The goal is a frame of the scene in under a second on two processors, the first
// one included (the geometry, the fire's shadow atlas and the terrain shadows are made then): run
// it pinned, `taskset -c 0,1 sunweft_bench_scene`.
//
// Rounds: each makes the scene anew and renders its first view, then `views` new views (the
// camera moved by a centimetre each, so that nothing is re-used), then the last view again; each
// figure is the best round's, since other work on the machine only ever adds time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "sim/scene/sim_scene.hpp"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, views = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--views") == 0 && i + 1 < argc) views = std::max(1, std::atoi(argv[++i]));
  }
  const sim::SceneSizes sizes;
  std::printf("scene: %ux%u depth, %ux%u image, %u cascades of %u, %u terrain levels of %u; %u hardware threads\n",
              sizes.render_width, sizes.render_height, sizes.image_width, sizes.image_height, sizes.cascades,
              sizes.shadow_width, sizes.terrain_levels, sizes.terrain_width, std::thread::hardware_concurrency());
  double best_new = 1e300, best_same = 1e300, best_first = 1e300;
  for (int r = 0; r < rounds; ++r) {
    sim::SceneView view = sim::scene_view(sim::camera_on_path(0));
    auto t0 = std::chrono::steady_clock::now();
    sim::Scene scene(sizes);
    scene.render(view);
    const double first = ms_since(t0);
    if (r == 0) std::printf("  %zu triangles\n", scene.triangles().size());
    double fresh = 0;
    for (int v = 0; v < views; ++v) {
      view.camera.position.x += 0.01f;
      t0 = std::chrono::steady_clock::now();
      scene.render(view);
      fresh += ms_since(t0);
    }
    fresh /= views;
    t0 = std::chrono::steady_clock::now();
    const uint64_t before = scene.renders();
    scene.render(view);
    const double same = ms_since(t0);
    if (scene.renders() != before) std::printf("  the same view was rendered again\n");
    std::printf("  round %d: first view %8.1f ms, new view %8.1f ms, same view %8.4f ms\n", r + 1, first, fresh, same);
    best_first = std::min(best_first, first);
    best_new = std::min(best_new, fresh);
    best_same = std::min(best_same, same);
  }
  std::printf("\nbest round: first view %.1f ms, new view %.1f ms, same view %.4f ms\n", best_first, best_new,
              best_same);
  // The first two goals' floor is the budget itself (a second); the third's is a new view's time.
  std::printf("goal scene_first_view: %.3f (<= 1) %s\n", best_first / 1000.0, best_first <= 1000.0 ? "met" : "missed");
  std::printf("goal scene_new_view: %.3f (<= 1) %s\n", best_new / 1000.0, best_new <= 1000.0 ? "met" : "missed");
  std::printf("goal scene_same_view: %.2g (<= 0.01) %s\n", best_same / best_new,
              best_same <= 0.01 * best_new ? "met" : "missed");
  return 0;
}
