// Recorded commands as one line of text each, with handles shown by name, so that a test can
// compare a whole recorded sequence against a table:
//
//   barrier shadow 0x80>0xC0, atlas 0x30>0xC0
//   begin_event "GLMV volumetric light"
//   timestamp heap 0
//   bind 0x800 scatter
//   push 0x20 layout p0 cbv ring+2048:2048
//   push 0x20 layout p1 srv depth shadow scatter0 ...
//   dispatch 120 68 1
//   copy zero+0 > sums+0 16
//   resolve heap 0 2 > times+0
//
// States are hexadecimal; a handle without a name shows as hexadecimal, handle 0 as "none"; a
// range of the whole buffer shows its size as "all"; a debug event with a colour ends "colour".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/host/sim_command_list.hpp"

namespace sim {

using HandleNames = std::map<uint64_t, std::string>;  // handle -> name in the texts

std::string command_text(const Command& command, const HandleNames& names);
std::vector<std::string> command_texts(const std::vector<Command>& commands, const HandleNames& names);

}  // namespace sim
