#pragma once

#include <string>

#include "platform/NativeHandle.h"

namespace BraskLauncher::platform {

// Keeps the computer from going to sleep on its own while it lives (the screen may still turn
// off): long downloads are not cut by an idle timer. Asking cannot fail the caller: where the
// system offers no way, or refuses, nothing is held.
class SleepBlock {
  public:
    // The reason is what the system shows to whoever asks why the computer stays awake.
    explicit SleepBlock(const std::string& reason);
    SleepBlock(SleepBlock&& other) noexcept : m_handle(other.m_handle) {
        other.m_handle = kNoHandle;
    }
    SleepBlock& operator=(SleepBlock&&) = delete;
    ~SleepBlock();

    bool held() const { return m_handle != kNoHandle; }

  private:
    // A descriptor logind watches on Linux (closing it ends the block), a power request on
    // Windows.
    NativeHandle m_handle = kNoHandle;
};

}  // namespace BraskLauncher::platform
