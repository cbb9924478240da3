// Room under the process's address-space limit (ulimit -v), for choosing
// how many threads a call can afford before it starts them. Every thread
// takes address space beyond its share of the working storage: its stack
// and, with glibc, the heap its malloc arena reserves (64 MiB on 64-bit
// systems, whether or not it is used). Under a limit of a few times that,
// threads that cannot be had are not the problem; threads that can, and
// leave the call no room, are.
#pragma once

#include <cstdint>
#include <optional>

namespace vorbr::engine {

// Bytes the process may still map, or nothing when its address space is
// not limited (or the limit cannot be read).
std::optional<std::uint64_t> address_space_room();

// Address space one more thread takes besides its scratch.
std::uint64_t address_space_per_thread();

}  // namespace vorbr::engine
