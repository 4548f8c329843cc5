#pragma once
// What the process does when an allocation fails. C++ containers still allocate while they are
// destroyed (the JSON library's destructor takes a small stack of its own), and a failure there
// would end the process whatever the code around it catches. So the global operator new of this
// program falls back on a reserve set aside at start-up: blocks of up to kEmergencyBlockBytes, and
// any block while an exception unwinds the stack. A larger request is refused as usual
// (std::bad_alloc), which the server's threads catch and answer as busy. Every failure is noted,
// and for a moment afterwards the process counts as short of memory: the team server then takes
// no new work, so that what runs finishes and gives its memory back.
#include <cstddef>

namespace talvek {

inline constexpr std::size_t kEmergencyReserveBytes = 32u << 20;
inline constexpr std::size_t kEmergencyBlockBytes = 512u << 10;

// Whether an allocation failed within the last half second.
bool short_of_memory();
// Bytes of the reserve lent out now.
std::size_t emergency_bytes_lent();

}  // namespace talvek
