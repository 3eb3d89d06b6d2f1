#pragma once

namespace BraskLauncher::platform {

// What the system gives for an open file or folder or a started program: a descriptor or a
// process id on POSIX systems, a HANDLE on Windows.
#ifdef _WIN32
using NativeHandle = void*;
inline const NativeHandle kNoHandle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;
#endif

}  // namespace BraskLauncher::platform
