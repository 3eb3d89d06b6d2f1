#include "platform/SleepBlock.h"

#include "platform/windows/Win.h"

namespace BraskLauncher::platform {

// A power request that keeps the system, not the display, awake; `powercfg /requests` shows the
// reason.
SleepBlock::SleepBlock(const std::string& reason) {
    std::wstring text = win::widen(reason);
    REASON_CONTEXT context{};
    context.Version = POWER_REQUEST_CONTEXT_VERSION;
    context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    context.Reason.SimpleReasonString = text.data();
    HANDLE request = ::PowerCreateRequest(&context);
    if (request == INVALID_HANDLE_VALUE || !request) return;
    if (!::PowerSetRequest(request, PowerRequestSystemRequired)) {
        ::CloseHandle(request);
        return;
    }
    m_handle = request;
}

SleepBlock::~SleepBlock() {
    if (m_handle == kNoHandle) return;
    ::PowerClearRequest(m_handle, PowerRequestSystemRequired);
    ::CloseHandle(m_handle);
}

}  // namespace BraskLauncher::platform
