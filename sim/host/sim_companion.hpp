// The companion stand-in's answers: what the simulated "Sunweft.asi" (sim/modules/sim_companion_module.cpp)
// says when the add-on calls its exports. A test sets them on its host (Host::companion) before or
// while the game plays; the module reads them through the process's export "SunweftSimCompanion".
//
// Contract: every field is an atomic, so a test may change an answer while the add-on asks on a
// recording thread. Until a test answers, the module has no answer (as the real one before its
// script has told it anything): a module that stays loaded in a process therefore changes nothing
// for later hosts that do not use it, beyond being found.
#pragma once

#include <atomic>
#include <cstdint>

namespace sim {

struct CompanionAnswers {
  std::atomic<int32_t> interior{-1};        // SNW_GetInterior's answer: 1 indoors, 0 or above outdoors, below 0 none
  std::atomic<uint64_t> age{0};             // the age it writes (the add-on takes an answer only below 2000)
  std::atomic<int32_t> state{0};            // SNW_GetState's answer: -1 no Witcher Native Bridge, -2 an older one
  std::atomic<uint32_t> interior_calls{0};  // how often SNW_GetInterior was called
};

}  // namespace sim
